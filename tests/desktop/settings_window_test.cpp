#include "desktop/settings_window.hpp"

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

struct WindowEvents : ::testing::Test {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  std::vector<std::string> lines;
  LogSink previous;

  void SetUp() override {
    shell.on_window_event = [this](const WindowEvent& e) { window_event_handler(app, e); };
    previous = set_log_sink([this](Stream, std::string_view l) { lines.emplace_back(l); });
  }
  void TearDown() override { set_log_sink(previous); }

  WindowPtr build(const std::string& label) {
    WindowRecipe r;
    r.label = label;
    return *shell.build_window(r);
  }
};

TEST_F(WindowEvents, ClosingMainTakesQuickAddWithIt) {
  auto main = build("main");
  build("quick-add");
  ASSERT_TRUE(main->close());
  shell.drain();
  EXPECT_EQ(shell.get_window("main"), nullptr);
  EXPECT_EQ(shell.get_window("quick-add"), nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"Window 'quick-add' was destroyed.",
                                             "Window 'main' was destroyed."}));
}

TEST_F(WindowEvents, ClosingMainAloneLogsOnlyMain) {
  build("main")->close();
  shell.drain();
  EXPECT_EQ(lines, (std::vector<std::string>{"Window 'main' was destroyed."}));
}

TEST_F(WindowEvents, FocusLossHidesAndClosesUnlessPinned) {
  for (bool pinned : {false, true}) {
    lines.clear();
    state.quick_add_always_on_top.set(pinned);
    auto quick_add = build("quick-add");
    shell.deliver(WindowEventKind::unfocused, quick_add);
    shell.drain();
    if (pinned) {
      EXPECT_NE(shell.get_window("quick-add"), nullptr);
      EXPECT_TRUE(lines.empty());
      quick_add->destroy();
      shell.drain();
    } else {
      EXPECT_EQ(shell.get_window("quick-add"), nullptr);
      EXPECT_EQ(lines, (std::vector<std::string>{"Quick-add lost focus, hiding and closing...",
                                                 "Window 'quick-add' was destroyed."}));
    }
  }
}

TEST_F(WindowEvents, FocusLossOfMainAndFocusGainAreIgnored) {
  auto main = build("main");
  auto quick_add = build("quick-add");
  shell.deliver(WindowEventKind::unfocused, main);
  shell.deliver(WindowEventKind::focused, quick_add);
  shell.drain();
  EXPECT_NE(shell.get_window("quick-add"), nullptr);
  EXPECT_TRUE(lines.empty());
}

TEST_F(WindowEvents, SettingsRecipeAndRebuildRefusedWhenPresent) {
  create_settings_window(app);
  auto main = shell.test_window("main");
  ASSERT_NE(main, nullptr);
  const auto& r = main->recipe();
  EXPECT_EQ(r.url, "/");
  EXPECT_EQ(r.title, "tallyjot Settings");
  EXPECT_EQ(r.width, 620);
  EXPECT_EQ(r.height, 640);
  EXPECT_TRUE(r.center && r.transparent && r.visible);
  EXPECT_FALSE(r.decorations);
  create_settings_window(app);  // dropped: the label is taken
  EXPECT_EQ(shell.windows().size(), 1u);
}

TEST_F(WindowEvents, HideSettingsWindowHidesTheCaller) {
  build("quick-add");
  Invocation call(app, shell.get_window("quick-add"));
  EXPECT_TRUE(hide_settings_window(call).ok());
  EXPECT_FALSE(shell.test_window("quick-add")->visible());
  shell.test_window("quick-add")->fail("hide", "window gone");
  auto failed = hide_settings_window(call);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "window gone");
}

}  // namespace
}  // namespace tallyjot
