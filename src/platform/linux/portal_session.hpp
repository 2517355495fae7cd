#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/hotkeys.hpp"
#include "core/result.hpp"

namespace tallyjot {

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

// One session of the desktop portal's GlobalShortcuts interface on the
// session bus that holds the one shortcut, run on a thread of its own. The
// portal's Activated signal is a press, Deactivated a release; an activation
// while the shortcut is held is a repeat and is dropped. Presses reach the
// handler on the default main context.
class PortalShortcutSession {
 public:
  PortalShortcutSession();
  ~PortalShortcutSession();
  PortalShortcutSession(const PortalShortcutSession&) = delete;
  PortalShortcutSession& operator=(const PortalShortcutSession&) = delete;

  void set_handler(Hotkeys::Handler handler);
  // Opens a session for the hotkey, the session of an earlier binding closed
  // first.
  PortalBinding bind(const Hotkey& hotkey);
  Status close();
  // Whether the last binding found no GlobalShortcuts interface.
  bool interface_missing() const;
  bool holds_shortcut() const;
  // While it holds the shortcut: the keys the desktop holds when they are
  // others than the ones asked for, else "". Nothing while it holds none.
  std::optional<std::string> other_keys_held() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyjot
