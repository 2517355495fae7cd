// The in-memory shell must be trustworthy while other threads drain it.

#include "support/test_shell.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace tallyjot::testing {
namespace {

WindowRecipe recipe(const std::string& label) {
  WindowRecipe r;
  r.label = label;
  return r;
}

// Posted close and destroy work acts on the window it was asked of, even when
// nobody else holds that window any more and a newer one holds its label.
TEST(TestShellWindows, PostedWorkKeepsToItsOwnWindow) {
  TestShell shell;
  std::vector<std::pair<WindowEventKind, const Window*>> seen;
  shell.on_window_event = [&](const WindowEvent& e) { seen.emplace_back(e.kind, e.window.get()); };

  auto first = *shell.build_window(recipe("quick-add"));
  const Window* first_ptr = first.get();
  ASSERT_TRUE(first->close().ok());
  shell.forget("quick-add");  // as if replaced before the posted work ran
  first.reset();
  auto second = *shell.build_window(recipe("quick-add"));
  shell.drain();

  EXPECT_EQ(seen, (std::vector<std::pair<WindowEventKind, const Window*>>{
                      {WindowEventKind::close_requested, first_ptr},
                      {WindowEventKind::destroyed, first_ptr}}));
  EXPECT_EQ(shell.get_window("quick-add"), second);
  EXPECT_FALSE(shell.test_window("quick-add")->destroyed());
}

TEST(TestShellWindows, ClosesFromOtherThreadsDuringADrainReachTheirWindows) {
  TestShell shell;
  std::mutex mutex;
  std::set<const Window*> closed;
  std::multiset<const Window*> destroyed;
  shell.on_window_event = [&](const WindowEvent& e) {
    if (e.kind != WindowEventKind::destroyed) return;
    std::lock_guard lock(mutex);
    destroyed.insert(e.window.get());
  };
  std::atomic<bool> done = false;
  std::vector<WindowPtr> keep;  // no address is reused while the counts are compared
  std::thread closer([&] {
    for (int i = 0; i < 2000; ++i) {
      auto built = shell.build_window(recipe("quick-add"));
      if (!built) continue;  // the last one is not destroyed yet
      {
        std::lock_guard lock(mutex);
        closed.insert(built->get());
      }
      keep.push_back(*built);
      (void)(*built)->close();
      if (i % 2 == 0) (void)(*built)->destroy();
    }
    done = true;
  });
  while (!done) shell.drain();
  closer.join();
  shell.drain();

  std::lock_guard lock(mutex);
  EXPECT_FALSE(closed.empty());
  EXPECT_EQ(std::set<const Window*>(destroyed.begin(), destroyed.end()), closed);
  EXPECT_EQ(destroyed.size(), closed.size());  // once each
  EXPECT_EQ(shell.get_window("quick-add"), nullptr);
}

}  // namespace
}  // namespace tallyjot::testing
