#include "core/shortcut_routes.hpp"

namespace tallyjot {

Status NotedRoute::register_hotkey(const Hotkey& hotkey) {
  auto registered = inner_.register_hotkey(hotkey);
  if (registered) holds_ = true;
  return registered;
}

Status NotedRoute::unregister_all() {
  holds_ = false;
  return inner_.unregister_all();
}

Status ShortcutRoutes::register_hotkey(const Hotkey& hotkey) {
  auto registered = entry_.register_hotkey(hotkey);
  if (!registered) {
    held_ = ShortcutRoute::none;
    return registered;
  }
  if (fallback_ != nullptr && fallback_->route() != ShortcutRoute::none) {
    held_ = fallback_->route();
  } else {
    held_ = entry_route_;
    if (fallback_ != nullptr) (void)fallback_->unregister_all();
  }
  return registered;
}

Status ShortcutRoutes::unregister_all() {
  held_ = ShortcutRoute::none;
  auto unregistered = entry_.unregister_all();
  // The entry may not pass this on to a fallback it handed the shortcut to.
  if (fallback_ != nullptr && fallback_->route() != ShortcutRoute::none) {
    auto released = fallback_->unregister_all();
    if (unregistered && !released) return released;
  }
  return unregistered;
}

}  // namespace tallyjot
