#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tallyjot {

// The time the runtime's timers go by. The program runs on the steady clock;
// tests move a clock of their own.
class Clock {
 public:
  using Time = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual Time now() = 0;
  // Sleeps on wake, which is notified under lock's mutex, until deadline or
  // a notification.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                          Time deadline) = 0;
  // The sleeper to notify when the time moves on by other means than its
  // passing; null to forget it.
  virtual void attach(std::mutex* /*mutex*/, std::condition_variable* /*wake*/) {}
};

Clock& steady_clock();

}  // namespace tallyjot
