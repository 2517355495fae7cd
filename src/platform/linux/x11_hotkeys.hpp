#pragma once

#include <optional>
#include <vector>

#include "core/hotkeys.hpp"

namespace tallyjot {

// System-wide hotkeys as passive key grabs on the X root window (with the
// NumLock and CapsLock variants). Needs GTK to be initialised on an X11
// display; elsewhere every registration fails with a clear text.
class X11Hotkeys : public Hotkeys {
 public:
  X11Hotkeys() = default;
  ~X11Hotkeys() override;
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;

  Status install(Handler handler) override;
  Status register_hotkey(const Hotkey& hotkey) override;
  Status unregister_all() override;

  struct Grab {
    Hotkey hotkey;
    unsigned keycode;
    unsigned modifiers;
  };
  // Called by the event filter on the event-loop thread.
  // time: the event's server time in ms.
  bool deliver(unsigned keycode, unsigned state, bool pressed, unsigned long time);

 private:
  Status grab(const Hotkey& hotkey);
  void ungrab_all();

  struct Held {
    unsigned keycode;
    Hotkey hotkey;
    unsigned long time;  // of its press or last auto-repeat
  };
  Handler handler_;
  bool filtering_ = false;
  std::optional<Held> held_;  // the hotkey whose key is down
  std::vector<Grab> grabs_;   // event-loop thread only
};

}  // namespace tallyjot
