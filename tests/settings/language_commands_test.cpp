#include <gtest/gtest.h>

#include "core/locale.hpp"
#include "desktop/tray_menu.hpp"
#include "settings/language.hpp"
#include "settings_fixture.hpp"

namespace tallyjot {
namespace {

using testing::Line;

struct CountingTray : Tray {
  int rebuilds = 0;
  std::vector<MenuItem> menu;
  Status set_menu(const std::vector<MenuItem>& items) override {
    ++rebuilds;
    menu = items;
    return {};
  }
};

struct LanguageCommands : testing::SettingsTest {
  std::shared_ptr<CountingTray> tray = std::make_shared<CountingTray>();
  void SetUp() override {
    SettingsTest::SetUp();
    app().platform().tray.set(tray);
  }
};

TEST_F(LanguageCommands, InvalidValuesAreRefusedBeforeAnyChange) {
  state().language.set("en");
  for (const char* language : {"DE", "de-DE", "", "fr", " de"}) {
    auto s = save_language_setting(app(), language);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "Invalid language specified. Only 'en' and 'de' are supported.");
  }
  for (const char* mode : {"Minimal", "DEFAULT", "", "compact"}) {
    auto s = save_prompt_mode_setting(app(), mode);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "Invalid prompt mode specified.");
  }
  EXPECT_EQ(state().language.get(), "en");
  EXPECT_EQ(state().prompt_mode.get(), "default");
  EXPECT_FALSE(std::filesystem::exists(config));
  EXPECT_EQ(tray->rebuilds, 0);
}

TEST_F(LanguageCommands, LanguageIsSavedWithEverySettingAndRebuildsTheTrayOnChange) {
  state().notion_api_key.set("secret_k");
  state().notion_database_id.set("db1");
  state().selected_properties.set({"Name"});
  state().has_seen_tutorial.set(true);
  ASSERT_TRUE(save_language_setting(app(), "de"));
  EXPECT_EQ(texts()[0], "Saving language setting: de");
  Json saved = stored();
  for (const char* key : {"notion_api_key", "notion_database_id", "notion_database_title", "shortcut", "prompt_mode",
                          "selected_properties", "has_seen_tutorial", "language", "setup_completed"}) {
    EXPECT_TRUE(saved.contains(key)) << key;
  }
  EXPECT_EQ(saved["language"], "de");
  EXPECT_EQ(tray->rebuilds, 1);
  EXPECT_EQ(tray->menu[1].label, "Einstellungen");

  ASSERT_TRUE(save_language_setting(app(), "de"));
  EXPECT_EQ(tray->rebuilds, 1);

  app().platform().tray.set(nullptr);
  take_lines();
  ASSERT_TRUE(save_language_setting(app(), "en"));
  auto got = take_lines();
  EXPECT_EQ(got.back(), (Line{Stream::err, "Error updating tray menu after language change: Tray icon not found "
                                             "in static ref for update."}));
}

TEST_F(LanguageCommands, FailedSaveKeepsTheNewLanguageAndSkipsTheTray) {
  std::filesystem::create_directories(file(kSettingsFile) / "x");
  std::filesystem::create_directories(file(kFallbackFile) / "x");
  auto s = save_language_setting(app(), "de");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(state().language.get(), "de");
  EXPECT_EQ(tray->rebuilds, 0);
}

TEST_F(LanguageCommands, PromptModeSaveAndToggle) {
  ASSERT_TRUE(save_prompt_mode_setting(app(), "minimal"));
  EXPECT_EQ(texts()[0], "Saving prompt_mode setting: minimal");
  EXPECT_EQ(stored()["prompt_mode"], "minimal");
  EXPECT_FALSE(stored().contains("selected_properties"));

  struct Case {
    std::string before;
    std::string after;
  };
  for (const Case& c : std::vector<Case>{{"minimal", "default"}, {"default", "minimal"}, {"compact", "minimal"},
                                         {"Minimal", "minimal"}}) {
    state().prompt_mode.set(c.before);
    take_lines();
    ASSERT_TRUE(toggle_prompt_mode(app()));
    auto got = texts();
    EXPECT_EQ(got.front(), "Toggle prompt mode command started");
    EXPECT_EQ(got[1], "Toggling mode from " + c.before + " to " + c.after);
    EXPECT_EQ(got.back(), "Toggle prompt mode command completed");
    EXPECT_EQ(state().prompt_mode.get(), c.after);
    EXPECT_EQ(stored()["prompt_mode"], c.after);
  }
  // No window is touched by either command.
  EXPECT_TRUE(run->shell.events().empty());
}

}  // namespace
}  // namespace tallyjot
