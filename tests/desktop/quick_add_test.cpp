#include "desktop/quick_add.hpp"

#include <gtest/gtest.h>

#include <map>

#include "desktop/settings_window.hpp"
#include "support/log_capture.hpp"
#include "support/loop_thread.hpp"
#include "support/page_call.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

using Lines = std::vector<std::string>;

struct QuickAdd : ::testing::Test {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  testing::LogCapture log;

  void SetUp() override {
    shell.on_window_event = [this](const WindowEvent& e) { window_event_handler(app, e); };
  }

  std::shared_ptr<testing::TestWindow> quick_add() { return shell.test_window("quick-add"); }

  // A quick-add window as its page leaves it: built hidden, then shown or not.
  std::shared_ptr<testing::TestWindow> present(bool visible, const std::string& mode = "default") {
    auto built = shell.build_window(quick_add_window_recipe(mode));
    if (visible) (*built)->show();
    return quick_add();
  }
};

TEST_F(QuickAdd, StyleTableAndRecipe) {
  struct Case {
    const char* mode;
    double width, height;
    const char* title;
  };
  for (const Case& c :
       {Case{"minimal", 560, 220, "Quick Add"}, Case{"Minimal", 620, 260, "Add to tallyjot"},
        Case{"default", 620, 260, "Add to tallyjot"}, Case{"", 620, 260, "Add to tallyjot"}}) {
    state.prompt_mode.set(c.mode);
    log.clear();
    ASSERT_TRUE(create_quick_add_window(app).ok()) << c.mode;
    auto w = quick_add();
    const WindowRecipe& r = w->recipe();
    EXPECT_EQ(r.width, c.width) << c.mode;
    EXPECT_EQ(r.height, c.height) << c.mode;
    EXPECT_EQ(r.title, c.title) << c.mode;
    EXPECT_EQ(r.url, "/?window=quick-add");
    EXPECT_FALSE(r.visible || r.resizable || r.decorations || r.always_on_bottom);
    EXPECT_TRUE(r.center && r.transparent && r.always_on_top && r.focus);
    EXPECT_EQ(log.lines()[1],
              "🏗️ Creating window 'quick-add' with URL: App(\"/?window=quick-add\"), Size: (" +
                  std::to_string(static_cast<int>(c.width)) + ", " +
                  std::to_string(static_cast<int>(c.height)) + ")");
    shell.forget("quick-add");
  }
}

TEST_F(QuickAdd, CreateRefusedWhileTheLabelIsTaken) {
  present(false);
  auto s = create_quick_add_window(app);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(),
            "Failed to create prompt window: a window with the label `quick-add` already exists");
  EXPECT_EQ(
      log.lines(),
      (Lines{"🔨 Creating new quick-add window...",
             "🏗️ Creating window 'quick-add' with URL: App(\"/?window=quick-add\"), Size: "
             "(620, 260)",
             "❌ Failed to create window: a window with the label `quick-add` already exists"}));
}

TEST_F(QuickAdd, OpenBuildsOrShowsTheExistingWindow) {
  ASSERT_TRUE(open_quick_add_flow(app, std::nullopt).ok());
  EXPECT_EQ(log.lines().front(), "Opening quick-add prompt. Mode: 'default', From settings: false");
  EXPECT_EQ(log.lines().back(),
            "✅ Quick-add window created (hidden, waiting for frontend to show)");
  EXPECT_FALSE(quick_add()->visible());

  // Present but hidden: resized for the new style, shown, focused; the title stays.
  state.prompt_mode.set("minimal");
  log.clear();
  quick_add()->fail("focus", "no focus for you");
  ASSERT_TRUE(open_quick_add_flow(app, true).ok());
  EXPECT_EQ(
      log.lines(),
      (Lines{
          "Opening quick-add prompt. Mode: 'minimal', From settings: true",
          "Window 'quick-add' already exists. Attempting to show, resize for mode, and focus."}));
  auto w = quick_add();
  EXPECT_TRUE(w->visible());
  EXPECT_EQ(w->width(), 560);
  EXPECT_EQ(w->height(), 220);
  EXPECT_EQ(w->recipe().title, "Add to tallyjot");
  Lines ops;
  for (const auto& e : shell.events()) {
    if (e.rfind("quick-add:", 0) == 0) ops.push_back(e);
  }
  EXPECT_EQ(ops,
            (Lines{"quick-add:build", "quick-add:set_size", "quick-add:show", "quick-add:focus"}));
}

TEST_F(QuickAdd, ToggleBranches) {
  const Lines build = {
      "🔨 Creating new quick-add window...",
      "🏗️ Creating window 'quick-add' with URL: App(\"/?window=quick-add\"), Size: (560, 220)",
      "✅ Quick-add window created (hidden, waiting for frontend to show)"};
  struct Case {
    const char* name;
    std::optional<bool> visible;  // none: no window
    std::map<std::string, std::string> failures;
    Lines lines;  // before the build lines, if any
    bool rebuilt;
    bool hidden_left;  // the old window stays, hidden
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, {}, {"📱 No existing window found"}, true, false},
      {"visibility unknown",
       false,
       {{"is_visible", "gone away"}},
       {"📱 Found existing window, checking visibility...",
        "❌ Cannot determine window visibility: gone away, destroying window",
        "🔨 Window destroyed due to visibility check failure"},
       true,
       false},
      {"hidden",
       false,
       {},
       {"📱 Found existing window, checking visibility...", "👁️ Window visibility: false",
        "👀 Quick-add window exists but is hidden, destroying to recreate with fresh settings..."},
       true,
       false},
      {"visible",
       true,
       {},
       {"📱 Found existing window, checking visibility...", "👁️ Window visibility: true",
        "🔒 Quick-add window is open, closing it...", "✅ Quick-add window closed successfully"},
       false,
       false},
      {"close refused",
       true,
       {{"close", "busy"}},
       {"📱 Found existing window, checking visibility...", "👁️ Window visibility: true",
        "🔒 Quick-add window is open, closing it...",
        "⚠️ Failed to close window, attempting to hide: busy",
        "✅ Quick-add window hidden successfully"},
       false,
       true},
      {"close and hide refused",
       true,
       {{"close", "busy"}, {"hide", "stuck"}},
       {"📱 Found existing window, checking visibility...", "👁️ Window visibility: true",
        "🔒 Quick-add window is open, closing it...",
        "⚠️ Failed to close window, attempting to hide: busy",
        "❌ Failed to close or hide window: stuck", "🔨 Window destroyed as fallback"},
       true,
       false},
  };
  state.prompt_mode.set("minimal");
  for (const Case& c : cases) {
    std::shared_ptr<testing::TestWindow> old;
    if (c.visible) {
      old = present(*c.visible, "default");
      for (const auto& [op, text] : c.failures) old->fail(op, text);
    }
    log.clear();
    Status s;
    {
      testing::LoopThread loop(shell);
      s = toggle_quick_add_flow(app);
    }
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.error();
    Lines expected = {"🔄 Toggle quick-add prompt called"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    if (c.rebuilt) expected.insert(expected.end(), build.begin(), build.end());
    Lines got;
    for (const auto& l : log.lines()) {
      if (l.rfind("Window '", 0) != 0 && l.rfind("Quick-add lost focus", 0) != 0) got.push_back(l);
    }
    EXPECT_EQ(got, expected) << c.name;
    auto now = quick_add();
    if (c.rebuilt) {
      ASSERT_NE(now, nullptr) << c.name;
      EXPECT_NE(now, old) << c.name;
      EXPECT_EQ(now->recipe().title, "Quick Add") << c.name;
    } else if (c.hidden_left) {
      EXPECT_EQ(now, old) << c.name;
      EXPECT_FALSE(now->visible()) << c.name;
    } else {
      EXPECT_EQ(now, nullptr) << c.name;
    }
    shell.forget("quick-add");
  }
}

TEST_F(QuickAdd, CloseHidesThenRequestsTheClose) {
  ASSERT_TRUE(close_quick_add(app).ok());
  EXPECT_EQ(log.lines(), (Lines{"Window 'quick-add' not found to destroy."}));

  auto w = present(true);
  log.clear();
  ASSERT_TRUE(close_quick_add(app).ok());
  EXPECT_FALSE(w->visible());
  EXPECT_EQ(log.lines(), (Lines{"Window 'quick-add' close requested."}));
  shell.drain();
  EXPECT_EQ(quick_add(), nullptr);

  w = present(true);
  w->fail("close", "refused");
  auto s = close_quick_add(app);
  EXPECT_EQ(s.error(), "Error closing window: refused");
  EXPECT_FALSE(w->visible());
}

TEST_F(QuickAdd, ResizeAndPin) {
  EXPECT_TRUE(resize_quick_add(app, 620, 350).ok());
  EXPECT_TRUE(set_quick_add_pin(app, true).ok());
  EXPECT_TRUE(state.quick_add_always_on_top.get());  // stored without a window

  auto w = present(false);
  ASSERT_TRUE(resize_quick_add(app, 0, 0).ok());
  EXPECT_EQ(w->width(), 0);
  ASSERT_TRUE(resize_quick_add(app, 560.5, 260.25).ok());
  EXPECT_EQ(w->width(), 560.5);
  EXPECT_EQ(w->height(), 260.25);
  ASSERT_TRUE(set_quick_add_pin(app, false).ok());
  EXPECT_FALSE(w->always_on_top());

  w->fail("set_size", "no");
  w->fail("always_on_top true", "nope");
  EXPECT_EQ(resize_quick_add(app, 1, 1).error(), "Failed to resize: no");
  EXPECT_EQ(set_quick_add_pin(app, true).error(), "Failed to set always on top: nope");
  EXPECT_TRUE(state.quick_add_always_on_top.get());
}

TEST_F(QuickAdd, ReopenAfterAStyleChangeBuildsTheNewStyle) {
  present(true, "default");
  state.prompt_mode.set("minimal");
  {
    testing::LoopThread loop(shell);
    reopen_quick_add_window(app);
  }
  auto w = quick_add();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->recipe().title, "Quick Add");
  EXPECT_EQ(w->recipe().width, 560);
  EXPECT_FALSE(w->visible());
  auto lines = log.lines();
  EXPECT_EQ(lines[0], "Window 'quick-add' close requested.");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Opening quick-add prompt. Mode: 'minimal', From settings: false"),
            lines.end());

  // A refused close is logged with the close's own text, and the open still runs.
  w->fail("close", "refused");
  log.clear();
  reopen_quick_add_window(app);
  lines = log.lines();
  EXPECT_EQ(lines[0], "Error closing window: Error closing window: refused");
  EXPECT_EQ(lines.back(),
            "Window 'quick-add' already exists. Attempting to show, resize for mode, and focus.");
}

TEST_F(QuickAdd, CommandRowsDecodeTheirArguments) {
  auto call = [&](const char* name, Json args) { return testing::page_call(app, name, args); };
  present(false);
  EXPECT_EQ(call("resize_quick_add_window", {{"width", 620}, {"height", 350}}).first, true);
  EXPECT_EQ(quick_add()->height(), 350);
  auto rejected = call("resize_quick_add_window", {{"width", "620"}, {"height", 350}});
  EXPECT_FALSE(rejected.first);
  EXPECT_EQ(rejected.second.get<std::string>().rfind(
                "invalid args `width` for command `resize_quick_add_window`: ", 0),
            0u);
  rejected = call("open_quick_add_prompt", {{"fromSettings", "yes"}});
  EXPECT_EQ(rejected.second.get<std::string>().rfind(
                "invalid args `fromSettings` for command `open_quick_add_prompt`", 0),
            0u);
  EXPECT_EQ(call("open_quick_add_prompt", {{"fromSettings", nullptr}}),
            (std::pair<bool, Json>(true, nullptr)));
  EXPECT_TRUE(call("set_quick_add_always_on_top", {{"alwaysOnTop", true}}).first);
  EXPECT_TRUE(state.quick_add_always_on_top.get());
}

}  // namespace
}  // namespace tallyjot
