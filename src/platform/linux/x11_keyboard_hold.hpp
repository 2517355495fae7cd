#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/keyboard_hold.hpp"

typedef struct _GtkWidget GtkWidget;

namespace tallyjot {

// The hold as an active keyboard grab on the X root window. Keys that arrive
// meanwhile are kept and, at the release, handed to the toplevel of the
// window as key events in their order, with the modifiers they were typed
// with. While the grab lasts, the window manager's focus moves still count as
// focus moves, so the window that opens gets the focus as usual.
class X11KeyboardHold : public KeyboardHold {
 public:
  // toplevel: the GTK toplevel of a window label, or null when it has none.
  using ToplevelFn = std::function<GtkWidget*(const std::string& label)>;
  explicit X11KeyboardHold(ToplevelFn toplevel,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  ~X11KeyboardHold() override;
  X11KeyboardHold(const X11KeyboardHold&) = delete;
  X11KeyboardHold& operator=(const X11KeyboardHold&) = delete;

  bool hold(const std::string& label) override;
  void ready(const std::string& label) override;
  void release() override;
  bool waits_for(const std::string& label) const override { return holding_ && label == label_; }

  // Event-loop thread.
  bool holding() const { return holding_; }
  std::size_t kept() const { return kept_.size(); }

  struct Key {
    unsigned keycode;
    unsigned state;
    unsigned long time;
    bool pressed;
  };
  // Called by the event filter: true when the event was kept.
  bool keep(const Key& key);

 private:
  void end();
  void deliver(GtkWidget* toplevel);

  ToplevelFn toplevel_;
  std::chrono::milliseconds limit_;
  bool filtering_ = false;
  bool holding_ = false;
  unsigned timer_ = 0;
  std::string label_;
  std::vector<Key> kept_;
};

}  // namespace tallyjot
