// The real program against Notion answers no real Notion sends: one without
// end and one of 100 MB, to each Notion command a page calls; the program's
// memory stays bounded, the deadline holds, the page gets a clear error and
// goes on answering. Lists of 10,000 entries reach the page whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"
#include "support/sni_watcher.hpp"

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
      ASSERT_TRUE(answer.contains("err") && answer["err"].is_string())
          << answer.dump().substr(0, 300);
      const std::string text = answer["err"].get<std::string>();
      EXPECT_TRUE(text == std::string(c.cut_text) +
                              "the answer is larger than 32 MiB; reading stopped there" ||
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

constexpr std::size_t kMany = 10000;

// Each Notion list a page draws, 10,000 entries long (a select's options in a
// large workspace), reaches the page whole, and the page goes on answering.
TEST_F(NotionAnswers, ListsOfTenThousandEntriesReachThePageWhole) {
  std::unique_ptr<WebDriver> driver;
  auto program = start_driven(driver, {{"TALLYJOT_TEST_NOTION_BASE", notion.base_url()}});
  wait_for_settings_page(*driver);

  const std::string results = R"({"object":"list","results":)";
  const std::string options =
      R"({"object":"database","properties":{"Tag":{"type":"select","select":{"options":)" +
      listing(kMany, R"({"id":"o","name":"o","color":"red"})") + "}}}}";
  const std::string properties = R"({"object":"database","properties":)" +
                                 listing(kMany, R"({"type":"checkbox","checkbox":{}})", true) + "}";
  const std::string databases =
      results + listing(kMany, R"({"object":"database","id":"d","title":[]})") + "}";
  struct Case {
    const char* command;
    std::string answer;
    Json passed;  // what the page gets
  };
  const Case cases[] = {
      {"fetch_notion_databases", databases,
       Json::parse(listing(kMany, R"({"id":"d","title":"Untitled"})"))},
      {"fetch_workspace_users",
       results + listing(kMany, R"({"object":"user","id":"u","type":"person"})") + "}",
       {}},
      {"query_database_pages", results + listing(kMany, R"({"object":"page","id":"p"})") + "}", {}},
      {"fetch_database_schema", properties, {}},
      {"fetch_database_schema", options, {}},
      {"fetch_database_schema_cached", properties, {}},
      // the schema the case before cached
      {"fetch_database_schema_cached", options, Json::parse(properties)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    notion.answer({200, c.answer});
    const auto start = std::chrono::steady_clock::now();
    const Command& command =
        *std::find_if(std::begin(kCommands), std::end(kCommands),
                      [&](const Command& k) { return std::string(k.name) == c.command; });
    // The page's value, measured there: its JSON text's length and its first
    // bytes (all ASCII, no blanks, so the same as the core's text).
    Json answer = driver->call(std::string("window.__TALLYJOT__.invoke('") + c.command + "', " +
                               command.args +
                               ").then(v => { const t = JSON.stringify(v); return [t.length, "
                               "t.slice(0, 200)]; })");
    const std::string expected = (c.passed.is_null() ? Json::parse(c.answer) : c.passed).dump();
    ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 300);
    EXPECT_EQ(answer["ok"][0], expected.size());
    EXPECT_EQ(answer["ok"][1], expected.substr(0, 200));
    EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('test_command')"),
              Json({{"ok", "GTK3 (app.cpp) is working!"}}));
    std::printf("%s, %zu bytes: answered in %lld ms\n", c.command, c.answer.size(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()));
  }
}

// What the user meets: Find Databases on 10,000 databases lists them all,
// draws only the cards in view, and the keyboard reaches the last.
TEST_F(NotionAnswers, TheSettingsPageListsTenThousandDatabasesAndTheKeyboardReachesTheLast) {
  std::string list;
  for (std::size_t i = 0; i < kMany; ++i) {
    list += (i ? "," : "") + std::string(R"({"object":"database","id":"d)") + std::to_string(i) +
            R"(","title":[{"plain_text":"Base )" + std::to_string(100000000 + i) + "\"}]}";
  }
  notion.answer({200, R"({"object":"list","results":[)" + list + "]}"});
  std::unique_ptr<WebDriver> driver;
  auto program = start_driven(driver, {{"TALLYJOT_TEST_NOTION_BASE", notion.base_url()}});
  wait_for_settings_page(*driver);
  ASSERT_NO_FATAL_FAILURE(open_key_step(*driver));
  ASSERT_EQ(std::system("xdotool type --delay 30 secret_AnswersKey01"), 0);
  press("Return");
  auto page_shows = [&](const std::string& text) {
    return driver->script("return document.body.textContent.includes(" + Json(text).dump() + ")") ==
           true;
  };
  ASSERT_TRUE(pump_until([&] { return page_shows("10000 database(s) found"); }, kPatienceMs));
  const Json cards = driver->script("return document.querySelectorAll('.database-card').length");
  ASSERT_TRUE(cards.is_number());
  EXPECT_GT(cards.get<int>(), 0);
  EXPECT_LT(cards.get<int>(), 100);
  driver->script("document.querySelector('.database-card').focus()");
  press("End");
  EXPECT_TRUE(pump_until(
      [&] {
        return driver->script(
                   "return document.activeElement.querySelector('.database-title')?.textContent") ==
               "Base " + std::to_string(100000000 + kMany - 1);
      },
      kPatienceMs))
      << driver->script("return document.activeElement.outerHTML").dump();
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
