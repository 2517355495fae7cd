#pragma once

#include <mutex>
#include <utility>

namespace tallyjot {

// A value behind its own mutex. get() and set() lock for one copy; lock()
// hands out a guard for code that must hold the field longer.
template <class T>
class Guarded {
 public:
  explicit Guarded(T initial = T{}) : value_(std::move(initial)) {}

  class Lock {
   public:
    explicit Lock(Guarded& g) : lock_(g.mutex_), value_(g.value_) {}
    T& operator*() { return value_; }
    T* operator->() { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Lock lock() { return Lock(*this); }

  T get() {
    std::lock_guard l(mutex_);
    return value_;
  }

  void set(T value) {
    std::lock_guard l(mutex_);
    value_ = std::move(value);
  }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace tallyjot
