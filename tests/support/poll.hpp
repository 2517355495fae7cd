#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tallyjot::testing {

// Asks `done` until it holds or `limit` has passed; after each no, runs
// `between`, by default a short nap. A bound for a loaded machine, not a
// speed.
inline bool poll_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(60),
                       const std::function<void()>& between = {}) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (between) {
      between();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

}  // namespace tallyjot::testing
