#include "core/shortcut_routes.hpp"

#include "core/log.hpp"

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
  const std::string keys = hotkey_text(hotkey);
  if (!registered) {
    held_ = ShortcutRoute::none;
    log_err("No route holds the shortcut " + keys + ": bind the command " + command_ +
            " to it in the desktop's own keyboard settings (see \"Desktop sessions\" in the "
            "README)");
    return registered;
  }
  if (fallback_ != nullptr && fallback_->route() != ShortcutRoute::none) {
    held_ = fallback_->route();
  } else {
    held_ = entry_route_;
    if (fallback_ != nullptr) (void)fallback_->unregister_all();
  }
  switch (held_.load()) {
    case ShortcutRoute::portal:
      log_out("The shortcut " + keys + " is held by the desktop portal");
      break;
    case ShortcutRoute::gnome_binding:
      log_out("The shortcut " + keys + " is held by a GNOME custom keybinding that runs " +
              command_);
      break;
    default:
      log_out("The shortcut " + keys +
              " is held by an X11 key grab (under Wayland it sees keys only while an X11 window "
              "has the focus; see \"Desktop sessions\" in the README)");
      break;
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
