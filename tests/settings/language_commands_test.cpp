#include <gtest/gtest.h>

#include "settings/language.hpp"
#include "settings_fixture.hpp"

namespace tallyjot {
namespace {

struct LanguageCommands : testing::SettingsTest {
  int changes = 0;
  SettingsReactions reactions{.language_changed = [this](App&) { ++changes; }};
};

TEST_F(LanguageCommands, InvalidValuesAreRefusedBeforeAnyChange) {
  state().language.set("en");
  for (const char* language : {"DE", "de-DE", "", "fr", " de"}) {
    auto s = save_language_setting(app(), language, reactions);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "Invalid language specified. Only 'en' and 'de' are supported.");
  }
  EXPECT_EQ(state().language.get(), "en");
  EXPECT_FALSE(std::filesystem::exists(config));
  EXPECT_EQ(changes, 0);
}

TEST_F(LanguageCommands, LanguageIsSavedWithEverySettingAndAChangeIsReported) {
  state().notion_api_key.set("secret_k");
  state().notion_database_id.set("db1");
  state().selected_properties.set({"Name"});
  state().has_seen_tutorial.set(true);
  ASSERT_TRUE(save_language_setting(app(), "de", reactions));
  EXPECT_EQ(texts()[0], "Saving language setting: de");
  Json saved = stored();
  for (const char* key :
       {"notion_api_key", "notion_database_id", "notion_database_title", "shortcut", "prompt_mode",
        "selected_properties", "has_seen_tutorial", "language", "setup_completed"}) {
    EXPECT_TRUE(saved.contains(key)) << key;
  }
  EXPECT_EQ(saved["language"], "de");
  EXPECT_EQ(changes, 1);

  ASSERT_TRUE(save_language_setting(app(), "de", reactions));
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(save_language_setting(app(), "en", reactions));
  EXPECT_EQ(changes, 2);
}

TEST_F(LanguageCommands, FailedSaveKeepsTheNewLanguageAndReportsNoChange) {
  std::filesystem::create_directories(file(kSettingsFile) / "x");
  std::filesystem::create_directories(file(kFallbackFile) / "x");
  auto s = save_language_setting(app(), "de", reactions);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(state().language.get(), "de");
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace tallyjot
