#include "platform/linux/portal_session.hpp"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "core/log.hpp"
#include "platform/linux/gerror_text.hpp"
#include "platform/linux/loop_call.hpp"
#include "platform/linux/portal_request.hpp"
#include "platform/linux/portal_trigger.hpp"
#include "platform/linux/x11_user_time.hpp"

namespace tallyjot {
namespace {

constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kShortcutId = "toggle-quick-add";
constexpr const char* kShortcutDescription = "Open or close the quick-add prompt";
// A binding makes up to four calls, each bounded by kPortalAnswerMs.
constexpr std::chrono::milliseconds kBindMs{kPortalAnswerMs * 4 + 2000};
// An activation this soon after the last one, with no deactivation between,
// is the key's auto-repeat.
constexpr gint64 kRepeatGapUs = 1'000'000;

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

std::optional<std::string> listed_trigger(const PortalAnswer& answer) {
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

}  // namespace

struct PortalShortcutSession::Impl {
  Impl() = default;
  ~Impl() {
    thread.stop();
    if (bus != nullptr) {
      if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus, subscription);
      g_object_unref(bus);
    }
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Portal thread: the session bus, with the portal's signals subscribed.
  Status connect() {
    if (bus != nullptr) return {};
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return Error{"no session bus: " + take_dbus_error_text(error)};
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
        G_DBUS_CALL_FLAGS_NONE, kPortalAnswerMs, nullptr, &error);
    if (reply == nullptr) return Error{take_dbus_error_text(error)};
    g_variant_unref(reply);
    offered = true;
    return {};
  }

  std::string next_token() { return "tallyjot" + std::to_string(++tokens); }

  // Portal thread.
  Result<std::shared_ptr<PortalAnswer>> request(const char* method, GVariant* parameters,
                                                const std::string& token) {
    return portal_request(bus, thread.context(), kShortcutsInterface, method, parameters, token);
  }

  // Portal thread.
  void close_session() {
    if (!session.empty() && bus != nullptr) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, kPortalName, session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
          nullptr, G_DBUS_CALL_FLAGS_NONE, kPortalAnswerMs, nullptr, nullptr);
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
    Hotkeys::Handler call;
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
    post_on_loop([call = std::move(call), hotkey, pressed, token = std::move(token)] {
      if (pressed) {
        note_user_time(0);  // the window it opens takes the focus
        note_activation_token(token);
      }
      call(hotkey, pressed ? HotkeyState::pressed : HotkeyState::released);
    });
  }

  // Destroyed last: the thread ends before the bus goes.
  PortalThread thread;
  // Portal thread only.
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  unsigned tokens = 0;
  bool offered = false;
  // Whether the last binding found no GlobalShortcuts interface.
  std::atomic<bool> missing = false;
  // Read by callers and the portal thread.
  mutable std::mutex mutex;
  Hotkeys::Handler handler;
  std::string session;
  std::optional<Hotkey> bound;
  std::string trigger;
  bool other_keys = false;
  bool held = false;
  gint64 last_activation = 0;
};

PortalShortcutSession::PortalShortcutSession() : impl_(std::make_unique<Impl>()) {}

PortalShortcutSession::~PortalShortcutSession() = default;

void PortalShortcutSession::set_handler(Hotkeys::Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

PortalBinding PortalShortcutSession::bind(const Hotkey& hotkey) {
  Impl* impl = impl_.get();
  auto binding = impl->thread.run<Result<PortalBinding>>(
      [impl, hotkey] { return impl->bind(hotkey); }, kBindMs);
  if (!binding) return failed(binding.error());
  return *binding;
}

Status PortalShortcutSession::close() {
  Impl* impl = impl_.get();
  return impl->thread.run<Status>(
      [impl]() -> Status {
        impl->close_session();
        return {};
      },
      kBindMs);
}

bool PortalShortcutSession::interface_missing() const {
  return impl_->missing;
}

bool PortalShortcutSession::holds_shortcut() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->bound.has_value();
}

std::optional<std::string> PortalShortcutSession::other_keys_held() const {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->bound) return std::nullopt;
  return impl_->other_keys ? impl_->trigger : std::string();
}

}  // namespace tallyjot
