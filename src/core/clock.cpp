#include "core/clock.hpp"

namespace tallyjot {
namespace {

class SteadyClock : public Clock {
 public:
  Time now() override { return std::chrono::steady_clock::now(); }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                  Time deadline) override {
    wake.wait_until(lock, deadline);
  }
};

}  // namespace

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace tallyjot
