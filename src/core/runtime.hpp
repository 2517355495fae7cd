#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "core/clock.hpp"

namespace tallyjot {

// The asynchronous runtime: a worker pool that grows whenever every worker is
// busy, so a task that waits never holds up another, plus a timer thread.
// Tasks are detached and never cancelled. An exception that escapes a task is
// reported as a panic and ends that task only.
class Runtime {
 public:
  using Task = std::function<void()>;

  // The process-wide runtime, created on first use.
  static Runtime& shared();

  explicit Runtime(Clock& clock = steady_clock());
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  void spawn(Task task);
  // Runs task on a worker once delay has passed; no worker waits meanwhile.
  void spawn_after(std::chrono::milliseconds delay, Task task);

  std::size_t worker_count();
  // Returns once no task is queued or running and no timer is due.
  void settle();
  // True when no task is queued or running and no timer falls due within horizon.
  bool quiet_within(std::chrono::milliseconds horizon);

 private:
  void worker_loop();
  void timer_loop();
  void queue_locked(Task task);

  Clock& clock_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<Task> queue_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  std::condition_variable settled_;
  bool stopping_ = false;

  std::condition_variable timer_ready_;
  std::multimap<Clock::Time, Task> timers_;
  bool timer_started_ = false;
  std::thread timer_thread_;
};

}  // namespace tallyjot
