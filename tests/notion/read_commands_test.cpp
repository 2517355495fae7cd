#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "notion/read_commands.hpp"
#include "notion_fixture.hpp"
#include "support/loopback.hpp"

namespace tallyjot {
namespace {

using testing::listing;

using testing::kKey;
using testing::NotionFixture;

TEST(DatabaseList, KeepsDatabasesWithTextIdsInOrderWithTheirTitles) {
  Json answer = Json::parse(R"({"results": [
    {"object": "page", "id": "page-1", "title": [{"plain_text": "A page"}]},
    {"object": "database", "id": "db-plain", "title": [{"plain_text": "Tasks", "text": {"content": "ignored"}}]},
    {"object": "database", "id": "db-content", "title": [{"text": {"content": "Reading"}}]},
    {"object": "database", "id": "db-empty-plain", "title": [{"plain_text": ""}]},
    {"object": "database", "id": "db-no-title", "title": []},
    {"object": "database", "id": "db-title-text", "title": "not an array"},
    {"object": "database", "id": "db-plain-number", "title": [{"plain_text": 5, "text": {"content": "Fallback"}}]},
    {"object": "database", "id": "db-odd", "title": [{"text": "no content"}]},
    {"object": "Database", "id": "db-case"},
    {"object": "database", "id": 17},
    {"object": "database"},
    "a text element",
    {"object": "database", "id": "db-plain", "title": [{"plain_text": "Tasks again"}]}
  ]})");
  auto items = database_list(answer);
  ASSERT_TRUE(items.ok());
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& item : *items) got.emplace_back(item.id, item.title);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"db-plain", "Tasks"},
                     {"db-content", "Reading"},
                     {"db-empty-plain", ""},
                     {"db-no-title", "Untitled"},
                     {"db-title-text", "Untitled"},
                     {"db-plain-number", "Fallback"},
                     {"db-odd", "Untitled"},
                     {"db-plain", "Tasks again"},
                 }));
  EXPECT_EQ(database_list_json({{"x", "T"}}).dump(), R"([{"id":"x","title":"T"}])");
}

TEST(DatabaseList, RefusesAnswersWithoutAResultsArray) {
  struct Case {
    const char* answer;
    const char* text;
  };
  const Case cases[] = {
      {R"({"object":"list"})", "API response missing 'results' field"},
      {R"([{"results":[]}])", "API response missing 'results' field"},
      {R"("results")", "API response missing 'results' field"},
      {R"({"results":{"0":{}}})", "'results' is not an array"},
      {R"({"results":null})", "'results' is not an array"},
  };
  for (const auto& c : cases) {
    auto items = database_list(Json::parse(c.answer));
    ASSERT_FALSE(items.ok()) << c.answer;
    EXPECT_EQ(items.error(), c.text) << c.answer;
  }
  EXPECT_TRUE(database_list(Json::parse(R"({"results":[]})"))->empty());
}

class ReadCommands : public NotionFixture {};

TEST_F(ReadCommands, DatabaseListComesBackAsIdTitleObjects) {
  standin.answer({200, R"({"results":[{"object":"database","id":"d1","title":[]},
                                      {"object":"page","id":"p1"}],"has_more":true})"});
  auto answer = call("fetch_notion_databases", {{"apiKey", kKey}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value.dump(), R"([{"id":"d1","title":"Untitled"}])");

  standin.answer({200, "not json"});
  auto broken = call("fetch_notion_databases", {{"apiKey", kKey}});
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.text().rfind("Failed to parse JSON: ", 0), 0u) << broken.text();
  EXPECT_GT(broken.text().size(), std::string("Failed to parse JSON: ").size());

  standin.answer({200, R"({"results":"none"})"});
  EXPECT_EQ(call("fetch_notion_databases", {{"apiKey", kKey}}).text(), "'results' is not an array");
}

// Long lists anywhere in the answer (10,000 select options, say) are passed
// on whole; Notion sets no bound on them.
TEST_F(ReadCommands, AnswersWithLongListsAreTakenWhole) {
  const std::string title = R"("Name":{"id":"title","type":"title","title":{}})";
  auto options = [&](const char* kind, std::size_t n) {
    return std::string(R"({"object":"database","properties":{)") + title + R"(,"Tag":{"type":")" +
           kind + R"(",")" + kind + R"(":{"options":)" +
           listing(n, R"({"id":"o","name":"o","color":"red"})") + "}}}}";
  };
  auto results = [](const std::string& entry) {
    return [entry](std::size_t n) {
      return R"({"object":"list","results":)" + listing(n, entry) + "}";
    };
  };
  struct Case {
    const char* command;
    std::function<std::string(std::size_t)> answer;
  };
  const Case cases[] = {
      {
          "fetch_notion_databases",
          results(R"({"object":"database","id":"d","title":[]})"),
      },
      {"fetch_workspace_users", results(R"({"object":"user","id":"u","type":"person"})")},
      {"query_database_pages", results(R"({"object":"page","id":"p"})")},
      // a page's title in as many runs
      {"query_database_pages",
       [](std::size_t n) {
         return R"({"results":[{"object":"page","properties":{"Name":{"type":"title","title":)" +
                listing(n, R"({"plain_text":"a"})") + "}}}]}";
       }},
      {"fetch_database_schema",
       [](std::size_t n) {
         return R"({"object":"database","properties":)" +
                listing(n, R"({"type":"checkbox","checkbox":{}})", true) + "}";
       }},
      {"fetch_database_schema", [&](std::size_t n) { return options("select", n); }},
      {"fetch_database_schema_cached", [&](std::size_t n) { return options("multi_select", n); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Json args = {{"apiKey", kKey}, {"databaseId", "db-1"}};
    standin.answer({200, c.answer(10001)});
    auto taken = call(c.command, args);
    ASSERT_TRUE(taken.ok) << taken.value.dump().substr(0, 200);
    if (std::string(c.command) == "fetch_notion_databases") {
      EXPECT_EQ(taken.value.size(), 10001u);
    } else {
      EXPECT_EQ(taken.value, Json::parse(c.answer(10001)));
    }
  }
}

TEST_F(ReadCommands, ConnectionTestIgnoresTheBodyOfAnySuccess) {
  for (const char* body : {"", "<html>not json</html>"}) {
    standin.answer({204, body});
    auto answer = call("test_notion_api", {{"apiKey", kKey}});
    EXPECT_TRUE(answer.ok) << body;
    EXPECT_EQ(answer.value, "Notion API connection successful!");
  }
}

TEST_F(ReadCommands, NotionAnswersArePassedOnWithSortedKeys) {
  const char* body =
      R"({"zeta":1,"properties":{"Name":{"type":"title"},"Due":{"type":"date"}},"id":"d1"})";
  for (const char* name :
       {"fetch_database_schema", "fetch_workspace_users", "query_database_pages"}) {
    standin.answer({200, body});
    auto answer = call(name, {{"apiKey", kKey}, {"databaseId", "d1"}});
    ASSERT_TRUE(answer.ok) << name;
    EXPECT_EQ(
        answer.value.dump(),
        R"({"id":"d1","properties":{"Due":{"type":"date"},"Name":{"type":"title"}},"zeta":1})");
  }
  standin.answer({200, "{"});
  auto users = call("fetch_workspace_users", {{"apiKey", kKey}});
  EXPECT_EQ(users.text().rfind("Failed to parse users JSON: ", 0), 0u) << users.text();
}

TEST_F(ReadCommands, EachCommandLogsOnlyItsStartLine) {
  standin.answer({500, "boom"});
  call("test_notion_api", {{"apiKey", kKey}});
  call("fetch_notion_databases", {{"apiKey", kKey}});
  call("fetch_database_schema", {{"apiKey", kKey}, {"databaseId", "db-7"}});
  call("fetch_workspace_users", {{"apiKey", kKey}});
  call("query_database_pages", {{"apiKey", kKey}, {"databaseId", "db-8"}});
  const std::string length = std::to_string(std::string(kKey).size());
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "out: test_notion_api called with API key length: " + length,
                         "out: fetch_notion_databases called with API key length: " + length,
                         "out: Fetching database schema for ID: db-7",
                         "out: Fetching workspace users...",
                         "out: Querying pages from database: db-8",
                     }));
}

// Without an answer, the schema this run last had for the same key and
// database serves; for another database, or when Notion itself refuses, the
// failure stands.
TEST_F(ReadCommands, WithoutAnAnswerTheSchemaThisRunHoldsServes) {
  auto schema = [&](const char* id) {
    return call("fetch_database_schema", {{"apiKey", kKey}, {"databaseId", id}});
  };
  standin.answer({200, R"({"object":"database","v":1})"});
  ASSERT_TRUE(schema("db-1").ok);
  const std::string reachable = endpoint.base_url;
  endpoint.base_url = "http://127.0.0.1:" + std::to_string(testing::free_port());
  clear_lines();
  auto held = schema("db-1");
  ASSERT_TRUE(held.ok) << held.value.dump();
  EXPECT_EQ(held.value.dump(), R"({"object":"database","v":1})");
  EXPECT_EQ(
      lines().back().rfind("out: ⚠️ Notion cannot be reached (Network request error while "
                           "fetching schema: ",
                           0),
      0u)
      << lines().back();
  auto other = schema("db-2");
  EXPECT_EQ(other.text().rfind("Network request error while fetching schema: ", 0), 0u)
      << other.text();

  endpoint.base_url = reachable;
  standin.answer({503, R"({"code":"service_unavailable"})", "Busy"});
  EXPECT_FALSE(schema("db-1").ok);
}

TEST_F(ReadCommands, MissingKeyIsRejectedBeforeAnyRequest) {
  auto answer = call("test_notion_api", Json::object());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text(),
            "invalid args `apiKey` for command `test_notion_api`: command test_notion_api missing "
            "required key apiKey");
  auto no_id = call("fetch_database_schema", {{"apiKey", kKey}, {"databaseId", nullptr}});
  EXPECT_FALSE(no_id.ok);
  EXPECT_EQ(standin.request_count(), 0u);
  EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace tallyjot
