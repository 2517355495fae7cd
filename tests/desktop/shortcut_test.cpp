#include "desktop/shortcut.hpp"
#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <future>

#include "core/keyboard_hold.hpp"

#include "support/fakes.hpp"
#include "support/log_capture.hpp"
#include "support/loop_thread.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

using Lines = std::vector<std::string>;

Hotkey hk(const char* key, bool alt, bool control, bool meta, bool shift) {
  return Hotkey{.alt = alt, .control = control, .meta = meta, .shift = shift, .key = key};
}

TEST(ParseShortcut, TokenTables) {
  struct Case {
    const char* text;
    std::optional<Hotkey> want;
  };
  const std::vector<Case> cases = {
      {"CommandOrControl+Shift+M", hk("KeyM", false, true, false, true)},
      {"Ctrl+K", hk("KeyK", false, true, false, false)},
      {"Win+Space", hk("Space", false, false, true, false)},
      {"Ctrl+Ctrl+K", hk("KeyK", false, true, false, false)},
      {"Command+A", hk("KeyA", false, false, true, false)},
      {"Win+A", hk("KeyA", false, false, true, false)},
      {"Super+Meta+Alt+Control+Shift+0", hk("Digit0", true, true, true, true)},
      {"Alt+F1", hk("F1", true, false, false, false)},
      {"Alt+F12", hk("F12", true, false, false, false)},
      {"Shift+9", hk("Digit9", false, false, false, true)},
      {"ctrl+k", std::nullopt},
      {"K", std::nullopt},
      {"Ctrl+Enter", std::nullopt},
      {"Ctrl+F13", std::nullopt},
      {"Ctrl+F0", std::nullopt},
      {"Ctrl+F01", std::nullopt},
      {"Ctrl+Shift", std::nullopt},
      {"Ctrl + K", std::nullopt},
      {"+K", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Ctrl++K", std::nullopt},
      {"Ctrl+k", std::nullopt},
      {"ctrl+shift+m", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_shortcut(c.text), c.want) << c.text;
  EXPECT_EQ(FALLBACK_SHORTCUT, hk("KeyN", false, true, false, true));
}

// Records what the press handler asks of the keyboard hold.
struct FakeHold : KeyboardHold {
  std::mutex mutex;
  Lines calls;
  bool hold(const std::string& label) override {
    std::lock_guard lock(mutex);
    calls.push_back("hold " + label);
    return true;
  }
  void ready(const std::string& label) override {
    std::lock_guard lock(mutex);
    calls.push_back("ready " + label);
  }
  void release() override {
    std::lock_guard lock(mutex);
    calls.push_back("release");
  }
  bool waits_for(const std::string&) const override { return false; }
  Lines seen() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

struct Shortcut : ::testing::Test {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  testing::FakeHotkeys hotkeys;
  testing::LogCapture log;

  void SetUp() override { app.platform().hotkeys = &hotkeys; }

  std::pair<bool, Json> update(const std::string& text) {
    std::promise<std::pair<bool, Json>> answered;
    auto resolver = std::make_shared<Resolver>([&](bool ok, const Json& v) {
      answered.set_value({ok, v});
    });
    EXPECT_TRUE(command_dispatcher(
        app, CommandCall{"update_shortcut", Payload{Json{{"shortcut", text}}}, nullptr, resolver}));
    return answered.get_future().get();
  }
};

TEST_F(Shortcut, StartupRegistration) {
  struct Case {
    const char* stored;
    const char* refuse;
    Lines calls;
    std::vector<std::pair<Stream, std::string>> lines;
  };
  const std::vector<Case> cases = {
      {"CommandOrControl+Shift+M",
       "",
       {"register KeyM"},
       {{Stream::out, "Registering shortcut from settings: CommandOrControl+Shift+M"},
        {Stream::out, "Global shortcut registered successfully: CommandOrControl+Shift+M"}}},
      {"Ctrl+K",
       "held by another program",
       {"register KeyK"},
       {{Stream::out, "Registering shortcut from settings: Ctrl+K"},
        {Stream::err, "Failed to register global shortcut 'Ctrl+K': held by another program"}}},
      {"ctrl+k",
       "",
       {"register KeyN"},
       {{Stream::out, "Registering shortcut from settings: ctrl+k"},
        {Stream::err, "Failed to parse shortcut string: ctrl+k"},
        {Stream::out, "Registered fallback global shortcut (Ctrl/Cmd+Shift+N)"}}},
      {"ctrl+k",
       "held",
       {"register KeyN"},
       {{Stream::out, "Registering shortcut from settings: ctrl+k"},
        {Stream::err, "Failed to parse shortcut string: ctrl+k"},
        {Stream::err, "Failed to register fallback global shortcut: held"}}},
  };
  for (const Case& c : cases) {
    hotkeys.calls.clear();
    hotkeys.refuse_register = c.refuse;
    state.shortcut.set(c.stored);
    log.clear();
    register_stored_shortcut(app);
    EXPECT_EQ(hotkeys.seen(), c.calls) << c.stored;
    EXPECT_EQ(log.entries(), c.lines) << c.stored;
    EXPECT_EQ(state.shortcut.get(), c.stored);
  }
}

TEST_F(Shortcut, OnlyPressesToggleThePrompt) {
  shortcut_handler(app, FALLBACK_SHORTCUT, HotkeyState::released);
  EXPECT_TRUE(log.lines().empty());

  shortcut_handler(app, FALLBACK_SHORTCUT, HotkeyState::pressed);
  EXPECT_EQ(log.lines().front(), "Shortcut detected! Toggling quick add prompt...");
  runtime.settle();
  ASSERT_NE(shell.test_window("quick-add"), nullptr);
  EXPECT_FALSE(shell.test_window("quick-add")->visible());
}

TEST_F(Shortcut, APressThatOpensThePromptHoldsTheKeyboardAndEveryOtherEndsIt) {
  FakeHold hold;
  app.platform().keyboard_hold = &hold;
  // No window: the press opens the prompt.
  shortcut_handler(app, FALLBACK_SHORTCUT, HotkeyState::pressed);
  EXPECT_EQ(hold.seen(), (Lines{"hold quick-add"}));
  runtime.settle();
  ASSERT_NE(shell.test_window("quick-add"), nullptr);
  // A visible prompt: the press closes it.
  shell.test_window("quick-add")->show();
  shortcut_handler(app, FALLBACK_SHORTCUT, HotkeyState::pressed);
  EXPECT_EQ(hold.seen(), (Lines{"hold quick-add", "release"}));
  runtime.settle();
  shell.drain();
  ASSERT_EQ(shell.get_window("quick-add"), nullptr);
  // A window that cannot be built: the hold ends at once.
  {
    std::lock_guard lock(hold.mutex);
    hold.calls.clear();
  }
  WindowRecipe hidden;
  hidden.label = "quick-add";
  hidden.visible = false;
  ASSERT_TRUE(shell.build_window(hidden).ok());
  shell.test_window("quick-add")->fail("destroy", "stuck");
  shortcut_handler(app, FALLBACK_SHORTCUT, HotkeyState::pressed);
  runtime.settle();
  EXPECT_EQ(hold.seen(), (Lines{"hold quick-add", "release"}));
  app.platform().keyboard_hold = nullptr;
}

TEST_F(Shortcut, AFailedToggleGoesToStandardError) {
  // A hidden window that cannot be destroyed keeps the label taken.
  WindowRecipe hidden;
  hidden.label = "quick-add";
  hidden.visible = false;
  ASSERT_TRUE(shell.build_window(hidden).ok());
  shell.test_window("quick-add")->fail("destroy", "stuck");
  shortcut_toggle_task(app);
  EXPECT_EQ(log.lines(Stream::err), (Lines{"Error toggling quick add prompt from shortcut: Failed "
                                           "to create prompt window: a window with the "
                                           "label `quick-add` already exists"}));
}

TEST_F(Shortcut, UpdateReplacesTheRegisteredShortcut) {
  EXPECT_EQ(update("Alt+Space"), (std::pair<bool, Json>(true, nullptr)));
  EXPECT_EQ(hotkeys.seen(), (Lines{"unregister", "register Space"}));
  EXPECT_EQ(state.shortcut.get(), "Alt+Space");
  EXPECT_EQ(log.lines(),
            (Lines{"Updating shortcut to: Alt+Space", "Successfully unregistered all shortcuts",
                   "Successfully registered new shortcut: Alt+Space"}));

  // The same text again: unregistered and registered anew.
  EXPECT_TRUE(update("Alt+Space").first);
  EXPECT_EQ(hotkeys.seen(),
            (Lines{"unregister", "register Space", "unregister", "register Space"}));
}

TEST_F(Shortcut, AnUpdateTheSystemKeepsOtherKeysForNamesTheKeysThatWork) {
  hotkeys.other_keys = "Ctrl+Shift+M";
  EXPECT_EQ(update("Alt+Space"), (std::pair<bool, Json>(true, Json{{"keptKeys", "Ctrl+Shift+M"}})));
  // The user's choice is stored all the same.
  EXPECT_EQ(state.shortcut.get(), "Alt+Space");
}

TEST_F(Shortcut, FailedUpdatesLeaveNoShortcutAndTheOldText) {
  hotkeys.refuse_unregister = "not now";
  auto parsed = update("Ctrl+Enter");
  EXPECT_EQ(parsed, (std::pair<bool, Json>(false, "Failed to parse shortcut string: Ctrl+Enter")));
  EXPECT_EQ(hotkeys.seen(), (Lines{"unregister"}));
  EXPECT_EQ(log.lines(Stream::err), (Lines{"Error unregistering shortcuts: not now",
                                           "Failed to parse shortcut string: Ctrl+Enter"}));

  hotkeys.refuse_register = "held by another program";
  auto refused = update("Ctrl+K");
  EXPECT_EQ(refused,
            (std::pair<bool, Json>(false, "Failed to register shortcut: held by another program")));
  EXPECT_EQ(state.shortcut.get(), "CommandOrControl+Shift+M");
  EXPECT_EQ(log.lines(Stream::err).back(), "Failed to register shortcut: held by another program");
}

}  // namespace
}  // namespace tallyjot
