#pragma once

// Plays the event loop for a TestShell: runs its posted work on a thread of
// its own until destroyed, so flows that wait for a posted step can finish.

#include <atomic>
#include <chrono>
#include <thread>

#include "support/test_shell.hpp"

namespace tallyjot::testing {

class LoopThread {
 public:
  explicit LoopThread(TestShell& shell)
      : thread_([this, &shell] {
          while (!stop_) {
            shell.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          shell.drain();
        }) {}
  ~LoopThread() {
    stop_ = true;
    thread_.join();
  }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tallyjot::testing
