#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/hotkeys.hpp"

namespace tallyjot {

// The response codes of a portal request.
enum class PortalResponse : std::uint32_t { success = 0, cancelled = 1, other = 2 };

// What one binding through the portal came to.
struct PortalBinding {
  enum class Outcome {
    bound,     // the desktop holds the shortcut
    declined,  // the user declined it in the desktop's dialog: no other route
    failed,    // no shortcuts offered, refused or nothing bound: the next route
  };
  Outcome outcome = Outcome::failed;
  // bound: the keys the desktop holds, as it names them ("Ctrl+Shift+M");
  // may be empty when it does not say.
  std::string trigger;
  // bound: true when the desktop kept other keys than the ones asked for (a
  // binding it remembers from before).
  bool other_keys = false;
  // declined, failed: why.
  std::string reason;
};

// The component name the desktop files the shortcut under (its session's
// handle token), the same at every start.
inline constexpr std::string_view kPortalComponent = "tallyjot";

// System-wide hotkeys through the desktop portal's GlobalShortcuts interface
// on the session bus: each registration opens a portal session carrying the
// shortcut with the hotkey as its preferred trigger, and asks the desktop to
// bind it only when the session does not already hold it; unregistering
// closes the session. The portal's Activated signal is a press, Deactivated a
// release; an activation while the shortcut is held is a repeat and is
// dropped. A registration the portal does not bind, other than one the user
// declined, goes to the next route, and the log says so.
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

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// "CTRL+SHIFT+m": a hotkey as the portal's trigger text (xkbcommon modifier
// and keysym names joined by "+").
std::string portal_trigger(const Hotkey& hotkey);

// "Ctrl+Shift+M" (a desktop's description of a trigger) as a hotkey; nothing
// when the text is not of that form.
std::optional<Hotkey> described_hotkey(std::string_view description);

}  // namespace tallyjot
