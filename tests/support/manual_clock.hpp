#pragma once

// A clock that stands still until the test moves it: timers fire at
// advance(), never by themselves.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/clock.hpp"

namespace tallyjot::testing {

class ManualClock : public Clock {
 public:
  Time now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Only a move of the clock wakes the sleeper; the deadline alone never does.
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                  Time) override {
    wake.wait(lock);
  }
  void attach(std::mutex* mutex, std::condition_variable* wake) override {
    std::lock_guard lock(mutex_);
    sleeper_mutex_ = mutex;
    sleeper_ = wake;
  }
  void advance(std::chrono::milliseconds by) {
    std::mutex* sleeper_mutex = nullptr;
    std::condition_variable* sleeper = nullptr;
    {
      std::lock_guard lock(mutex_);
      now_ += by;
      sleeper_mutex = sleeper_mutex_;
      sleeper = sleeper_;
    }
    if (sleeper == nullptr) return;
    // Under the sleeper's mutex: it has either not yet read the time or is asleep.
    std::lock_guard lock(*sleeper_mutex);
    sleeper->notify_all();
  }

 private:
  std::mutex mutex_;
  Time now_ = std::chrono::steady_clock::now();
  std::mutex* sleeper_mutex_ = nullptr;
  std::condition_variable* sleeper_ = nullptr;
};

}  // namespace tallyjot::testing
