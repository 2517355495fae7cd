#include "platform/linux/single_instance.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>

#include "core/log.hpp"
#include "platform/linux/gerror_text.hpp"
#include "platform/linux/x11_user_time.hpp"

namespace tallyjot {
namespace {

constexpr const char* kInterface = "org.freedesktop.Application";
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='Open'><arg type='as' name='uris' direction='in'/>"
    "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='ActivateAction'><arg type='s' name='action_name' direction='in'/>"
    "<arg type='av' name='parameter' direction='in'/>"
    "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface><interface name='org.gtk.Actions'>"
    "<method name='List'><arg type='as' name='list' direction='out'/></method>"
    "<method name='Describe'><arg type='s' name='action_name' direction='in'/>"
    "<arg type='(bgav)' name='description' direction='out'/></method>"
    "</interface></node>";
constexpr int kAnswerMs = 5000;

struct Request {
  std::string action;
  std::string token;
};

struct Instance {
  std::vector<std::string> actions;
  std::function<void(const std::string&)> handle;  // event-loop thread only
  std::deque<Request> pending;                     // until `handle` is set
};

Instance& instance() {
  static Instance i;
  return i;
}

std::string object_path(const std::string& identifier) {
  std::string path = "/" + identifier;
  for (char& c : path) {
    if (c == '.')
      c = '/';
    else if (c == '-')
      c = '_';
  }
  return path;
}

std::string token_of(GVariant* platform_data) {
  const gchar* token = nullptr;
  if (g_variant_lookup(platform_data, "activation-token", "&s", &token) ||
      g_variant_lookup(platform_data, "desktop-startup-id", "&s", &token)) {
    return token;
  }
  return {};
}

void carry_out(const Request& request) {
  if (!request.token.empty()) note_activation_token(request.token);
  note_user_time(0);
  instance().handle(request.action);
}

void receive(Request request) {
  if (request.action.empty()) {
    log_out("Another start of tallyjot in this session: showing the settings window");
  } else {
    log_out("Another start of tallyjot in this session asks for the action '" + request.action +
            "'");
  }
  Instance& i = instance();
  if (i.handle && i.pending.empty()) {
    carry_out(request);
  } else {
    i.pending.push_back(std::move(request));
  }
}

bool offered(const std::string& action) {
  const auto& actions = instance().actions;
  return std::find(actions.begin(), actions.end(), action) != actions.end();
}

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
               const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  const std::string_view name(method);
  if (std::string_view(interface) == "org.gtk.Actions") {
    if (name == "List") {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
      for (const std::string& a : instance().actions) g_variant_builder_add(&list, "s", a.c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
      return;
    }
    const gchar* action = nullptr;
    g_variant_get(params, "(&s)", &action);
    if (!offered(action)) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.InvalidArgs",
          (std::string("no action named '") + action + "'").c_str());
      return;
    }
    // Enabled, no parameter, no state.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("((bg@av))", TRUE, "",
                                  g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)));
    return;
  }
  GVariant* data = nullptr;
  Request request;
  if (name == "ActivateAction") {
    const gchar* action = nullptr;
    GVariant* parameter = nullptr;
    g_variant_get(params, "(&s@av@a{sv})", &action, &parameter, &data);
    const bool takes = offered(action) && g_variant_n_children(parameter) == 0;
    request.action = action;
    g_variant_unref(parameter);
    if (!takes) {
      g_variant_unref(data);
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.InvalidArgs",
          ("no action named '" + request.action + "' without a parameter").c_str());
      return;
    }
  } else if (name == "Open") {
    // There are no files to open: a plain start.
    g_variant_get(params, "(^a&s@a{sv})", nullptr, &data);
  } else {
    g_variant_get(params, "(@a{sv})", &data);
  }
  request.token = token_of(data);
  g_variant_unref(data);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  receive(std::move(request));
}

// The platform data a start passes on: the token its launcher gave it.
GVariant* platform_data() {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    g_variant_builder_add(&builder, "{sv}",
                          std::string_view(name) == "XDG_ACTIVATION_TOKEN" ? "activation-token"
                                                                           : "desktop-startup-id",
                          g_variant_new_string(value));
  }
  return g_variant_builder_end(&builder);
}

std::string own_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

bool has_owner(GDBusConnection* bus, const std::string& identifier) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", identifier.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      kAnswerMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace

Result<InstanceClaim> claim_single_instance(const std::string& identifier,
                                            const std::vector<std::string>& actions,
                                            const std::string& action) {
  instance().actions = actions;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  const std::string path = object_path(identifier);
  if (action == "quit") {
    if (bus == nullptr || !has_owner(bus, identifier)) {
      if (bus == nullptr) g_error_free(error);
      log_out("tallyjot is not running in this session: there is nothing to quit");
      return InstanceClaim::none_running;
    }
  } else {
    if (bus == nullptr) {
      log_err("No session bus (" + take_dbus_error_text(error) +
              "): a second start of tallyjot is not noticed");
      if (!action.empty()) instance().pending.push_back({action, own_token()});
      return InstanceClaim::first;
    }
    // Served before the name is taken, so that a start that sees the name finds the object.
    static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    guint objects[2] = {};
    for (int n = 0; n < 2; ++n) {
      objects[n] = g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[n],
                                                     &vtable, nullptr, nullptr, nullptr);
    }
    g_dbus_node_info_unref(node);

    constexpr guint32 kDoNotQueue = 4;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", identifier.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, &error);
    guint32 answer = 1;
    if (reply == nullptr) {
      log_err("Could not take the session bus name " + identifier + " (" +
              take_dbus_error_text(error) + "): a second start of tallyjot is not noticed");
    } else {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    constexpr guint32 kPrimaryOwner = 1, kAlreadyOwner = 4;
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
      // A first start carries out its own request once the program is up.
      if (!action.empty()) instance().pending.push_back({action, own_token()});
      return InstanceClaim::first;
    }
    for (guint object : objects) {
      if (object != 0) g_dbus_connection_unregister_object(bus, object);
    }
  }

  GVariant* reply = action.empty()
                        ? g_dbus_connection_call_sync(
                              bus, identifier.c_str(), path.c_str(), kInterface, "Activate",
                              g_variant_new("(@a{sv})", platform_data()), nullptr,
                              G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerMs, nullptr, &error)
                        : g_dbus_connection_call_sync(
                              bus, identifier.c_str(), path.c_str(), kInterface, "ActivateAction",
                              g_variant_new("(s@av@a{sv})", action.c_str(),
                                            g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                                            platform_data()),
                              nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerMs, nullptr, &error);
  if (reply == nullptr) {
    return Error{"tallyjot is already running in this session (it holds the name " + identifier +
                 ") but did not answer: " + take_dbus_error_text(error)};
  }
  g_variant_unref(reply);
  if (action.empty()) {
    log_out(
        "tallyjot is already running in this session: it shows its settings window, and this "
        "start ends");
  } else {
    log_out("tallyjot is already running in this session: it was asked for '" + action +
            "', and this start ends");
  }
  return InstanceClaim::handed_over;
}

void on_second_start(std::function<void(const std::string& action)> handle) {
  instance().handle = std::move(handle);
  // From the loop's first iteration on: after the setup hook.
  g_idle_add(
      [](gpointer) -> gboolean {
        Instance& i = instance();
        while (i.handle && !i.pending.empty()) {
          Request request = std::move(i.pending.front());
          i.pending.pop_front();
          carry_out(request);
        }
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace tallyjot
