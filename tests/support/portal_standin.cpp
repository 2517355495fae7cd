// A desktop-portal backend of our own for the tests: it implements
// org.freedesktop.impl.portal.GlobalShortcuts (sessions, binding, listing,
// activation with a timestamp and a token) for the real portal frontend, and
// a control interface through which a test activates a bound shortcut,
// makes the next binding fail, changes a binding as the desktop's settings
// would and reads what is bound. It behaves as one of these desktops:
//   portal   BindShortcuts binds (the default)
//   kde5     as KDE Plasma 5.27: CreateSession binds its `shortcuts` option,
//            a component (the session's handle token) keeps the keys it was
//            first given, BindShortcuts binds nothing
//   nothing  nothing binds, and every answer is a success
//   portal_standin BUS_NAME
// Prints "ready" once it owns the name; runs until it is ended.

#include <gio/gio.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kControlPath = "/dev/tallyjot/PortalStandin";

constexpr const char* kXml =
    "<node>"
    "<interface name='org.freedesktop.impl.portal.GlobalShortcuts'>"
    "<method name='CreateSession'><arg type='o' direction='in'/><arg type='o' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='u' direction='out'/><arg type='a{sv}' direction='out'/></method>"
    "<method name='BindShortcuts'><arg type='o' direction='in'/><arg type='o' direction='in'/>"
    "<arg type='a(sa{sv})' direction='in'/><arg type='s' direction='in'/><arg type='a{sv}' "
    "direction='in'/>"
    "<arg type='u' direction='out'/><arg type='a{sv}' direction='out'/></method>"
    "<method name='ListShortcuts'><arg type='o' direction='in'/><arg type='o' direction='in'/>"
    "<arg type='u' direction='out'/><arg type='a{sv}' direction='out'/></method>"
    "<signal name='Activated'><arg type='o'/><arg type='s'/><arg type='t'/><arg "
    "type='a{sv}'/></signal>"
    "<signal name='Deactivated'><arg type='o'/><arg type='s'/><arg type='t'/><arg "
    "type='a{sv}'/></signal>"
    "<signal name='ShortcutsChanged'><arg type='o'/><arg type='a(sa{sv})'/></signal>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.impl.portal.Session'>"
    "<method name='Close'/>"
    "<signal name='Closed'/>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "<interface name='dev.tallyjot.test.PortalStandin'>"
    // Activated for every open session that bound the shortcut; false when none.
    "<method name='Activate'><arg type='s' name='id' direction='in'/><arg type='s' name='token' "
    "direction='in'/>"
    "<arg type='b' direction='out'/></method>"
    "<method name='Deactivate'><arg type='s' name='id' direction='in'/><arg type='b' "
    "direction='out'/></method>"
    // The response of the next BindShortcuts (0 binds; 1 the user declined, 2 failed).
    "<method name='AnswerNextBind'><arg type='u' name='response' direction='in'/></method>"
    // Every open session's bound shortcuts: (session, id, preferred trigger).
    "<method name='Bound'><arg type='a(sss)' direction='out'/></method>"
    // Sessions created and closed so far.
    "<method name='Counts'><arg type='u' direction='out'/><arg type='u' direction='out'/></method>"
    "<method name='Behave'><arg type='s' name='desktop' direction='in'/></method>"
    // BindShortcuts calls so far.
    "<method name='BindCalls'><arg type='u' direction='out'/></method>"
    // The user gives a shortcut other keys (a preferred-trigger text).
    "<method name='Rebind'><arg type='s' name='id' direction='in'/><arg type='s' name='trigger' "
    "direction='in'/></method>"
    "</interface>"
    "</node>";

struct Shortcut {
  std::string id;
  std::string trigger;
};

struct State {
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  std::map<std::string, std::vector<Shortcut>> sessions;  // open sessions by handle
  std::map<std::string, guint> session_objects;
  guint next_bind = 0;
  guint created = 0;
  guint closed = 0;
  guint bind_calls = 0;
  std::string desktop = "portal";
  // kde5: the keys of each component's shortcuts, by component and id.
  std::map<std::string, std::map<std::string, std::string>> remembered;
  guint64 clock = 1000;
};

State state;

void close_session(const std::string& handle) {
  auto object = state.session_objects.find(handle);
  if (object == state.session_objects.end()) return;
  g_dbus_connection_unregister_object(state.bus, object->second);
  state.session_objects.erase(object);
  state.sessions.erase(handle);
  ++state.closed;
}

void on_session(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string_view(method) == "Close") close_session(path);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* get_version(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GError**, gpointer) {
  return g_variant_new_uint32(1);
}

const GDBusInterfaceVTable kSessionTable = {on_session, get_version, nullptr, {}};

// "CTRL+SHIFT+m" as KDE describes it: "Ctrl+Shift+M".
std::string kde_text(const std::string& trigger) {
  const std::map<std::string, std::string> names = {
      {"CTRL", "Ctrl"}, {"ALT", "Alt"}, {"SHIFT", "Shift"}, {"LOGO", "Meta"}, {"space", "Space"}};
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = trigger.find('+', start);
    std::string token = trigger.substr(start, plus == std::string::npos ? plus : plus - start);
    if (auto name = names.find(token); name != names.end()) {
      token = name->second;
    } else if (token.size() == 1) {
      token[0] = static_cast<char>(g_ascii_toupper(token[0]));
    }
    out += token;
    if (plus == std::string::npos) return out;
    out += "+";
    start = plus + 1;
  }
}

std::string component(const std::string& session) {
  return session.substr(session.rfind('/') + 1);
}

std::vector<Shortcut> read_shortcuts(GVariant* list) {
  std::vector<Shortcut> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const gchar* id = nullptr;
  GVariant* info = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &info)) {
    const gchar* trigger = "";
    g_variant_lookup(info, "preferred_trigger", "&s", &trigger);
    out.push_back({id, trigger});
    g_variant_unref(info);
  }
  return out;
}

GVariant* shortcut_list(const std::vector<Shortcut>& shortcuts) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const Shortcut& s : shortcuts) {
    GVariantBuilder info;
    g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&info, "{sv}", "description",
                          g_variant_new_string("bound by the stand-in"));
    const std::string text = state.desktop == "kde5" ? kde_text(s.trigger) : "Press " + s.trigger;
    g_variant_builder_add(&info, "{sv}", "trigger_description", g_variant_new_string(text.c_str()));
    g_variant_builder_add(&list, "(sa{sv})", s.id.c_str(), &info);
  }
  return g_variant_builder_end(&list);
}

GVariant* answer(guint32 response, GVariant* results = nullptr) {
  if (results == nullptr) {
    GVariantBuilder empty;
    g_variant_builder_init(&empty, G_VARIANT_TYPE_VARDICT);
    results = g_variant_builder_end(&empty);
  }
  return g_variant_new("(u@a{sv})", response, results);
}

guint emit_for(const std::string& id, const char* signal, const std::string& token) {
  guint count = 0;
  state.clock += 10;
  for (const auto& [handle, shortcuts] : state.sessions) {
    for (const Shortcut& s : shortcuts) {
      if (s.id != id) continue;
      GVariantBuilder options;
      g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
      if (!token.empty())
        g_variant_builder_add(&options, "{sv}", "activation_token",
                              g_variant_new_string(token.c_str()));
      g_dbus_connection_emit_signal(
          state.bus, nullptr, kPath, "org.freedesktop.impl.portal.GlobalShortcuts", signal,
          g_variant_new("(osta{sv})", handle.c_str(), id.c_str(), state.clock, &options), nullptr);
      ++count;
    }
  }
  g_dbus_connection_flush_sync(state.bus, nullptr, nullptr);
  return count;
}

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  const std::string_view name(method);
  if (name == "CreateSession") {
    const gchar* handle = nullptr;
    const gchar* session = nullptr;
    GVariant* options = nullptr;
    g_variant_get(params, "(&o&o&s@a{sv})", &handle, &session, nullptr, &options);
    std::vector<Shortcut> given;
    if (GVariant* list =
            g_variant_lookup_value(options, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
      given = read_shortcuts(list);
      g_variant_unref(list);
    }
    g_variant_unref(options);
    GError* error = nullptr;
    guint object = g_dbus_connection_register_object(state.bus, session, state.node->interfaces[1],
                                                     &kSessionTable, nullptr, nullptr, &error);
    if (object == 0) {
      g_dbus_method_invocation_return_gerror(invocation, error);
      g_error_free(error);
      return;
    }
    state.session_objects[session] = object;
    state.sessions[session] = {};
    if (state.desktop == "kde5") {
      auto& keys = state.remembered[component(session)];
      for (Shortcut& s : given) {
        auto kept = keys.try_emplace(s.id, s.trigger).first;
        s.trigger = kept->second;
      }
      state.sessions[session] = given;
    }
    ++state.created;
    g_dbus_method_invocation_return_value(invocation, answer(0));
  } else if (name == "BindShortcuts") {
    const gchar* session = nullptr;
    GVariant* list = nullptr;
    g_variant_get(params, "(&o&o@a(sa{sv})&s@a{sv})", nullptr, &session, &list, nullptr, nullptr);
    const guint response = state.next_bind;
    state.next_bind = 0;
    ++state.bind_calls;
    auto open = state.sessions.find(session);
    if (response == 0 && state.desktop != "portal") {
      g_variant_unref(list);
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&results, "{sv}", "shortcuts", shortcut_list({}));
      g_dbus_method_invocation_return_value(invocation, answer(0, g_variant_builder_end(&results)));
      return;
    }
    if (response != 0 || open == state.sessions.end()) {
      g_variant_unref(list);
      g_dbus_method_invocation_return_value(invocation, answer(response != 0 ? response : 2));
      return;
    }
    std::vector<Shortcut> bound = read_shortcuts(list);
    g_variant_unref(list);
    open->second = bound;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "shortcuts", shortcut_list(bound));
    g_dbus_method_invocation_return_value(invocation, answer(0, g_variant_builder_end(&results)));
  } else if (name == "ListShortcuts") {
    const gchar* session = nullptr;
    g_variant_get(params, "(&o&o)", nullptr, &session);
    auto open = state.sessions.find(session);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(
        &results, "{sv}", "shortcuts",
        shortcut_list(open != state.sessions.end() ? open->second : std::vector<Shortcut>{}));
    g_dbus_method_invocation_return_value(invocation, answer(0, g_variant_builder_end(&results)));
  } else if (name == "Activate") {
    const gchar* id = nullptr;
    const gchar* token = nullptr;
    g_variant_get(params, "(&s&s)", &id, &token);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(b)", emit_for(id, "Activated", token) > 0));
  } else if (name == "Deactivate") {
    const gchar* id = nullptr;
    g_variant_get(params, "(&s)", &id);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(b)", emit_for(id, "Deactivated", "") > 0));
  } else if (name == "AnswerNextBind") {
    g_variant_get(params, "(u)", &state.next_bind);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Bound") {
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(sss)"));
    for (const auto& [handle, shortcuts] : state.sessions) {
      for (const Shortcut& s : shortcuts) {
        g_variant_builder_add(&out, "(sss)", handle.c_str(), s.id.c_str(), s.trigger.c_str());
      }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(sss))", &out));
  } else if (name == "Behave") {
    const gchar* desktop = nullptr;
    g_variant_get(params, "(&s)", &desktop);
    state.desktop = desktop;
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "BindCalls") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", state.bind_calls));
  } else if (name == "Rebind") {
    const gchar* id = nullptr;
    const gchar* trigger = nullptr;
    g_variant_get(params, "(&s&s)", &id, &trigger);
    for (auto& [handle, shortcuts] : state.sessions) {
      bool changed = false;
      for (Shortcut& s : shortcuts) {
        if (s.id != id) continue;
        s.trigger = trigger;
        changed = true;
      }
      state.remembered[component(handle)][id] = trigger;
      if (!changed) continue;
      g_dbus_connection_emit_signal(
          state.bus, nullptr, kPath, "org.freedesktop.impl.portal.GlobalShortcuts",
          "ShortcutsChanged",
          g_variant_new("(o@a(sa{sv}))", handle.c_str(), shortcut_list(shortcuts)), nullptr);
    }
    g_dbus_connection_flush_sync(state.bus, nullptr, nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Counts") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(uu)", state.created, state.closed));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation,
                                               "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

const GDBusInterfaceVTable kTable = {on_method, get_version, nullptr, {}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: portal_standin BUS_NAME\n");
    return 2;
  }
  GError* error = nullptr;
  state.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (state.bus == nullptr) {
    std::fprintf(stderr, "portal_standin: no session bus: %s\n", error->message);
    return 1;
  }
  state.node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  g_dbus_connection_register_object(state.bus, kPath, state.node->interfaces[0], &kTable, nullptr,
                                    nullptr, nullptr);
  g_dbus_connection_register_object(state.bus, kControlPath, state.node->interfaces[2], &kTable,
                                    nullptr, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      state.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", argv[1], 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  guint32 owned = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &owned);
    g_variant_unref(reply);
  }
  if (owned != 1) {
    std::fprintf(stderr, "portal_standin: could not own %s\n", argv[1]);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::printf("ready\n");
  std::fflush(stdout);
  g_main_loop_run(loop);
  return 0;
}
