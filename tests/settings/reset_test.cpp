#include "settings/reset.hpp"

#include <gtest/gtest.h>

#include "settings/settings_commands.hpp"
#include "settings/snapshot.hpp"
#include "settings_fixture.hpp"

namespace tallyjot {
namespace {

using testing::kValidation;
using testing::Line;
namespace fs = std::filesystem;

struct Reset : testing::SettingsTest {
  // Each reaction as an entry among the shell's events, and whether the
  // files were gone by then.
  bool files_gone_when_done = false;
  SettingsReactions reactions{
      .notion_settings_changing =
          [this](App&) { run->shell.record("react:notion_settings_changing"); },
      .reset_done =
          [this](App&) {
            run->shell.record("react:reset_done");
            files_gone_when_done =
                !fs::exists(file(kSettingsFile)) && !fs::exists(file(kFallbackFile));
          },
  };
  void fill_everything() {
    SettingsSave s;
    s.api_key = "secret_k";
    s.database_id = "db1";
    s.database_title = "Tasks";
    s.shortcut = "Alt+K";
    s.prompt_mode = "minimal";
    s.selected_properties = std::vector<std::string>{"Name"};
    s.has_seen_tutorial = true;
    s.language = "de";
    ASSERT_TRUE(save_settings_to_store(app(), s));
    load_settings_from_store(app());
    testing::spit(file(kFallbackFile), "{}");
    state().schema_cache.set(Json::object());
    state().schema_cache_time.set(5);
    state().schema_cache_settings_key.set("abc");
    state().quick_add_always_on_top.set(true);
  }
};

TEST_F(Reset, LeavesOnlyTheLanguageAndNoFiles) {
  fill_everything();
  WindowRecipe hidden;
  hidden.label = "main";
  hidden.visible = false;
  ASSERT_TRUE(run->shell.build_window(hidden).ok());
  take_lines();
  reset_settings(app(), reactions);

  EXPECT_FALSE(fs::exists(file(kSettingsFile)));
  EXPECT_FALSE(fs::exists(file(kFallbackFile)));
  Json snapshot = settings_snapshot(state());
  EXPECT_EQ(snapshot,
            Json::parse(R"({"has_seen_tutorial": false, "language": "de", "notion_api_key": "",
    "notion_data_source_id": "", "notion_database_id": "", "notion_database_title": "", "prompt_mode": "default", "selected_properties": [],
    "setup_completed": false, "shortcut": "CommandOrControl+Shift+M"})"));
  // What is not a setting stays; the cache is the reactions' to empty.
  EXPECT_TRUE(state().schema_cache.get().has_value());
  EXPECT_TRUE(state().quick_add_always_on_top.get());
  EXPECT_TRUE(take_lines().empty());
  EXPECT_EQ(run->shell.events(),
            (std::vector<std::string>{"main:build", "react:notion_settings_changing",
                                      "*:emit settings-reset", "react:reset_done"}));
  EXPECT_TRUE(files_gone_when_done);

  // The store keeps only the language for the next save.
  SettingsSave next;
  next.api_key = "secret_new";
  next.database_id = "db2";
  ASSERT_TRUE(save_settings_to_store(app(), next));
  Json saved = stored();
  std::vector<std::string> keys;
  for (auto& [key, value] : saved.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"language", "notion_api_key", "notion_database_id",
                                            "setup_completed"}));
  EXPECT_EQ(saved["language"], "de");
}

TEST_F(Reset, SaveSettingsAfterResetBringsNothingOldBack) {
  fill_everything();
  reset_settings(app(), reactions);
  ASSERT_TRUE(save_settings(app(), "secret_new", "db2", "New", {}));
  pass(kValidation);
  ASSERT_TRUE(has_line("Settings validation successful - values match what was saved"));
  EXPECT_EQ(state().shortcut.get(), kDefaultShortcut);
  EXPECT_EQ(state().prompt_mode.get(), "default");
  EXPECT_TRUE(state().selected_properties.get().empty());
  EXPECT_FALSE(state().has_seen_tutorial.get());
  EXPECT_FALSE(stored().contains("shortcut"));
}

TEST_F(Reset, WithoutFilesItGoesQuietly) {
  reset_settings(app(), reactions);
  EXPECT_TRUE(take_lines().empty());
  EXPECT_EQ(run->shell.events(),
            (std::vector<std::string>{"react:notion_settings_changing", "*:emit settings-reset",
                                      "react:reset_done"}));
}

TEST_F(Reset, FailedDeletionsAreReportedAndTheResetGoesOn) {
  fs::create_directories(file(kSettingsFile) / "x");
  fs::create_directories(file(kFallbackFile) / "x");
  state().notion_api_key.set("k");
  reset_settings(app(), reactions);
  auto got = take_lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].stream, Stream::err);
  EXPECT_EQ(got[0].text.rfind("Failed to delete settings file: ", 0), 0u);
  EXPECT_EQ(got[1].text.rfind("Failed to delete fallback settings file: ", 0), 0u);
  EXPECT_EQ(state().notion_api_key.get(), "");
  EXPECT_EQ(run->shell.events().back(), "react:reset_done");
}

TEST_F(Reset, UnresolvableFolderSkipsTheDeletionsSilently) {
  SettingsStore none([]() -> Result<fs::path> { return Error{"no home"}; }, run->runtime);
  app().platform().settings_store = &none;
  state().notion_api_key.set("k");
  reset_settings(app(), reactions);
  EXPECT_TRUE(take_lines().empty());
  EXPECT_EQ(state().notion_api_key.get(), "");
}

}  // namespace
}  // namespace tallyjot
