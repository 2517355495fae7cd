#pragma once

// An in-memory shell for unit tests: windows by label, every operation
// recorded in order, posted work run by drain().

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/shell.hpp"

namespace tallyjot::testing {

class TestShell;

class TestWindow : public Window, public std::enable_shared_from_this<TestWindow> {
 public:
  TestWindow(TestShell& shell, WindowRecipe recipe);

  std::string label() const override { return recipe_.label; }
  Result<bool> is_visible() override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status set_size(double width, double height) override;
  Status set_always_on_top(bool on) override;
  Status set_decorations(bool on) override;
  Status unminimize() override;
  Status close() override;
  Status destroy() override;
  Status emit(const std::string& event, const Json& payload) override;

  // Makes the named operation ("show", "hide", ...) fail with this text.
  void fail(const std::string& op, const std::string& text);

  const WindowRecipe& recipe() const { return recipe_; }
  bool visible() const { return visible_; }
  bool focused() const { return focused_; }
  bool destroyed() const { return destroyed_; }
  bool always_on_top() const { return always_on_top_; }
  bool decorations() const { return decorations_; }
  double width() const { return width_; }
  double height() const { return height_; }

 private:
  Status record(const std::string& op);
  TestShell& shell_;
  const WindowRecipe recipe_;
  // Any thread may call the operations while another drains the shell.
  std::mutex failures_mutex_;
  std::map<std::string, std::string> failures_;
  std::atomic<bool> visible_;
  std::atomic<bool> focused_ = false;
  std::atomic<bool> destroyed_ = false;
  std::atomic<bool> always_on_top_;
  std::atomic<bool> decorations_;
  std::atomic<double> width_;
  std::atomic<double> height_;
};

class TestShell : public Shell {
 public:
  WindowPtr get_window(const std::string& label) override;
  std::vector<WindowPtr> windows() override;
  Result<WindowPtr> build_window(const WindowRecipe& recipe) override;
  void emit_all(const std::string& event, const Json& payload) override;
  void post(std::function<void()> fn) override;
  void exit(int code) override;

  std::shared_ptr<TestWindow> test_window(const std::string& label);
  // Runs posted work until none is left.
  void drain();
  // Called for every window event, as the real shell calls its handler.
  std::function<void(const WindowEvent&)> on_window_event;
  void deliver(WindowEventKind kind, const WindowPtr& window);

  // "label:op" entries, e.g. "main:show", "*:emit settings-reset".
  std::vector<std::string> events();
  void record(const std::string& entry);
  std::optional<int> exit_code();
  void forget(const std::string& label);
  // Forgets the label only while it still names this window.
  void forget(const std::string& label, const TestWindow* window);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<TestWindow>> windows_;
  std::vector<std::string> events_;
  std::vector<std::function<void()>> posted_;
  std::optional<int> exit_code_;
};

// A resolver that keeps what a call was answered with.
struct Answer {
  std::mutex mutex;
  int count = 0;
  bool ok = false;
  Json value;
};

inline std::pair<ResolverPtr, std::shared_ptr<Answer>> recording_resolver() {
  auto answer = std::make_shared<Answer>();
  auto resolver = std::make_shared<Resolver>([answer](bool ok, const Json& value) {
    std::lock_guard lock(answer->mutex);
    ++answer->count;
    answer->ok = ok;
    answer->value = value;
  });
  return {resolver, answer};
}

}  // namespace tallyjot::testing
