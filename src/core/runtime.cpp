#include "core/runtime.hpp"

#include <exception>
#include <string>

#include "core/log.hpp"

namespace tallyjot {
namespace {

constexpr auto kIdleExit = std::chrono::seconds(30);

void run_guarded(const Runtime::Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    report_panic(e.what());
  } catch (...) {
    report_panic("a task threw a non-standard exception");
  }
}

}  // namespace

Runtime& Runtime::shared() {
  // Never destroyed: detached workers may still hold it at exit.
  static auto* runtime = new Runtime();
  return *runtime;
}

Runtime::Runtime(Clock& clock) : clock_(clock) {
  clock_.attach(&mutex_, &timer_ready_);
}

Runtime::~Runtime() {
  clock_.attach(nullptr, nullptr);
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_ready_.notify_all();
  timer_ready_.notify_all();
  lock.unlock();
  if (timer_thread_.joinable()) timer_thread_.join();
  lock.lock();
  // Workers are detached; wait until they have all left.
  work_ready_.wait(lock, [this] { return workers_ == 0; });
}

void Runtime::spawn(Task task) {
  std::lock_guard lock(mutex_);
  queue_locked(std::move(task));
}

void Runtime::queue_locked(Task task) {
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size()) {
    work_ready_.notify_one();
    return;
  }
  ++workers_;
  std::thread([this] { worker_loop(); }).detach();
}

void Runtime::spawn_after(std::chrono::milliseconds delay, Task task) {
  std::lock_guard lock(mutex_);
  timers_.emplace(clock_.now() + delay, std::move(task));
  if (!timer_started_) {
    timer_started_ = true;
    timer_thread_ = std::thread([this] { timer_loop(); });
  }
  timer_ready_.notify_one();
}

std::size_t Runtime::worker_count() {
  std::lock_guard lock(mutex_);
  return workers_;
}

void Runtime::settle() {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [this] {
    return queue_.empty() && running_ == 0 &&
           (timers_.empty() || timers_.begin()->first > clock_.now());
  });
}

bool Runtime::quiet_within(std::chrono::milliseconds horizon) {
  std::lock_guard lock(mutex_);
  return queue_.empty() && running_ == 0 &&
         (timers_.empty() || timers_.begin()->first > clock_.now() + horizon);
}

void Runtime::worker_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (queue_.empty()) {
      ++idle_;
      bool woke =
          work_ready_.wait_for(lock, kIdleExit, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woke || (stopping_ && queue_.empty())) break;
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    run_guarded(task);
    task = nullptr;
    lock.lock();
    --running_;
    settled_.notify_all();
  }
  --workers_;
  work_ready_.notify_all();
}

void Runtime::timer_loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (timers_.empty()) {
      timer_ready_.wait(lock);
      continue;
    }
    auto first = timers_.begin();
    if (first->first > clock_.now()) {
      clock_.wait_until(lock, timer_ready_, first->first);
      continue;
    }
    // Queued under the same lock, so that settle never sees it in neither place.
    Task task = std::move(first->second);
    timers_.erase(first);
    queue_locked(std::move(task));
  }
}

}  // namespace tallyjot
