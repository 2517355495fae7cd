#include "settings/settings_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "settings/stored_key.hpp"
#include "settings_fixture.hpp"
#include "support/page_call.hpp"

namespace tallyjot {
namespace {

using testing::kValidation;
using testing::Line;
namespace fs = std::filesystem;

struct SettingsCommands : testing::SettingsTest {
  std::pair<bool, Json> call(const std::string& name, Json args = Json::object()) {
    return testing::page_call(app(), name, std::move(args));
  }
  std::string stored_key() {
    return plain_key_form(app(), stored()["notion_api_key"].get<std::string>());
  }
  void break_both_files() {
    fs::create_directories(file(kSettingsFile) / "x");
    fs::create_directories(file(kFallbackFile) / "x");
  }
};

TEST_F(SettingsCommands, SaveSettingsStoresAndValidates) {
  state().schema_cache.set(Json::object());
  auto [ok, value] =
      call("save_settings",
           {{"apiKey", "secret_k1"}, {"databaseId", "db1"}, {"databaseTitle", "Tasks"}});
  ASSERT_TRUE(ok) << value;
  EXPECT_EQ(value, Json(nullptr));
  auto got = texts();
  EXPECT_EQ(got[0], "Saving settings: api_key_length=9, database_id=db1, database_title=Tasks");
  EXPECT_EQ(got[1], "Schema cache cleared");
  EXPECT_EQ(got[2], "In-memory state updated, setup_completed=true");
  EXPECT_EQ(got.back(), "Settings successfully saved to store on attempt 1");
  EXPECT_FALSE(state().schema_cache.get().has_value());
  // No property selected yet: the save marks setup incomplete, in memory and on disk.
  EXPECT_FALSE(state().setup_completed.get());
  EXPECT_EQ(stored()["setup_completed"], false);
  EXPECT_EQ(stored_key(), "secret_k1");

  pass(kValidation);
  ASSERT_TRUE(has_line("Settings validation successful - values match what was saved"));
  EXPECT_FALSE(state().setup_completed.get());

  // Without a title the earlier one stays, in memory and in the store.
  ASSERT_TRUE(call("save_settings",
                   {{"apiKey", "secret_k2"}, {"databaseId", "db2"}, {"databaseTitle", nullptr}})
                  .first);
  EXPECT_EQ(state().notion_database_title.get(), "Tasks");
  EXPECT_EQ(stored()["notion_database_title"], "Tasks");
  EXPECT_TRUE(has_line("Saving settings: api_key_length=9, database_id=db2, database_title="));
}

// The chosen data source is stored beside the database; choosing a database
// without one empties it, and a file from before it existed loads without it.
TEST_F(SettingsCommands, TheDataSourceIsStoredBesideTheDatabaseAndOlderFilesLoadWithoutIt) {
  ASSERT_TRUE(call("save_settings", {{"apiKey", "secret_k1"},
                                     {"databaseId", "db1"},
                                     {"databaseTitle", "Tasks — Bugs"},
                                     {"dataSourceId", "src-2"}})
                  .first);
  EXPECT_EQ(stored()["notion_data_source_id"], "src-2");
  EXPECT_EQ(state().notion_data_source_id.get(), "src-2");
  restart();
  load_settings_from_store(app());
  EXPECT_EQ(state().notion_data_source_id.get(), "src-2");
  EXPECT_TRUE(has_line("Loaded data source ID from store: src-2"));
  EXPECT_EQ(call("load_settings").second["notion_data_source_id"], "src-2");

  ASSERT_TRUE(call("save_settings", {{"apiKey", "secret_k1"}, {"databaseId", "db2"}}).first);
  EXPECT_EQ(stored()["notion_data_source_id"], "");

  Json older = stored();
  older.erase("notion_data_source_id");
  fs::remove(file(kSettingsFile));
  {
    std::ofstream out(file(kSettingsFile));
    out << older.dump(2);
  }
  restart();
  load_settings_from_store(app());
  EXPECT_EQ(state().notion_data_source_id.get(), "");
  EXPECT_FALSE(has_line("Loaded data source ID from store: "));
  EXPECT_EQ(state().notion_database_id.get(), "db2");
}

TEST_F(SettingsCommands, EmptyKeyKeepsTheStoredOneAndTheValidationSaysSo) {
  ASSERT_TRUE(save_settings(app(), "secret_long_key", "db1", std::nullopt, {}));
  pass(kValidation);
  ASSERT_TRUE(has_line("Settings validation successful - values match what was saved"));
  take_lines();
  ASSERT_TRUE(save_settings(app(), "", "db1", std::nullopt, {}));
  EXPECT_FALSE(state().setup_completed.get());
  EXPECT_EQ(stored_key(), "secret_long_key");
  // The validation's last line; the ones before it are in by then.
  pass(kValidation);
  EXPECT_TRUE(has_line("Expected database_id=db1, got db1"));
  EXPECT_TRUE(has_line("Settings validation failed - values don't match what was saved!"));
  EXPECT_TRUE(has_line("Expected api_key_length=0, got 15"));
  EXPECT_EQ(state().notion_api_key.get(), "secret_long_key");
}

TEST_F(SettingsCommands, TheValidationReloadsBetweenCommandsAndUndoesNoLaterSave) {
  ASSERT_TRUE(call("save_settings", {{"apiKey", "secret_k1"}, {"databaseId", "db1"}}).first);
  // Due, it waits for the event loop: a reload beside the next command could
  // read the file before that command's save and bring the old value back.
  run->clock.advance(kValidation);
  run->runtime.settle();
  EXPECT_FALSE(has_line("Loading settings from store..."));
  ASSERT_TRUE(call("save_prompt_mode_setting", {{"promptMode", "minimal"}}).first);
  run->shell.drain();
  EXPECT_TRUE(has_line("Settings validation successful - values match what was saved"));
  EXPECT_EQ(state().prompt_mode.get(), "minimal");
  EXPECT_EQ(stored()["prompt_mode"], "minimal");
}

TEST_F(SettingsCommands, ThreeFailedAttemptsGiveOneError) {
  break_both_files();
  auto [ok, value] = call("save_settings", {{"apiKey", "k"}, {"databaseId", "d"}});
  EXPECT_FALSE(ok);
  EXPECT_EQ(value, "Failed to save settings after multiple attempts");
  std::vector<std::string> attempts;
  for (const auto& l : texts()) {
    if (l.rfind("Failed to save settings on attempt ", 0) == 0) attempts.push_back(l.substr(0, 36));
  }
  EXPECT_EQ(attempts, (std::vector<std::string>{"Failed to save settings on attempt 1",
                                                "Failed to save settings on attempt 2",
                                                "Failed to save settings on attempt 3"}));
  EXPECT_EQ(state().notion_api_key.get(), "k");
  // No validation follows a failed save.
  pass(std::chrono::hours(1));
  EXPECT_FALSE(has_line("Loading settings from store..."));
}

TEST_F(SettingsCommands, SingleSettingCommandsStoreTheirValueWithTheCurrentOnes) {
  state().notion_api_key.set("secret_k");
  state().notion_database_id.set("db1");
  state().notion_database_title.set("");
  state().prompt_mode.set("minimal");

  ASSERT_TRUE(call("set_tutorial_seen").first);
  EXPECT_TRUE(state().has_seen_tutorial.get());
  EXPECT_EQ(texts()[0], "Marking tutorial as seen");
  Json saved = stored();
  EXPECT_EQ(saved["has_seen_tutorial"], true);
  EXPECT_EQ(saved["notion_database_title"], "");
  EXPECT_EQ(saved["prompt_mode"], "minimal");
  EXPECT_EQ(saved["shortcut"], kDefaultShortcut);
  EXPECT_FALSE(saved.contains("selected_properties"));

  take_lines();
  ASSERT_TRUE(call("save_selected_properties", {{"properties", {"Name", "Name", "Due"}}}).first);
  EXPECT_EQ(texts()[0], "Saving selected properties: [\"Name\", \"Name\", \"Due\"]");
  EXPECT_EQ(texts()[1], "Schema cache cleared");
  EXPECT_EQ(stored()["selected_properties"], Json({"Name", "Name", "Due"}));

  take_lines();
  ASSERT_TRUE(call("save_shortcut_config", {{"shortcut", "Not+A+Shortcut"}}).first);
  EXPECT_EQ(
      texts()[0],
      "Saving settings to store: database_id=db1, title=, shortcut=Not+A+Shortcut, language=none");
  EXPECT_EQ(state().shortcut.get(), "Not+A+Shortcut");
  EXPECT_EQ(stored()["shortcut"], "Not+A+Shortcut");

  // An empty selection is stored, and the next start marks setup incomplete.
  ASSERT_TRUE(call("save_selected_properties", {{"properties", Json::array()}}).first);
  restart();
  load_settings_from_store(app());
  EXPECT_EQ(state().selected_properties.get(), std::vector<std::string>{});
  EXPECT_FALSE(state().setup_completed.get());
}

TEST_F(SettingsCommands, WizardRunCompletesSetupWithItsLastStep) {
  ASSERT_TRUE(save_settings(app(), "secret_k", "db1", "Tasks", {}));
  pass(kValidation);
  ASSERT_TRUE(has_line("Settings validation successful - values match what was saved"));
  EXPECT_FALSE(call("is_setup_completed").second.get<bool>());
  ASSERT_TRUE(save_selected_properties(app(), {"Name"}, {}));
  EXPECT_TRUE(call("is_setup_completed").second.get<bool>());
  restart();
  load_settings_from_store(app());
  EXPECT_TRUE(call("is_setup_completed").second.get<bool>());
  // The flag alone, or the values alone, are not enough.
  state().setup_completed.set(false);
  EXPECT_FALSE(is_setup_completed(app()));
  state().setup_completed.set(true);
  state().prompt_mode.set("");
  EXPECT_FALSE(is_setup_completed(app()));
}

// Every saving command holds fields while it saves; a failing store sends
// the save down the fallback path, which reads the rest. None may wait on a
// field it holds itself.
TEST_F(SettingsCommands, TheFlagOnDiskIsTheStateAfterEverySave) {
  struct Step {
    const char* command;
    Json args;
    bool complete;
  };
  const std::vector<Step> steps = {
      // The wizard.
      {"save_settings", {{"apiKey", "secret_k"}, {"databaseId", "db1"}}, false},
      {"save_selected_properties", {{"properties", {"Name"}}}, true},
      {"set_tutorial_seen", Json::object(), true},
      // Later changes.
      {"save_shortcut_config", {{"shortcut", "Alt+J"}}, true},
      {"save_prompt_mode_setting", {{"promptMode", "minimal"}}, true},
      {"toggle_prompt_mode", Json::object(), true},
      {"save_language_setting", {{"language", "de"}}, true},
      {"save_settings_to_store", {{"apiKey", ""}, {"databaseId", ""}}, true},
      {"save_settings", {{"apiKey", "secret_k"}, {"databaseId", "db2"}}, true},
      {"save_selected_properties", {{"properties", Json::array()}}, false},
      {"save_selected_properties", {{"properties", {"Name"}}}, true},
      {"save_shortcut_config", {{"shortcut", ""}}, false},
      {"save_shortcut_config", {{"shortcut", "Alt+K"}}, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.command) + " " + step.args.dump());
    auto [ok, value] = call(step.command, step.args);
    ASSERT_TRUE(ok) << value;
    pass(kValidation);
    EXPECT_EQ(stored()["setup_completed"], step.complete);
    EXPECT_EQ(state().setup_completed.get(), step.complete);
    // A new start over the same file decides the same.
    testing::ProgramRun next(config, protector);
    load_settings_from_store(next.app);
    EXPECT_EQ(next.state.setup_completed.get(), step.complete);
  }
}

TEST_F(SettingsCommands, FailedSavesReturnTheSavesTextWithoutDeadlock) {
  break_both_files();
  struct Case {
    const char* name;
    Json args;
  };
  for (const Case& c :
       std::vector<Case>{{"set_tutorial_seen", Json::object()},
                         {"save_selected_properties", {{"properties", {"A"}}}},
                         {"save_shortcut_config", {{"shortcut", "Alt+J"}}},
                         {"save_language_setting", {{"language", "de"}}},
                         {"save_prompt_mode_setting", {{"promptMode", "minimal"}}},
                         {"toggle_prompt_mode", Json::object()},
                         {"save_settings_to_store", {{"apiKey", "k"}, {"databaseId", "d"}}}}) {
    auto [ok, value] = call(c.name, c.args);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(value.get<std::string>().rfind("Failed to save settings to disk: ", 0), 0u)
        << c.name << value;
  }
  // The in-memory changes stand.
  EXPECT_TRUE(state().has_seen_tutorial.get());
  EXPECT_EQ(state().selected_properties.get(), std::vector<std::string>{"A"});
  EXPECT_EQ(state().shortcut.get(), "Alt+J");
  EXPECT_EQ(state().language.get(), "de");
  EXPECT_EQ(state().prompt_mode.get(), "default");
}

TEST_F(SettingsCommands, SaveToStoreAndLoadFromStoreAsCommands) {
  auto [ok, value] = call("save_settings_to_store", {{"apiKey", "secret_k"},
                                                     {"databaseId", "db1"},
                                                     {"selectedProperties", {"Name"}},
                                                     {"hasSeenTutorial", nullptr},
                                                     {"language", "en"}});
  ASSERT_TRUE(ok) << value;
  EXPECT_EQ(texts()[0],
            "Saving settings to store: database_id=db1, title=none, shortcut=none, language=en");
  EXPECT_TRUE(state().notion_api_key.get().empty());  // the save alone changes no field
  ASSERT_TRUE(call("load_settings_from_store").first);
  EXPECT_EQ(state().notion_api_key.get(), "secret_k");
  EXPECT_EQ(state().language.get(), "en");
  EXPECT_FALSE(state().has_seen_tutorial.get());
}

TEST_F(SettingsCommands, AKeyEnteredWithBlanksAroundItIsStoredWithout) {
  // As a paste brings it: blanks, tabs, line breaks and no-break spaces.
  for (const char* entered : {" secret_pasted", "secret_pasted\n", "\t secret_pasted \r\n",
                              "\u00a0secret_pasted\u3000"}) {
    ASSERT_TRUE(call("save_settings", {{"apiKey", entered}, {"databaseId", "db1"}}).first);
    EXPECT_EQ(state().notion_api_key.get(), "secret_pasted") << entered;
    EXPECT_EQ(stored_key(), "secret_pasted") << entered;
    ASSERT_TRUE(call("save_settings_to_store",
                     {{"apiKey", std::string(entered) + " "}, {"databaseId", "db1"}})
                    .first);
    EXPECT_EQ(stored_key(), "secret_pasted") << entered;
  }
  // Blanks within a key, and letters that only look like blanks, are kept.
  EXPECT_EQ(entered_key(" a b\u200b "), "a b\u200b");
  EXPECT_EQ(entered_key(" \n\t "), "");
  EXPECT_EQ(entered_key("\xc3\xa0key\xc3\xa0"),
            "\xc3\xa0key\xc3\xa0");  // "à", whose last byte is that of U+00A0

  // A key stored with a blank by an earlier version is used without it.
  ASSERT_TRUE(save_settings_to_store(app(), [] {
    SettingsSave s;
    s.api_key = "secret_old ";
    s.database_id = "db1";
    return s;
  }()));
  restart();
  load_settings_from_store(app());
  EXPECT_EQ(state().notion_api_key.get(), "secret_old");
}

TEST_F(SettingsCommands, AStoredKeyThatCannotBeOpenedNowStillCompletesTheSetup) {
  ASSERT_TRUE(save_settings(app(), "secret_locked", "db1", "Tasks", {}));
  pass(kValidation);
  ASSERT_TRUE(has_line("Settings validation successful - values match what was saved"));
  ASSERT_TRUE(save_selected_properties(app(), {"Name"}, {}));
  protector.locked = true;
  restart();
  load_settings_from_store(app());
  EXPECT_TRUE(has_line("  - API key: stored, cannot be opened now"));

  auto [ok, snapshot] = call("load_settings");
  ASSERT_TRUE(ok);
  EXPECT_EQ(snapshot["notion_api_key"], "");
  EXPECT_EQ(snapshot["notion_api_key_unavailable"], true);
  EXPECT_EQ(snapshot["setup_completed"], true);
  EXPECT_EQ(call("is_setup_completed").second, true);

  // A save without a key (the page has none to send) keeps the setup.
  ASSERT_TRUE(call("save_settings", {{"apiKey", ""}, {"databaseId", "db2"}}).first);
  EXPECT_TRUE(state().setup_completed.get());
  EXPECT_TRUE(stored()["setup_completed"].get<bool>());

  // Once the key opens, the pages have it and the mark goes.
  protector.locked = false;
  std::tie(ok, snapshot) = call("load_settings");
  EXPECT_EQ(snapshot["notion_api_key"], "secret_locked");
  EXPECT_FALSE(snapshot.contains("notion_api_key_unavailable"));
  EXPECT_EQ(call("is_setup_completed").second, true);

  // No key stored at all is still no setup.
  ASSERT_TRUE(call("reset_settings").first);
  std::tie(ok, snapshot) = call("load_settings");
  EXPECT_FALSE(snapshot.contains("notion_api_key_unavailable"));
  EXPECT_EQ(call("is_setup_completed").second, false);
}

}  // namespace
}  // namespace tallyjot
