#pragma once

#include <exception>
#include <string_view>

namespace tallyjot {

// Ends the process after a panic on the event-loop thread.
[[noreturn]] void panic_exit(std::string_view info);

// Every callback from GTK runs through this: an exception that reaches the
// event loop is a panic of the main thread.
template <class F>
void guarded(F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    panic_exit(e.what());
  } catch (...) {
    panic_exit("an event handler threw a non-standard exception");
  }
}

}  // namespace tallyjot
