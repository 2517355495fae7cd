#include "platform/linux/portal_hotkeys.hpp"

#include <glib.h>

#include "core/log.hpp"

namespace tallyjot {
namespace {

std::string capitalised(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(g_ascii_toupper(text[0]));
  return text;
}

}  // namespace

PortalHotkeys::PortalHotkeys(Hotkeys& next, std::string next_route)
    : next_(next), next_route_(std::move(next_route)) {}

PortalHotkeys::~PortalHotkeys() = default;

Status PortalHotkeys::install(Handler handler) {
  session_.set_handler(handler);
  return next_.install(std::move(handler));
}

PortalBinding PortalHotkeys::bind(const Hotkey& hotkey) {
  return session_.bind(hotkey);
}

Status PortalHotkeys::register_hotkey(const Hotkey& hotkey) {
  const PortalBinding result = bind(hotkey);
  if (result.outcome == PortalBinding::Outcome::bound) return {};
  if (result.outcome == PortalBinding::Outcome::declined) return Error{result.reason};
  // The interface's absence is told once; each refusal is told.
  bool tell = true;
  if (session_.interface_missing()) {
    std::lock_guard lock(mutex_);
    tell = !told_missing_;
    told_missing_ = true;
  }
  if (tell) log_err(capitalised(result.reason) + "; the shortcut is " + next_route_);
  auto held = next_.register_hotkey(hotkey);
  if (!held) return Error{result.reason + ", and " + held.error()};
  std::lock_guard lock(mutex_);
  next_holds_ = true;
  return {};
}

Status PortalHotkeys::unregister_all() {
  bool next_holds = false;
  {
    std::lock_guard lock(mutex_);
    next_holds = next_holds_;
    next_holds_ = false;
  }
  auto closed = session_.close();
  if (next_holds) {
    if (auto released = next_.unregister_all(); !released) return released;
  }
  return closed;
}

std::string PortalHotkeys::other_keys_held() const {
  if (auto held = session_.other_keys_held()) return *held;
  bool next_holds = false;
  {
    std::lock_guard lock(mutex_);
    next_holds = next_holds_;
  }
  return next_holds ? next_.other_keys_held() : std::string();
}

bool PortalHotkeys::holds_shortcut() const {
  return session_.holds_shortcut();
}

}  // namespace tallyjot
