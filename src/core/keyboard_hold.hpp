#pragma once

#include <string>

namespace tallyjot {

// Keeps what is typed between the shortcut's press and the moment the window
// it opens can take typing, then hands it to that window in its order. The
// keyboard is never kept beyond a bounded time, and not at all once the hold
// ends for any reason.
class KeyboardHold {
 public:
  virtual ~KeyboardHold() = default;
  // Starts holding for the window with this label; false when the keyboard
  // cannot be held. Event-loop thread.
  virtual bool hold(const std::string& label) = 0;
  // The window with this label can take typing: a hold for it ends and the
  // kept keys go to it. Any thread.
  virtual void ready(const std::string& label) = 0;
  // Ends the hold; the kept keys go to its window when that is shown, else
  // they are dropped. Any thread.
  virtual void release() = 0;
  // Whether a hold waits for the window with this label. Event-loop thread.
  virtual bool waits_for(const std::string& label) const = 0;
};

}  // namespace tallyjot
