// A termination request (logout, shutdown) right after a change: the real
// program finishes the command and its save, ends WebKit's processes and
// exits with status 0; what was saved or typed is there at the next start.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

namespace fs = std::filesystem;

// The wait for the pages and saves, long enough for a loaded machine.
constexpr const char* kEndBoundMs = "60000";

constexpr const char* kSettled =
    "Ended on SIGTERM after the running commands and their saves finished";

// Settings before the change: a finished setup in the default style.
constexpr const char* kBefore =
    R"({"notion_database_id": "db-old", "notion_database_title": "Inbox",
  "shortcut": "CommandOrControl+Shift+M", "prompt_mode": "default",
  "selected_properties": ["Name"], "has_seen_tutorial": false, "language": "en"})";

struct SavingCommand {
  const char* name;
  const char* args;  // a page's argument object
  const char* member;
  Json value;  // the member's value once saved
};

std::string command_name(const ::testing::TestParamInfo<SavingCommand>& info) {
  return info.param.name;
}

struct TerminationAfterASave : ProgramTest, ::testing::WithParamInterface<SavingCommand> {
  // No session bus, so no Secret Service: the key's master key lives in the data folder.
  std::map<std::string, std::string> no_bus() {
    return {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
            {"TALLYJOT_TEST_END_BOUND_MS", kEndBoundMs}};
  }
  Json stored() {
    std::ifstream in(config_dir() / "settings.json");
    return Json::parse(in, nullptr, false);
  }
};

// Each delay is a fresh run from the same settings: the request comes while
// the call is still on its way from the page, while the command runs, while
// its save writes, and after.
TEST_P(TerminationAfterASave, TheSavedValueIsOnDiskAndTheExitIsClean) {
  const SavingCommand& c = GetParam();
  for (int delay_ms : {0, 10, 50, 100, 200}) {
    SCOPED_TRACE("SIGTERM " + std::to_string(delay_ms) + " ms after the call");
    fs::remove_all(config_dir());
    store(kBefore);
    std::unique_ptr<WebDriver> driver;
    auto program = start_driven(driver, no_bus());
    ASSERT_TRUE(driver->switch_to_label("main"));
    ASSERT_EQ(driver->script(std::string("window.__TALLYJOT__.invoke('") + c.name + "', " + c.args +
                             "); return true"),
              true);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ASSERT_EQ(::kill(program->pid(), SIGTERM), 0);
    EXPECT_EQ(program->wait_exit(kPatienceMs), 0) << joined(program->out());
    EXPECT_EQ(program->count_out(kSettled), 1u) << joined(program->out());
    EXPECT_EQ(stored()[c.member], c.value) << stored().dump();
    driver.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommandThatSaves, TerminationAfterASave,
    ::testing::Values(SavingCommand{"save_settings",
                                    "{apiKey: 'secret_term_0042', databaseId: 'db-new'}",
                                    "notion_database_id", "db-new"},
                      SavingCommand{"save_selected_properties", "{properties: ['Name', 'Due']}",
                                    "selected_properties", Json({"Name", "Due"})},
                      SavingCommand{"save_prompt_mode_setting", "{promptMode: 'minimal'}",
                                    "prompt_mode", "minimal"},
                      SavingCommand{"toggle_prompt_mode", "{}", "prompt_mode", "minimal"},
                      SavingCommand{"save_language_setting", "{language: 'de'}", "language", "de"},
                      SavingCommand{"save_shortcut_config", "{shortcut: 'Alt+Shift+J'}", "shortcut",
                                    "Alt+Shift+J"},
                      SavingCommand{"set_tutorial_seen", "{}", "has_seen_tutorial", true},
                      SavingCommand{"save_settings_to_store",
                                    "{apiKey: '', databaseId: 'db-store', promptMode: 'minimal'}",
                                    "notion_database_id", "db-store"}),
    command_name);

struct TerminationWithAnEntry : ProgramTest {
  SniWatcher watcher;
  NotionStandin notion;
};

// Typed into the prompt, not sent, then the session ends: the next start's
// prompt holds the entry.
TEST_F(TerminationWithAnEntry, AnUnsentEntryIsBackAtTheNextStart) {
  ASSERT_TRUE(watcher.ready());
  notion.answer_path("GET", "/v1/databases/db1", {200, kDueSchema});
  const std::map<std::string, std::string> extra = {
      {"TALLYJOT_TEST_NOTION_BASE", notion.base_url()},
      {"TALLYJOT_TEST_END_BOUND_MS", kEndBoundMs}};
  ASSERT_NO_FATAL_FAILURE(store_finished_setup(extra));

  // The prompt opened and an entry typed; SIGTERM while it is on screen.
  auto typed_title = [](WebDriver& driver) {
    return driver.script(
        "const e = document.activeElement; return e && e.matches('input, textarea') ? e.value : "
        "null");
  };
  for (int run = 0; run < 2; ++run) {
    watcher.forget_items();
    std::unique_ptr<WebDriver> driver;
    auto program = start_driven(driver, extra);
    ASSERT_TRUE(
        program->wait_for_out("App is ready. Use the global shortcut to open quick add prompt."));
    // Pinned, as its page pins it once loaded: the focus-out that comes right
    // after a prompt is shown while no window of the program has the focus
    // does not close it.
    ASSERT_TRUE(driver->switch_to_label("main"));
    ASSERT_EQ(driver->call("window.__TALLYJOT__.invoke('set_quick_add_always_on_top', "
                           "{alwaysOnTop: true})"),
              Json({{"ok", nullptr}}));
    ASSERT_NO_FATAL_FAILURE(open_quick_add(*driver)) << joined(program->out());
    ASSERT_TRUE(pump_until([&] { return typed_title(*driver).is_string(); }, kPatienceMs));
    if (run == 0) {
      ASSERT_EQ(std::system("xdotool type --delay 30 -- 'Call the plumber'"), 0);
      ASSERT_TRUE(
          pump_until([&] { return typed_title(*driver) == "Call the plumber"; }, kPatienceMs));
      ASSERT_EQ(::kill(program->pid(), SIGTERM), 0);
      EXPECT_EQ(program->wait_exit(kPatienceMs), 0) << joined(program->out());
      EXPECT_EQ(program->count_out(kSettled), 1u) << joined(program->out());
    } else {
      EXPECT_EQ(typed_title(*driver), "Call the plumber");
      for (const auto& request : notion.requests()) EXPECT_NE(request.target, "/v1/pages");
    }
  }
}

}  // namespace
}  // namespace tallyjot::testing
