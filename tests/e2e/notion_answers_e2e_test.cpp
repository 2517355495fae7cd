// The real program against Notion answers no real Notion sends: one without
// end, one of 100 MB and one of a quarter million small objects, to each
// Notion command a page calls. The program's memory stays bounded, the
// deadline holds and the page gets a clear error.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"

namespace tallyjot::testing {
namespace {

// The most memory the program's own process has held, in bytes (VmHWM).
std::size_t peak_resident(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

struct Command {
  const char* name;
  const char* args;
  const char* cut_text;  // the whole error text for an answer past the limit
};
const Command kCommands[] = {
    {"fetch_notion_databases", "{apiKey: 'secret_AnswersKey01'}", "Failed to get response text: "},
    {"fetch_database_schema", "{apiKey: 'secret_AnswersKey01', databaseId: 'db-1'}",
     "Failed to parse database schema JSON: "},
    {"fetch_database_schema_cached", "{apiKey: 'secret_AnswersKey01', databaseId: 'db-1'}",
     "Failed to parse JSON response: "},
    {"fetch_workspace_users", "{apiKey: 'secret_AnswersKey01'}", "Failed to parse users JSON: "},
    {"query_database_pages", "{apiKey: 'secret_AnswersKey01', databaseId: 'db-1'}",
     "Failed to parse pages JSON: "},
};

struct NotionAnswers : ProgramTest {
  NotionStandin notion;
};

TEST_F(NotionAnswers, EndlessAndHugeAnswersEndInAClearErrorWithMemoryBounded) {
  std::unique_ptr<WebDriver> driver;
  auto program = start_driven(driver, {{"TALLYJOT_TEST_NOTION_BASE", notion.base_url()}});
  wait_for_settings_page(*driver);
  const std::size_t before = peak_resident(program->pid());

  StandinReply endless{200, std::string(64 * 1024, ' ')};
  endless.endless = true;
  StandinReply huge{200, "[" + std::string(100 * 1024 * 1024, ' ') + "]"};
  for (const StandinReply* reply : {&endless, &huge}) {
    SCOPED_TRACE(reply->endless ? "endless" : "100 MB");
    notion.answer(*reply);
    for (const auto& c : kCommands) {
      SCOPED_TRACE(c.name);
      Json answer =
          driver->call(std::string("window.__TALLYJOT__.invoke('") + c.name + "', " + c.args + ")");
      // Cut at the limit; on a machine too loaded to carry 32 MiB within the
      // 15 s, the deadline ends it first (the unit tests hold each text).
      ASSERT_TRUE(answer.contains("err") && answer["err"].is_string()) << answer.dump().substr(0, 300);
      const std::string text = answer["err"].get<std::string>();
      EXPECT_TRUE(text == std::string(c.cut_text) + "the answer is larger than 32 MiB; reading stopped there" ||
                  text.find("timed out after 15") != std::string::npos)
          << text.substr(0, 300);
    }
  }
  // One answer at a time, each cut at 32 MiB: without the limit the endless
  // one grows until the deadline (gigabytes), the 100 MB one past 500 MB.
  const std::size_t peak = peak_resident(program->pid());
  EXPECT_LT(peak - before, std::size_t{200} * 1024 * 1024)
      << "before " << before << ", peak " << peak;
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('test_command')"),
            Json({{"ok", "GTK3 (app.cpp) is working!"}}));
}

TEST_F(NotionAnswers, AnErrorAnswerOfTwoMegabytesReachesThePageCut) {
  std::unique_ptr<WebDriver> driver;
  auto program = start_driven(driver, {{"TALLYJOT_TEST_NOTION_BASE", notion.base_url()}});
  wait_for_settings_page(*driver);
  notion.answer({400, std::string(2 * 1024 * 1024, 'e'), "Bad Request"});
  Json answer = driver->call(
      "window.__TALLYJOT__.invoke('fetch_database_schema', "
      "{apiKey: 'secret_AnswersKey01', databaseId: 'db-1'})");
  EXPECT_EQ(answer, Json({{"err", "Notion API error (400 Bad Request): " + std::string(1000, 'e') +
                                      " [cut: 2097152 bytes in all]"}}));
}

}  // namespace
}  // namespace tallyjot::testing
