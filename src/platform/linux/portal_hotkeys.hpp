#pragma once

#include <memory>
#include <string>

#include "core/hotkeys.hpp"

namespace tallyjot {

// System-wide hotkeys through the desktop portal's GlobalShortcuts interface
// on the session bus: each registration opens a portal session and binds one
// shortcut with the hotkey as its preferred trigger; unregistering closes the
// session. The portal's Activated signal is a press, Deactivated a release;
// an activation while the shortcut is held is a repeat and is dropped. When
// no portal offers the interface, every call goes to the fallback.
class PortalHotkeys : public Hotkeys {
 public:
  explicit PortalHotkeys(Hotkeys& fallback);
  ~PortalHotkeys() override;
  PortalHotkeys(const PortalHotkeys&) = delete;
  PortalHotkeys& operator=(const PortalHotkeys&) = delete;

  Status install(Handler handler) override;
  Status register_hotkey(const Hotkey& hotkey) override;
  Status unregister_all() override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// "CTRL+SHIFT+m": a hotkey as the portal's trigger text (xkbcommon modifier
// and keysym names joined by "+").
std::string portal_trigger(const Hotkey& hotkey);

}  // namespace tallyjot
