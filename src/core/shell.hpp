#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tallyjot {

// How a window is built. Sizes are inner sizes in logical pixels.
struct WindowRecipe {
  std::string label;
  std::string url;  // app address, e.g. "/" or "/?window=quick-add"
  std::string title;
  double width = 800;
  double height = 600;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool focus = true;
  bool skip_taskbar = false;
};

// A native window with its page. Every operation may be called from any
// thread; the shell carries it out on the event-loop thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_size(double width, double height) = 0;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Status set_decorations(bool on) = 0;
  virtual Status unminimize() = 0;
  // Both take effect after the call has returned.
  virtual Status close() = 0;  // passes a close request through the window-event handler
  virtual Status destroy() = 0;
  virtual Status emit(const std::string& event, const Json& payload) = 0;
  // Moves the window with the pointer, from the press that is under way.
  virtual Status start_dragging() { return fail("dragging is not supported"); }
};

using WindowPtr = std::shared_ptr<Window>;

enum class WindowEventKind { close_requested, destroyed, focused, unfocused };

struct WindowEvent {
  WindowEventKind kind;
  WindowPtr window;
  // For close_requested: set to true to keep the window open.
  bool* prevent_close = nullptr;
};

class Shell {
 public:
  virtual ~Shell() = default;
  virtual WindowPtr get_window(const std::string& label) = 0;
  virtual std::vector<WindowPtr> windows() = 0;
  // Refused when a window of that label exists.
  virtual Result<WindowPtr> build_window(const WindowRecipe& recipe) = 0;
  virtual void emit_all(const std::string& event, const Json& payload) = 0;
  // Runs fn on the event-loop thread (later, even when called from it).
  virtual void post(std::function<void()> fn) = 0;
  // Ends the event loop and the process with this code.
  virtual void exit(int code) = 0;
};

}  // namespace tallyjot
