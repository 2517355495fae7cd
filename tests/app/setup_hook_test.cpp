#include "app/setup_hook.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/hotkeys.hpp"
#include "desktop/settings_window.hpp"
#include "desktop/tray_menu.hpp"
#include "settings/settings_fixture.hpp"
#include "support/fakes.hpp"

namespace tallyjot::testing {
namespace {

SettingsSave settings(const std::string& key, const std::string& database,
                      std::optional<std::string> shortcut,
                      std::optional<std::vector<std::string>> selected,
                      std::optional<std::string> language) {
  SettingsSave s;
  s.api_key = key;
  s.database_id = database;
  s.shortcut = std::move(shortcut);
  if (!key.empty()) s.prompt_mode = "minimal";
  s.selected_properties = std::move(selected);
  s.language = std::move(language);
  return s;
}

struct SetupHook : SettingsTest {
  FakeHotkeys hotkeys;
  FakeTrayHost trays;

  void SetUp() override {
    SettingsTest::SetUp();
    wire();
  }
  void TearDown() override {
    tray_init_guard() = false;
    SettingsTest::TearDown();
  }
  void wire() {
    app().platform().hotkeys = &hotkeys;
    app().platform().tray_host = &trays;
    tray_init_guard() = false;
  }
  // Stores settings as an earlier run would have, then starts afresh.
  void saved(SettingsSave values) {
    ASSERT_TRUE(save_settings_to_store(app(), values).ok());
    restart();
    wire();
    take_lines();
  }
  std::shared_ptr<TestWindow> hidden_main() {
    WindowRecipe r = settings_window_recipe();
    r.visible = false;
    r.decorations = true;
    run->shell.build_window(r);
    return run->shell.test_window("main");
  }
  std::size_t index_of(const std::string& text) {
    auto all = texts();
    return static_cast<std::size_t>(std::find(all.begin(), all.end(), text) - all.begin());
  }
};

TEST_F(SetupHook, FirstStartWithoutSettings) {
  auto main = hidden_main();
  ASSERT_TRUE(setup_hook(app()).ok());
  EXPECT_FALSE(main->decorations());
  EXPECT_FALSE(state().setup_completed.get());
  EXPECT_FALSE(main->visible());  // left to its page
  auto ops = run->shell.events();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "main:hide"), 0);
  ASSERT_EQ(hotkeys.registered.size(), 1u);
  EXPECT_EQ(hotkeys.registered[0], (Hotkey{.control = true, .shift = true, .key = "KeyM"}));
  EXPECT_TRUE(hotkeys.installed);
  ASSERT_EQ(trays.builds, 1);

  // In this order: decision, tray, mode, shortcut.
  std::vector<std::string> order = {
      "❌ Incomplete settings found",
      "🔍 Final setup status: false",
      "Creating tray with translation support...",
      "Setup not completed yet. Opening settings window...",
      "Registering shortcut from settings: CommandOrControl+Shift+M",
      "Global shortcut registered successfully: CommandOrControl+Shift+M"};
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_LT(index_of(order[i - 1]), index_of(order[i])) << order[i];
  }
  EXPECT_LT(index_of(order.back()), texts().size());
}

TEST_F(SetupHook, FirstRunBuildsAMissingSettingsWindow) {
  ASSERT_TRUE(setup_hook(app()).ok());
  auto main = run->shell.test_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->recipe().url, "/");
  EXPECT_EQ(main->recipe().width, 620);
}

TEST_F(SetupHook, CompleteSettingsRunInTheBackground) {
  saved(settings("secret_abc", "db1", "Alt+K", std::vector<std::string>{"Name"}, std::nullopt));
  auto main = hidden_main();
  main->show();
  ASSERT_TRUE(setup_hook(app()).ok());
  EXPECT_TRUE(state().setup_completed.get());
  EXPECT_FALSE(main->visible());
  EXPECT_TRUE(has_line("✅ Complete settings found - marking setup as completed"));
  EXPECT_TRUE(has_line("🔍 Final setup status: true"));
  EXPECT_TRUE(has_line("App is ready. Use the global shortcut to open quick add prompt."));
  EXPECT_EQ(hotkeys.registered.at(0), (Hotkey{.alt = true, .key = "KeyK"}));
}

TEST_F(SetupHook, AStoredKeyThatCannotBeOpenedNowStillRunsInTheBackground) {
  saved(settings("secret_abc", "db1", "Alt+K", std::vector<std::string>{"Name"}, std::nullopt));
  protector.locked = true;
  auto main = hidden_main();
  ASSERT_TRUE(setup_hook(app()).ok());
  EXPECT_EQ(state().notion_api_key.get(), "");
  EXPECT_TRUE(state().setup_completed.get());
  EXPECT_FALSE(main->visible());
  EXPECT_TRUE(has_line("🔍 Final setup status: true"));
  EXPECT_TRUE(has_line("App is ready. Use the global shortcut to open quick add prompt."));
}

TEST_F(SetupHook, NoSelectedPropertyMeansFirstRun) {
  saved(settings("secret_abc", "db1", "Alt+K", std::vector<std::string>{}, std::nullopt));
  ASSERT_TRUE(setup_hook(app()).ok());
  EXPECT_FALSE(state().setup_completed.get());
  EXPECT_TRUE(has_line("Setup not completed yet. Opening settings window..."));
}

TEST_F(SetupHook, TheTrayFollowsTheSavedLanguage) {
  saved(settings("", "", std::nullopt, std::nullopt, "de"));
  ASSERT_TRUE(setup_hook(app()).ok());
  ASSERT_EQ(trays.builds, 1);
  EXPECT_EQ(trays.tray->menu[0].label, "tallyjot öffnen");

  // A second hook in the same process does not build a second tray.
  ASSERT_TRUE(setup_hook(app()).ok());
  EXPECT_EQ(trays.builds, 1);
  EXPECT_TRUE(has_line("Tray creation skipped (already initialized)"));
}

TEST_F(SetupHook, AStoredTextThatDoesNotParseFallsBack) {
  saved(settings("", "", "ctrl+k", std::nullopt, std::nullopt));
  ASSERT_TRUE(setup_hook(app()).ok());
  EXPECT_EQ(hotkeys.registered.at(0), (Hotkey{.control = true, .shift = true, .key = "KeyN"}));
  EXPECT_EQ(state().shortcut.get(), "ctrl+k");
  EXPECT_TRUE(has_line("Registered fallback global shortcut (Ctrl/Cmd+Shift+N)"));
}

TEST_F(SetupHook, OnlyAMissingShortcutHandlerStopsTheStart) {
  hotkeys.refuse_install = "no X display";
  auto failed = setup_hook(app());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no X display");
  EXPECT_TRUE(hotkeys.registered.empty());
}

}  // namespace
}  // namespace tallyjot::testing
