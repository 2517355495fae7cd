#include "support/test_shell.hpp"

namespace tallyjot::testing {

TestWindow::TestWindow(TestShell& shell, WindowRecipe recipe)
    : shell_(shell),
      recipe_(std::move(recipe)),
      visible_(recipe_.visible),
      always_on_top_(recipe_.always_on_top),
      decorations_(recipe_.decorations),
      width_(recipe_.width),
      height_(recipe_.height) {}

void TestWindow::fail(const std::string& op, const std::string& text) {
  std::lock_guard lock(failures_mutex_);
  failures_[op] = text;
}

Status TestWindow::record(const std::string& op) {
  shell_.record(recipe_.label + ":" + op);
  {
    std::lock_guard lock(failures_mutex_);
    auto it = failures_.find(op);
    if (it != failures_.end()) return Error{it->second};
  }
  if (destroyed_) return Error{"window destroyed"};
  return {};
}

Result<bool> TestWindow::is_visible() {
  auto s = record("is_visible");
  if (!s) return Error{s.error()};
  return visible_.load();
}

Status TestWindow::show() {
  auto s = record("show");
  if (s) visible_ = true;
  return s;
}

Status TestWindow::hide() {
  auto s = record("hide");
  if (s) {
    visible_ = false;
    focused_ = false;
  }
  return s;
}

Status TestWindow::set_focus() {
  auto s = record("focus");
  if (s) focused_ = true;
  return s;
}

Status TestWindow::set_size(double width, double height) {
  auto s = record("set_size");
  if (s) {
    width_ = width;
    height_ = height;
  }
  return s;
}

Status TestWindow::set_always_on_top(bool on) {
  auto s = record(on ? "always_on_top true" : "always_on_top false");
  if (s) always_on_top_ = on;
  return s;
}

Status TestWindow::set_decorations(bool on) {
  auto s = record(on ? "decorations true" : "decorations false");
  if (s) decorations_ = on;
  return s;
}

Status TestWindow::unminimize() {
  return record("unminimize");
}

Status TestWindow::close() {
  auto s = record("close");
  if (!s) return s;
  // The posted work keeps this very window alive, whatever the label names by then.
  auto self = shared_from_this();
  shell_.post([self] {
    bool prevent = false;
    if (self->shell_.on_window_event) {
      self->shell_.on_window_event(WindowEvent{WindowEventKind::close_requested, self, &prevent});
    }
    if (!prevent) self->destroy();
  });
  return s;
}

Status TestWindow::destroy() {
  auto s = record("destroy");
  if (!s) return s;
  auto self = shared_from_this();
  shell_.post([self] {
    if (self->destroyed_.exchange(true)) return;
    self->visible_ = false;
    self->shell_.forget(self->recipe_.label, self.get());
    if (self->shell_.on_window_event) {
      self->shell_.on_window_event(WindowEvent{WindowEventKind::destroyed, self, nullptr});
    }
  });
  return s;
}

Status TestWindow::emit(const std::string& event, const Json&) {
  return record("emit " + event);
}

WindowPtr TestShell::get_window(const std::string& label) {
  return test_window(label);
}

std::shared_ptr<TestWindow> TestShell::test_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<WindowPtr> TestShell::windows() {
  std::lock_guard lock(mutex_);
  std::vector<WindowPtr> out;
  for (auto& [label, w] : windows_) out.push_back(w);
  return out;
}

Result<WindowPtr> TestShell::build_window(const WindowRecipe& recipe) {
  record(recipe.label + ":build");
  std::lock_guard lock(mutex_);
  if (windows_.count(recipe.label) != 0) {
    return Error{"a window with the label `" + recipe.label + "` already exists"};
  }
  auto w = std::make_shared<TestWindow>(*this, recipe);
  windows_[recipe.label] = w;
  return WindowPtr(w);
}

void TestShell::emit_all(const std::string& event, const Json&) {
  record("*:emit " + event);
}

void TestShell::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(fn));
}

void TestShell::exit(int code) {
  record("exit " + std::to_string(code));
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}

void TestShell::drain() {
  while (true) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(posted_);
    }
    if (batch.empty()) return;
    for (auto& fn : batch) fn();
  }
}

void TestShell::deliver(WindowEventKind kind, const WindowPtr& window) {
  if (on_window_event) on_window_event(WindowEvent{kind, window, nullptr});
}

std::vector<std::string> TestShell::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

void TestShell::record(const std::string& entry) {
  std::lock_guard lock(mutex_);
  events_.push_back(entry);
}

std::optional<int> TestShell::exit_code() {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

void TestShell::forget(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

void TestShell::forget(const std::string& label, const TestWindow* window) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end() && it->second.get() == window) windows_.erase(it);
}

}  // namespace tallyjot::testing
