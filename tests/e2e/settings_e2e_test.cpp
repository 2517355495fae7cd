// Settings survive a restart: the real program started twice. No Secret
// Service answers here, so the API key's master key lives in the data folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/e2e_session.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

namespace fs = std::filesystem;

// The key is distinctive so the test can search settings.json and both output streams for it and
// show that it was never written out in plain text.
constexpr const char* kKey = "ntn_e2e_secret_0123456789";

struct SettingsRestart : ProgramTest {
  // No session bus, so no Secret Service answers.
  std::map<std::string, std::string> no_bus() {
    // Nothing creates a socket at this path in the test home, so every session bus connection
    // fails and the program falls back to the master key file checked below.
    return {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()}};
  }
  // The command name is JSON-encoded so its quotes are escaped. The answer comes back as the JSON
  // the bridge resolves with: {"ok": value} on success, {"err": text} on refusal.
  static Json invoke(WebDriver& driver, const std::string& command, const Json& args) {
    return driver.call("window.__TALLYJOT__.invoke(" + Json(command).dump() + ", " + args.dump() +
                       ")");
  }
};

TEST_F(SettingsRestart, SettingsSavedThroughTheBridgeLoadAtTheNextStart) {
  {
    std::unique_ptr<WebDriver> driver;
    // The first run sits in its own block so its driver and program handle are released before the
    // second start.
    auto first = start_driven(driver, no_bus());
    ASSERT_TRUE(driver->switch_to_label("main"));
    EXPECT_EQ(invoke(*driver, "save_settings",
                     {{"apiKey", kKey}, {"databaseId", "db-e2e"}, {"databaseTitle", "Inbox"}}),
              Json({{"ok", nullptr}}));
    EXPECT_EQ(invoke(*driver, "save_selected_properties", {{"properties", {"Name", "Due"}}}),
              Json({{"ok", nullptr}}));
    EXPECT_EQ(invoke(*driver, "save_prompt_mode_setting", {{"promptMode", "minimal"}}),
              Json({{"ok", nullptr}}));
    // Only 'en' and 'de' pass validation, so 'FR' gets this err text instead of an ok.
    EXPECT_EQ(invoke(*driver, "save_language_setting", {{"language", "FR"}}),
              Json({{"err", "Invalid language specified. Only 'en' and 'de' are supported."}}));
    // The core reads its own settings back and logs this line, so by then the file inspected below
    // is complete.
    ASSERT_TRUE(
        first->wait_for_out("Settings validation successful - values match what was saved"));

    std::ifstream in(config_dir() / "settings.json");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.find(kKey), std::string::npos);
    ASSERT_FALSE(text.empty());
    // text.back() is reached only after the non-empty assertion, and the file must end without a
    // newline.
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(Json::parse(text)["selected_properties"], Json({"Name", "Due"}));
    struct stat key_file {};
    ASSERT_EQ(::stat((home / "data" / kIdentifier / "master.key").c_str(), &key_file), 0);
    // Masking with 0777 drops the file type bits, leaving only owner read and write.
    EXPECT_EQ(key_file.st_mode & 0777, 0600u);
    std::size_t notices = 0;
    for (const auto& line : first->err())
      notices += line.rfind("Secret Service unavailable", 0) == 0 ? 1 : 0;
    EXPECT_EQ(notices, 1u) << joined(first->err());
    for (const auto& line : first->out()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    for (const auto& line : first->err()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    // Closing the driven window ends the program, which must exit with 0 within 60 s.
    driver->command("DELETE", "/window");
    EXPECT_EQ(first->wait_exit(60000), 0);
  }

  std::unique_ptr<WebDriver> driver;
  auto second = start_driven(driver, no_bus());
  // Waits for the load summary, then looks up every expected line in one snapshot of stdout.
  ASSERT_TRUE(second->wait_for_out("Settings loaded from disk successfully"));
  const auto out = second->out();
  const std::vector<std::string> expected = {
      "Loaded API key from store (length: " + std::to_string(std::string(kKey).size()) + ")",
      std::string("Loaded database ID from store: db-e2e"),
      std::string("Loaded database title from store: Inbox"),
      std::string("Loaded selected properties from store: [\"Name\", \"Due\"]"),
      std::string("Loaded prompt_mode from store: minimal"),
      std::string("Loaded data source ID from store: "),
      std::string("Settings loaded from disk successfully: 8 values loaded"),
      std::string("✅ All required settings present - marking setup as completed")};
  for (const auto& line : expected) {
    // Each entry must equal a whole output line; the order of the lines is not checked.
    EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line << "\n" << joined(out);
  }
  ASSERT_TRUE(driver->switch_to_label("main"));
  Json snapshot = invoke(*driver, "load_settings", Json::object())["ok"];
  // After the restart, the snapshot gives back the full key, unchanged.
  EXPECT_EQ(snapshot["notion_api_key"], kKey);
  EXPECT_EQ(snapshot["notion_database_id"], "db-e2e");
  EXPECT_EQ(snapshot["prompt_mode"], "minimal");
  EXPECT_EQ(snapshot["setup_completed"], true);
  EXPECT_EQ(invoke(*driver, "is_setup_completed", Json::object()), Json({{"ok", true}}));
}

}  // namespace
}  // namespace tallyjot::testing
