#include "settings/reset.hpp"

#include <gtest/gtest.h>

#include "settings/settings_commands.hpp"
#include "settings/snapshot.hpp"
#include "settings_fixture.hpp"

namespace tallyjot {
namespace {

using testing::Line;
namespace fs = std::filesystem;

struct Reset : testing::SettingsTest {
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
  reset_settings(app());

  EXPECT_FALSE(fs::exists(file(kSettingsFile)));
  EXPECT_FALSE(fs::exists(file(kFallbackFile)));
  Json snapshot = settings_snapshot(state());
  EXPECT_EQ(snapshot, Json::parse(R"({"has_seen_tutorial": false, "language": "de", "notion_api_key": "",
    "notion_database_id": "", "notion_database_title": "", "prompt_mode": "default", "selected_properties": [],
    "setup_completed": false, "shortcut": "CommandOrControl+Shift+M"})"));
  EXPECT_FALSE(state().schema_cache.get().has_value());
  EXPECT_EQ(state().schema_cache_time.get(), 0u);
  EXPECT_EQ(state().schema_cache_settings_key.get(), "");
  EXPECT_TRUE(state().quick_add_always_on_top.get());
  EXPECT_EQ(take_lines(), (std::vector<Line>{{Stream::out, "Schema cache cleared"}}));
  EXPECT_EQ(run->shell.events(),
            (std::vector<std::string>{"main:build", "*:emit settings-reset", "main:show", "main:focus"}));

  // The store keeps only the language for the next save.
  SettingsSave next;
  next.api_key = "secret_new";
  next.database_id = "db2";
  ASSERT_TRUE(save_settings_to_store(app(), next));
  Json saved = stored();
  std::vector<std::string> keys;
  for (auto& [key, value] : saved.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"language", "notion_api_key", "notion_database_id", "setup_completed"}));
  EXPECT_EQ(saved["language"], "de");
}

TEST_F(Reset, SaveSettingsAfterResetBringsNothingOldBack) {
  fill_everything();
  reset_settings(app());
  ASSERT_TRUE(save_settings(app(), "secret_new", "db2", "New"));
  ASSERT_TRUE(wait_for_line("Settings validation successful - values match what was saved"));
  EXPECT_EQ(state().shortcut.get(), kDefaultShortcut);
  EXPECT_EQ(state().prompt_mode.get(), "default");
  EXPECT_TRUE(state().selected_properties.get().empty());
  EXPECT_FALSE(state().has_seen_tutorial.get());
  EXPECT_FALSE(stored().contains("shortcut"));
}

TEST_F(Reset, WithoutFilesOrWindowItBuildsMainQuietly) {
  reset_settings(app());
  for (const auto& l : take_lines()) EXPECT_EQ(l.stream, Stream::out) << l;
  auto events = run->shell.events();
  EXPECT_EQ(events, (std::vector<std::string>{"*:emit settings-reset", "main:build"}));
  auto main = run->shell.test_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->recipe().url, "/");
}

TEST_F(Reset, FailedDeletionsAreReportedAndTheResetGoesOn) {
  fs::create_directories(file(kSettingsFile) / "x");
  fs::create_directories(file(kFallbackFile) / "x");
  state().notion_api_key.set("k");
  reset_settings(app());
  auto got = take_lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].stream, Stream::err);
  EXPECT_EQ(got[1].text.rfind("Failed to delete settings file: ", 0), 0u);
  EXPECT_EQ(got[2].text.rfind("Failed to delete fallback settings file: ", 0), 0u);
  EXPECT_EQ(state().notion_api_key.get(), "");
  EXPECT_NE(run->shell.get_window("main"), nullptr);
}

TEST_F(Reset, UnresolvableFolderSkipsTheDeletionsSilently) {
  SettingsStore none([]() -> Result<fs::path> { return Error{"no home"}; }, run->runtime);
  app().platform().settings_store = &none;
  state().notion_api_key.set("k");
  reset_settings(app());
  EXPECT_EQ(take_lines(), (std::vector<Line>{{Stream::out, "Schema cache cleared"}}));
  EXPECT_EQ(state().notion_api_key.get(), "");
}

}  // namespace
}  // namespace tallyjot
