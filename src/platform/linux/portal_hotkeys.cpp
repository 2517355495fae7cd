#include "platform/linux/portal_hotkeys.hpp"

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/log.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/linux/x11_user_time.hpp"

namespace tallyjot {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kShortcutId = "toggle-quick-add";
constexpr const char* kShortcutDescription = "Open or close the quick-add prompt";
// A portal answers at once; a dialog of the desktop's may keep it longer.
constexpr int kAnswerMs = 10000;
// An activation this soon after the last one, with no deactivation between,
// is the key's auto-repeat.
constexpr gint64 kRepeatGapUs = 1'000'000;

std::string error_text(GError* error) {
  if (error == nullptr) return "unknown error";
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

struct Answer {
  guint32 code = 2;
  GVariant* results = nullptr;  // owned
  ~Answer() {
    if (results != nullptr) g_variant_unref(results);
  }
};

std::string keysym_name(const std::string& code) {
  if (code.rfind("Key", 0) == 0 && code.size() == 4)
    return std::string(1, static_cast<char>(code[3] - 'A' + 'a'));
  if (code.rfind("Digit", 0) == 0 && code.size() == 6) return code.substr(5);
  if (code == "Space") return "space";
  return code;  // F1 to F12
}

}  // namespace

std::string portal_trigger(const Hotkey& h) {
  std::string out;
  if (h.control) out += "CTRL+";
  if (h.alt) out += "ALT+";
  if (h.shift) out += "SHIFT+";
  if (h.meta) out += "LOGO+";
  return out + keysym_name(h.key);
}

struct PortalHotkeys::Impl {
  explicit Impl(Hotkeys& grab) : fallback(grab) {
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    thread = std::thread([this] {
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
  }
  ~Impl() {
    g_main_loop_quit(loop);
    thread.join();
    if (bus != nullptr) {
      if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus, subscription);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Runs fn on the portal thread and waits for its answer.
  template <class R, class F>
  R on_portal(F fn) {
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto answer = task->get_future();
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (**static_cast<std::shared_ptr<std::packaged_task<R()>>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<std::packaged_task<R()>>(task),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::packaged_task<R()>>*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
    if (answer.wait_for(std::chrono::milliseconds(kAnswerMs * 2 + 2000)) !=
        std::future_status::ready) {
      return R(Error{"the desktop portal did not answer in time"});
    }
    return answer.get();
  }

  // Portal thread: the session bus, with the portal's signals subscribed.
  Status connect() {
    if (bus != nullptr) return {};
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return Error{"no session bus: " + error_text(error)};
    subscription = g_dbus_connection_signal_subscribe(
        bus, nullptr, kShortcutsInterface, nullptr, kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_signal, this, nullptr);
    return {};
  }

  // Portal thread: whether the portal offers GlobalShortcuts; the reason when not.
  Status probe() {
    if (auto connected = connect(); !connected) return connected;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, &error);
    if (reply == nullptr) return Error{error_text(error)};
    g_variant_unref(reply);
    return {};
  }

  std::string next_token() { return "tallyjot" + std::to_string(++tokens); }

  // Portal thread: calls a method that answers through a Request object and
  // waits for that object's Response.
  Result<std::shared_ptr<Answer>> request(const char* method, GVariant* parameters,
                                          const std::string& token) {
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    struct Wait {
      std::shared_ptr<Answer> answer;
      bool timed_out = false;
    } wait;
    auto on_response = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* params, gpointer data) {
      auto* w = static_cast<Wait*>(data);
      if (w->answer) return;
      w->answer = std::make_shared<Answer>();
      g_variant_get(params, "(u@a{sv})", &w->answer->code, &w->answer->results);
    };
    auto subscribe = [&](const std::string& at) {
      return g_dbus_connection_signal_subscribe(
          bus, nullptr, "org.freedesktop.portal.Request", "Response", at.c_str(), nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait, nullptr);
    };
    guint response = subscribe(path);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, &error);
    if (reply == nullptr) {
      g_dbus_connection_signal_unsubscribe(bus, response);
      return Error{"the desktop portal refused " + std::string(method) + ": " + error_text(error)};
    }
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    if (path != handle) {  // portals older than the request tokens
      g_dbus_connection_signal_unsubscribe(bus, response);
      response = subscribe(handle);
    }
    g_variant_unref(reply);
    GSource* timer = g_timeout_source_new(kAnswerMs);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
          static_cast<Wait*>(data)->timed_out = true;
          return G_SOURCE_REMOVE;
        },
        &wait, nullptr);
    g_source_attach(timer, context);
    while (!wait.answer && !wait.timed_out) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_dbus_connection_signal_unsubscribe(bus, response);
    if (!wait.answer) return Error{"the desktop portal gave no answer to " + std::string(method)};
    return wait.answer;
  }

  // Portal thread.
  void close_session() {
    if (!session.empty() && bus != nullptr) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, kPortalName, session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
          nullptr, G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, nullptr);
      if (reply != nullptr) g_variant_unref(reply);
    }
    std::lock_guard lock(mutex);
    session.clear();
    bound.reset();
    held = false;
  }

  // Portal thread: a new session with the one shortcut bound.
  Status bind(const Hotkey& hotkey) {
    close_session();
    const std::string description = hotkey_text(hotkey);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    std::string token = next_token();
    std::string session_token = next_token();
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(session_token.c_str()));
    auto created = request("CreateSession", g_variant_new("(a{sv})", &options), token);
    if (!created) return Error{created.error()};
    if ((*created)->code != 0) {
      return Error{"the desktop portal refused a shortcut session (response " +
                   std::to_string((*created)->code) + ")"};
    }
    std::string handle;
    if (GVariant* value = g_variant_lookup_value((*created)->results, "session_handle", nullptr)) {
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
          g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        handle = g_variant_get_string(value, nullptr);
      }
      g_variant_unref(value);
    }
    if (handle.empty())
      return Error{"the desktop portal opened a shortcut session without a handle"};
    {
      std::lock_guard lock(mutex);
      session = handle;
    }

    const std::string trigger = portal_trigger(hotkey);
    GVariantBuilder info;
    g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&info, "{sv}", "description", g_variant_new_string(kShortcutDescription));
    g_variant_builder_add(&info, "{sv}", "preferred_trigger",
                          g_variant_new_string(trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", kShortcutId, &info);
    GVariantBuilder bind_options;
    g_variant_builder_init(&bind_options, G_VARIANT_TYPE_VARDICT);
    token = next_token();
    g_variant_builder_add(&bind_options, "{sv}", "handle_token",
                          g_variant_new_string(token.c_str()));
    auto answered = request(
        "BindShortcuts",
        g_variant_new("(oa(sa{sv})sa{sv})", handle.c_str(), &shortcuts, "", &bind_options), token);
    if (!answered || (*answered)->code != 0) {
      close_session();
      if (!answered) return Error{answered.error()};
      if ((*answered)->code == 1)
        return Error{"the desktop portal's dialog declined " + description};
      return Error{"the desktop portal refused " + description};
    }
    // What the desktop bound, which may differ from the preferred trigger.
    std::string bound_trigger;
    bool found = false;
    if (GVariant* list = g_variant_lookup_value((*answered)->results, "shortcuts",
                                                G_VARIANT_TYPE("a(sa{sv})"))) {
      GVariantIter iter;
      g_variant_iter_init(&iter, list);
      const gchar* id = nullptr;
      GVariant* values = nullptr;
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &values)) {
        if (std::string_view(id) == kShortcutId) {
          found = true;
          const gchar* text = nullptr;
          if (g_variant_lookup(values, "trigger_description", "&s", &text)) bound_trigger = text;
        }
        g_variant_unref(values);
      }
      g_variant_unref(list);
    }
    if (!found) {
      close_session();
      return Error{"the desktop portal bound no trigger for " + description};
    }
    {
      std::lock_guard lock(mutex);
      bound = hotkey;
    }
    log_out("The desktop portal bound the global shortcut " + trigger +
            (bound_trigger.empty() ? std::string() : " as " + bound_trigger));
    return {};
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* name, GVariant* params, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string_view signal(name);
    if ((signal != "Activated" && signal != "Deactivated") ||
        !g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) {
      return;
    }
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    guint64 timestamp = 0;
    GVariant* options = nullptr;
    g_variant_get(params, "(&o&st@a{sv})", &session, &id, &timestamp, &options);
    std::string token;
    const gchar* text = nullptr;
    if (g_variant_lookup(options, "activation_token", "&s", &text)) token = text;
    g_variant_unref(options);
    if (std::string_view(id) != kShortcutId) return;
    self->deliver(session, signal == "Activated", std::move(token));
  }

  // Portal thread: one activation or deactivation of the bound shortcut.
  void deliver(const std::string& from, bool pressed, std::string token) {
    Hotkey hotkey;
    Handler call;
    {
      std::lock_guard lock(mutex);
      if (from != session || !bound) return;
      const gint64 now = g_get_monotonic_time();
      if (pressed) {
        const bool repeat = held && now - last_activation <= kRepeatGapUs;
        last_activation = now;
        held = true;
        if (repeat) return;
      } else {
        if (!held) return;
        held = false;
      }
      hotkey = *bound;
      call = handler;
    }
    if (!call) return;
    struct Event {
      Handler call;
      Hotkey hotkey;
      bool pressed;
      std::string token;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* e = static_cast<Event*>(data);
          if (e->pressed) {
            note_user_time(0);  // the window it opens takes the focus
            note_activation_token(e->token);
          }
          e->call(e->hotkey, e->pressed ? HotkeyState::pressed : HotkeyState::released);
          return G_SOURCE_REMOVE;
        },
        new Event{std::move(call), hotkey, pressed, std::move(token)},
        [](gpointer data) { delete static_cast<Event*>(data); });
  }

  Hotkeys& fallback;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  // Portal thread only.
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  unsigned tokens = 0;
  // Read by callers and the portal thread.
  std::mutex mutex;
  Handler handler;
  bool through_portal = false;
  bool told_fallback = false;
  std::string session;
  std::optional<Hotkey> bound;
  bool held = false;
  gint64 last_activation = 0;
};

PortalHotkeys::PortalHotkeys(Hotkeys& fallback) : impl_(std::make_shared<Impl>(fallback)) {}

PortalHotkeys::~PortalHotkeys() = default;

Status PortalHotkeys::install(Handler handler) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = handler;
  }
  return impl_->fallback.install(std::move(handler));
}

Status PortalHotkeys::register_hotkey(const Hotkey& hotkey) {
  bool portal = false;
  {
    std::lock_guard lock(impl_->mutex);
    portal = impl_->through_portal;
  }
  if (!portal) {
    Impl* impl = impl_.get();
    auto offered = impl->on_portal<Status>([impl] { return impl->probe(); });
    if (offered) {
      std::lock_guard lock(impl->mutex);
      impl->through_portal = portal = true;
    } else {
      bool tell = false;
      {
        std::lock_guard lock(impl->mutex);
        tell = !impl->told_fallback;
        impl->told_fallback = true;
      }
      if (tell) {
        log_err("The desktop portal offers no global shortcuts (" + offered.error() +
                "); the shortcut is an X11 key grab, which sees keys only while an X11 window has "
                "the focus");
      }
      auto grabbed = impl->fallback.register_hotkey(hotkey);
      if (grabbed) return grabbed;
      return Error{"the desktop portal offers no global shortcuts (" + offered.error() + "), and " +
                   grabbed.error()};
    }
  }
  Impl* impl = impl_.get();
  return impl->on_portal<Status>([impl, hotkey] { return impl->bind(hotkey); });
}

Status PortalHotkeys::unregister_all() {
  bool portal = false;
  {
    std::lock_guard lock(impl_->mutex);
    portal = impl_->through_portal;
  }
  if (!portal) return impl_->fallback.unregister_all();
  Impl* impl = impl_.get();
  return impl->on_portal<Status>([impl]() -> Status {
    impl->close_session();
    return {};
  });
}

}  // namespace tallyjot
