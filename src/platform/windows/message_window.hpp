#pragma once

#include <windows.h>

#include <functional>
#include <future>
#include <thread>

namespace tallyjot {

// A message-only window on a thread of its own, with that thread's message
// loop. Messages go to the handler on that thread; call() runs work there
// and waits for it.
class MessageWindow {
 public:
  using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

  explicit MessageWindow(Handler handler);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Null when the window could not be made.
  HWND hwnd() const { return hwnd_; }
  DWORD thread_id() const { return thread_id_; }

  template <class F>
  auto call(F fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (GetCurrentThreadId() == thread_id_) return fn();
    std::packaged_task<R()> task(std::move(fn));
    auto result = task.get_future();
    std::function<void()> job = [&task] { task(); };
    if (hwnd_ == nullptr || !PostMessageW(hwnd_, kCallMessage, 0, reinterpret_cast<LPARAM>(&job)))
      task();
    return result.get();
  }

 private:
  static constexpr UINT kCallMessage = WM_APP + 0x100;
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void loop(std::promise<void>& ready);

  Handler handler_;
  HWND hwnd_ = nullptr;
  DWORD thread_id_ = 0;
  std::thread thread_;
};

}  // namespace tallyjot
