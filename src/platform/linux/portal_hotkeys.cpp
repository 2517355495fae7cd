#include "platform/linux/portal_hotkeys.hpp"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/log.hpp"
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
  guint32 code = static_cast<guint32>(PortalResponse::other);
  GVariant* results = nullptr;  // owned
  ~Answer() {
    if (results != nullptr) g_variant_unref(results);
  }
  PortalResponse response() const {
    switch (code) {
      case 0:
        return PortalResponse::success;
      case 1:
        return PortalResponse::cancelled;
      default:
        return PortalResponse::other;
    }
  }
};

std::string keysym_name(const std::string& code) {
  if (code.rfind("Key", 0) == 0 && code.size() == 4)
    return std::string(1, static_cast<char>(code[3] - 'A' + 'a'));
  if (code.rfind("Digit", 0) == 0 && code.size() == 6) return code.substr(5);
  if (code == "Space") return "space";
  return code;  // F1 to F12
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

// The trigger description of our shortcut in a list of shortcuts; nothing
// when the list does not carry it.
std::optional<std::string> listed_trigger(GVariant* list) {
  if (list == nullptr || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(sa{sv})")))
    return std::nullopt;
  std::optional<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const gchar* id = nullptr;
  GVariant* values = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &values)) {
    if (std::string_view(id) == kShortcutId) {
      const gchar* text = nullptr;
      out = g_variant_lookup(values, "trigger_description", "&s", &text) ? text : "";
    }
    g_variant_unref(values);
  }
  return out;
}

std::optional<std::string> listed_trigger(const Answer& answer) {
  GVariant* list = g_variant_lookup_value(answer.results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
  auto out = listed_trigger(list);
  if (list != nullptr) g_variant_unref(list);
  return out;
}

PortalBinding answer(PortalBinding::Outcome outcome, std::string reason) {
  PortalBinding out;
  out.outcome = outcome;
  out.reason = std::move(reason);
  return out;
}

PortalBinding failed(std::string reason) {
  return answer(PortalBinding::Outcome::failed, std::move(reason));
}

PortalBinding declined(std::string reason) {
  return answer(PortalBinding::Outcome::declined, std::move(reason));
}

std::string capitalised(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(g_ascii_toupper(text[0]));
  return text;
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

std::optional<Hotkey> described_hotkey(std::string_view description) {
  Hotkey hotkey;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = description.find('+', start);
    const std::string token = lower(description.substr(
        start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) {
      if (token.size() == 1 && token[0] >= 'a' && token[0] <= 'z') {
        hotkey.key = std::string("Key") + static_cast<char>(token[0] - 'a' + 'A');
      } else if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') {
        hotkey.key = "Digit" + token;
      } else if (token == "space") {
        hotkey.key = "Space";
      } else if (token.size() >= 2 && token.size() <= 3 && token[0] == 'f' &&
                 token.find_first_not_of("0123456789", 1) == std::string::npos && token[1] != '0' &&
                 std::stoi(token.substr(1)) <= 12) {
        hotkey.key = "F" + token.substr(1);
      } else {
        return std::nullopt;
      }
      break;
    }
    if (token == "ctrl" || token == "control") {
      hotkey.control = true;
    } else if (token == "alt") {
      hotkey.alt = true;
    } else if (token == "shift") {
      hotkey.shift = true;
    } else if (token == "meta" || token == "super" || token == "logo") {
      hotkey.meta = true;
    } else {
      return std::nullopt;
    }
    start = plus + 1;
  }
  return hotkey;
}

struct PortalHotkeys::Impl {
  Impl(Hotkeys& next_hotkeys, std::string route)
      : next(next_hotkeys), next_route(std::move(route)) {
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
    // A binding makes up to four calls, each bounded by kAnswerMs.
    if (answer.wait_for(std::chrono::milliseconds(kAnswerMs * 4 + 2000)) !=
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
    if (offered) return {};
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, &error);
    if (reply == nullptr) return Error{error_text(error)};
    g_variant_unref(reply);
    offered = true;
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
    trigger.clear();
    other_keys = false;
  }

  // Portal thread: the shortcut as the session's list, the hotkey as its
  // preferred trigger.
  static GVariant* shortcut_list(const Hotkey& hotkey) {
    const std::string preferred = portal_trigger(hotkey);
    GVariantBuilder info;
    g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&info, "{sv}", "description", g_variant_new_string(kShortcutDescription));
    g_variant_builder_add(&info, "{sv}", "preferred_trigger",
                          g_variant_new_string(preferred.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", kShortcutId, &info);
    return g_variant_builder_end(&shortcuts);
  }

  // Portal thread: what the session holds of our shortcut; nothing when it
  // holds none or does not say.
  std::optional<std::string> list_shortcuts(const std::string& handle) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    const std::string token = next_token();
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    auto listed =
        request("ListShortcuts", g_variant_new("(oa{sv})", handle.c_str(), &options), token);
    if (!listed || (*listed)->response() != PortalResponse::success) return std::nullopt;
    return listed_trigger(**listed);
  }

  // Portal thread: a new session that holds the one shortcut. The session is
  // given the shortcut as it opens (desktops that bind only those) and is
  // asked to bind it only when it does not hold it yet, since that may open
  // the desktop's shortcut settings.
  PortalBinding bind(const Hotkey& hotkey) {
    close_session();
    if (auto available = probe(); !available) {
      missing = true;
      return failed("the desktop portal offers no global shortcuts (" + available.error() + ")");
    }
    missing = false;
    const std::string description = hotkey_text(hotkey);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    std::string token = next_token();
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(std::string(kPortalComponent).c_str()));
    g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list(hotkey));
    auto created = request("CreateSession", g_variant_new("(a{sv})", &options), token);
    if (!created) return failed(created.error());
    if ((*created)->response() == PortalResponse::cancelled) {
      return declined("the desktop portal's dialog declined a shortcut session");
    }
    if ((*created)->response() != PortalResponse::success) {
      return failed("the desktop portal refused a shortcut session (response " +
                    std::to_string((*created)->code) + ")");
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
      return failed("the desktop portal opened a shortcut session without a handle");
    {
      std::lock_guard lock(mutex);
      session = handle;
    }

    std::optional<std::string> holds = list_shortcuts(handle);
    if (!holds) {
      GVariantBuilder bind_options;
      g_variant_builder_init(&bind_options, G_VARIANT_TYPE_VARDICT);
      token = next_token();
      g_variant_builder_add(&bind_options, "{sv}", "handle_token",
                            g_variant_new_string(token.c_str()));
      auto answered = request("BindShortcuts",
                              g_variant_new("(o@a(sa{sv})sa{sv})", handle.c_str(),
                                            shortcut_list(hotkey), "", &bind_options),
                              token);
      if (!answered) {
        close_session();
        return failed(answered.error());
      }
      switch ((*answered)->response()) {
        case PortalResponse::success:
          break;
        case PortalResponse::cancelled:
          close_session();
          return declined("the desktop portal's dialog declined " + description);
        case PortalResponse::other:
          close_session();
          return failed("the desktop portal refused " + description + " (response " +
                        std::to_string((*answered)->code) + ")");
      }
      holds = listed_trigger(**answered);
      if (!holds) {
        close_session();
        return failed("the desktop portal bound no trigger for " + description);
      }
    }
    PortalBinding binding = answer(PortalBinding::Outcome::bound, "");
    binding.trigger = *holds;
    const auto described = described_hotkey(*holds);
    binding.other_keys = described && *described != hotkey;
    {
      std::lock_guard lock(mutex);
      bound = hotkey;
      trigger = binding.trigger;
      other_keys = binding.other_keys;
    }
    tell_trigger(hotkey, binding.trigger, binding.other_keys, "bound");
    return binding;
  }

  // The log line for the keys the desktop holds.
  static void tell_trigger(const Hotkey& hotkey, const std::string& keys, bool other,
                           const char* verb) {
    const std::string asked = hotkey_text(hotkey);
    if (other) {
      log_err("The desktop keeps " + keys +
              " for the global shortcut from an earlier binding, "
              "not " +
              asked + ": " + keys + " opens the prompt. To change it, edit \"" +
              std::string(kPortalComponent) + "\" in System Settings > Shortcuts");
      return;
    }
    log_out("The desktop portal " + std::string(verb) + " the global shortcut " +
            (keys.empty() ? asked : "as " + keys));
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* name, GVariant* params, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string_view signal(name);
    if (signal == "ShortcutsChanged" &&
        g_variant_is_of_type(params, G_VARIANT_TYPE("(oa(sa{sv}))"))) {
      const gchar* session = nullptr;
      GVariant* list = nullptr;
      g_variant_get(params, "(&o@a(sa{sv}))", &session, &list);
      auto keys = listed_trigger(list);
      g_variant_unref(list);
      if (keys) self->changed(session, *keys);
      return;
    }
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

  // Portal thread: the user gave the shortcut other keys in the desktop's
  // settings.
  void changed(const std::string& from, const std::string& keys) {
    Hotkey hotkey;
    bool other = false;
    {
      std::lock_guard lock(mutex);
      if (from != session || !bound || keys == trigger) return;
      const auto described = described_hotkey(keys);
      other = described && *described != *bound;
      trigger = keys;
      other_keys = other;
      hotkey = *bound;
    }
    tell_trigger(hotkey, keys, other, "now holds");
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

  Hotkeys& next;
  const std::string next_route;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  // Portal thread only.
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  unsigned tokens = 0;
  bool offered = false;
  // Whether the last binding found no GlobalShortcuts interface.
  std::atomic<bool> missing = false;
  // Read by callers and the portal thread.
  std::mutex mutex;
  Handler handler;
  bool told_missing = false;
  bool next_holds = false;
  std::string session;
  std::optional<Hotkey> bound;
  std::string trigger;
  bool other_keys = false;
  bool held = false;
  gint64 last_activation = 0;
};

PortalHotkeys::PortalHotkeys(Hotkeys& next, std::string next_route)
    : impl_(std::make_shared<Impl>(next, std::move(next_route))) {}

PortalHotkeys::~PortalHotkeys() = default;

Status PortalHotkeys::install(Handler handler) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = handler;
  }
  return impl_->next.install(std::move(handler));
}

PortalBinding PortalHotkeys::bind(const Hotkey& hotkey) {
  Impl* impl = impl_.get();
  auto binding =
      impl->on_portal<Result<PortalBinding>>([impl, hotkey] { return impl->bind(hotkey); });
  if (!binding) return failed(binding.error());
  return *binding;
}

Status PortalHotkeys::register_hotkey(const Hotkey& hotkey) {
  Impl* impl = impl_.get();
  const PortalBinding result = bind(hotkey);
  if (result.outcome == PortalBinding::Outcome::bound) return {};
  if (result.outcome == PortalBinding::Outcome::declined) return Error{result.reason};
  // The interface's absence is told once; each refusal is told.
  bool tell = true;
  if (impl->missing) {
    std::lock_guard lock(impl->mutex);
    tell = !impl->told_missing;
    impl->told_missing = true;
  }
  if (tell) log_err(capitalised(result.reason) + "; the shortcut is " + impl->next_route);
  auto held = impl->next.register_hotkey(hotkey);
  if (!held) return Error{result.reason + ", and " + held.error()};
  std::lock_guard lock(impl->mutex);
  impl->next_holds = true;
  return {};
}

Status PortalHotkeys::unregister_all() {
  Impl* impl = impl_.get();
  bool next_holds = false;
  {
    std::lock_guard lock(impl->mutex);
    next_holds = impl->next_holds;
    impl->next_holds = false;
  }
  auto closed = impl->on_portal<Status>([impl]() -> Status {
    impl->close_session();
    return {};
  });
  if (next_holds) {
    if (auto released = impl->next.unregister_all(); !released) return released;
  }
  return closed;
}

std::string PortalHotkeys::other_keys_held() const {
  bool next_holds = false;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->bound) return impl_->other_keys ? impl_->trigger : std::string();
    next_holds = impl_->next_holds;
  }
  return next_holds ? impl_->next.other_keys_held() : std::string();
}

bool PortalHotkeys::holds_shortcut() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->bound.has_value();
}

}  // namespace tallyjot
