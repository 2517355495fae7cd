#pragma once

#include <mutex>
#include <string>

#include "core/hotkeys.hpp"
#include "platform/linux/portal_session.hpp"

namespace tallyjot {

// System-wide hotkeys through the desktop portal's GlobalShortcuts interface:
// each registration opens a portal session carrying the shortcut with the
// hotkey as its preferred trigger, and asks the desktop to bind it only when
// the session does not already hold it; unregistering closes the session. A
// registration the portal does not bind, other than one the user declined,
// goes to the next route, and the log says so.
class PortalHotkeys : public Hotkeys {
 public:
  // next_route names the next route in the log: "the shortcut is ...".
  explicit PortalHotkeys(Hotkeys& next, std::string next_route =
                                            "an X11 key grab, which sees keys only while an "
                                            "X11 window has the focus");
  ~PortalHotkeys() override;
  PortalHotkeys(const PortalHotkeys&) = delete;
  PortalHotkeys& operator=(const PortalHotkeys&) = delete;

  Status install(Handler handler) override;
  // Through the portal; the next route when the portal binds nothing.
  Status register_hotkey(const Hotkey& hotkey) override;
  Status unregister_all() override;
  std::string other_keys_held() const override;

  // Through the portal only: the session of an earlier binding is closed
  // first, and nothing goes to the next route.
  PortalBinding bind(const Hotkey& hotkey);
  // Whether the portal holds the latest registration (else the next route).
  bool holds_shortcut() const;

 private:
  PortalShortcutSession session_;
  Hotkeys& next_;
  const std::string next_route_;
  mutable std::mutex mutex_;
  bool told_missing_ = false;
  bool next_holds_ = false;
};

}  // namespace tallyjot
