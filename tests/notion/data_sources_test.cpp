#include "notion/data_sources.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "notion/read_commands.hpp"
#include "notion/schema_cache.hpp"
#include "notion_fixture.hpp"

namespace tallyjot {
namespace {

using testing::kKey;
using testing::notion_fixture;
using testing::NotionFixture;
using testing::NotionStandin;
using testing::RecordedRequest;
using testing::StandinReply;

constexpr const char* kSchema = R"({"Name": {"id": "title", "name": "Name", "type": "title",
  "title": {}}})";

Json entry() {
  return {{"properties", {{"Name", {{"title", {{{"text", {{"content", "Write"}}}}}}}}}}};
}

// A workspace with a database of one source and one of two.
class DataSources : public NotionFixture {
 protected:
  void SetUp() override {
    NotionFixture::SetUp();
    standin.add_database("db-one", "Inbox", {{"src-one", "Inbox"}}, kSchema);
    standin.add_database("db-multi", "Tracker", {{"src-a", "Bugs"}, {"src-b", "Ideas"}}, kSchema);
  }

  std::vector<RecordedRequest> since(std::size_t before) {
    auto all = standin.requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  // The pages kept under a parent member of that value.
  std::size_t pages_under(const std::string& key, const std::string& id) {
    std::size_t count = 0;
    for (const auto& page : standin.kept_pages())
      count += Json::parse(page)["parent"].value(key, "") == id ? 1 : 0;
    return count;
  }
};

// The older search leaves the database of two sources out; the search of
// data sources finds it, and its database read in the newer version names
// its sources. The one-source database stays as it was.
TEST_F(DataSources, FindingListsEachSourceOfADatabaseWithSeveral) {
  auto found = call("fetch_notion_databases", {{"apiKey", kKey}});
  ASSERT_TRUE(found.ok) << found.value;
  EXPECT_EQ(
      found.value.dump(),
      R"([{"id":"db-one","title":"Inbox"},)"
      R"({"dataSourceId":"src-a","dataSourceName":"Bugs","id":"db-multi","title":"Tracker"},)"
      R"({"dataSourceId":"src-b","dataSourceName":"Ideas","id":"db-multi","title":"Tracker"}])");
  auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, R"({"filter":{"property":"object","value":"database"}})");
  EXPECT_EQ(requests[0].header("Notion-Version"), "2022-06-28");
  EXPECT_EQ(requests[1].target, "/v1/search");
  EXPECT_EQ(requests[1].body, R"({"filter":{"property":"object","value":"data_source"}})");
  EXPECT_EQ(Json::parse(requests[1].body), notion_fixture("search_data_sources"));
  EXPECT_EQ(requests[1].header("Notion-Version"), "2025-09-03");
  EXPECT_EQ(requests[2].method, "GET");
  EXPECT_EQ(requests[2].target, "/v1/databases/db-multi");
  EXPECT_EQ(requests[2].header("Notion-Version"), "2025-09-03");
  EXPECT_EQ(requests[2].header_names(),
            (std::vector<std::string>{"Host", "Authorization", "Notion-Version"}));
}

TEST(MergedDatabaseList, EveryDatabaseOnceWithItsSources) {
  const Json search = Json::parse(R"({"results": [
    {"object": "data_source", "id": "s1", "title": [{"plain_text": "Bugs"}],
     "parent": {"type": "database_id", "database_id": "ab-cd"}},
    {"object": "data_source", "id": "s2", "title": [{"plain_text": "Ideas"}],
     "parent": {"type": "database_id", "database_id": "abcd"}},
    {"object": "data_source", "id": "s3", "title": [{"plain_text": "Only"}],
     "parent": {"type": "database_id", "database_id": "one"}},
    {"object": "data_source", "id": "s4", "title": [{"plain_text": "New"}],
     "parent": {"type": "database_id", "database_id": "unlisted"}},
    {"object": "data_source", "id": "s5", "parent": {"type": "page_id", "page_id": "p"}},
    {"object": "database", "id": "one"}
  ]})");
  std::vector<std::string> asked;
  // The database read fails: the search's own sources stand in.
  auto sources_of = [&](const std::string& id) -> std::optional<std::vector<DatabaseListItem>> {
    asked.push_back(id);
    return std::nullopt;
  };
  const std::vector<DatabaseListItem> older = {
      {"first", "First"}, {"ABCD", "Tracker"}, {"one", "One"}, {"abcd", "Tracker again"}};
  auto merged = merged_database_list(older, search, sources_of);
  EXPECT_EQ(database_list_json(merged).dump(),
            R"([{"id":"first","title":"First"},)"
            R"({"dataSourceId":"s1","dataSourceName":"Bugs","id":"ab-cd","title":"Tracker"},)"
            R"({"dataSourceId":"s2","dataSourceName":"Ideas","id":"ab-cd","title":"Tracker"},)"
            R"({"id":"one","title":"One"},)"
            R"({"id":"unlisted","title":"New"}])");
  EXPECT_EQ(asked, (std::vector<std::string>{"ab-cd", "unlisted"}));
  // No usable answer of the newer search: the older list as it was.
  for (const char* answer : {"null", R"({"results": 5})", R"({"object": "error"})"}) {
    EXPECT_EQ(database_list_json(merged_database_list(older, Json::parse(answer), sources_of)),
              database_list_json(older));
  }
}

// With a chosen source every read and the page go to the data-source paths
// in the newer version; the page's body differs from today's in its parent only.
TEST_F(DataSources, AChosenSourceIsReadQueriedAndAddedToInTheNewerVersion) {
  configure(kKey, "db-multi");
  state.notion_data_source_id.set("src-b");
  const Json args = {{"apiKey", kKey}, {"databaseId", "db-multi"}, {"dataSourceId", "src-b"}};
  auto schema = call("fetch_database_schema", args);
  ASSERT_TRUE(schema.ok) << schema.value;
  EXPECT_EQ(schema.value["object"], "data_source");
  EXPECT_TRUE(schema.value["properties"].contains("Name"));
  ASSERT_TRUE(call("fetch_database_schema_cached", args).ok);
  ASSERT_TRUE(call("query_database_pages", args).ok);
  ASSERT_TRUE(call("add_to_notion", entry()).ok);
  ASSERT_TRUE(call("add_to_notion", entry()).ok);

  auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 5u);
  const std::pair<const char*, const char*> expected[] = {
      {"GET", "/v1/data_sources/src-b"},
      {"GET", "/v1/data_sources/src-b"},
      {"POST", "/v1/data_sources/src-b/query"},
      {"POST", "/v1/pages"},
      {"POST", "/v1/pages"},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].method, expected[i].first);
    EXPECT_EQ(requests[i].target, expected[i].second);
    EXPECT_EQ(requests[i].header("Notion-Version"), "2025-09-03");
    EXPECT_EQ(requests[i].header("Authorization"), std::string("Bearer ") + kKey);
  }
  EXPECT_EQ(requests[2].body, R"({"page_size":100})");
  EXPECT_EQ(requests[3].body, R"({"parent":{"data_source_id":"src-b","type":"data_source_id"},)"
                              R"("properties":{"Name":{"title":[{"text":{"content":"Write"}}]}}})");
  // the bodies as Notion's SDK types them
  EXPECT_EQ(Json::parse(requests[2].body), notion_fixture("query_source_pages"));
  EXPECT_EQ(Json::parse(requests[3].body), notion_fixture("create_page_in_source"));
  EXPECT_EQ(pages_under("data_source_id", "src-b"), 2u);
  EXPECT_EQ(pages_under("data_source_id", "src-a"), 0u);
  auto listed = call("query_database_pages", args);
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(listed.value["results"].size(), 2u);
}

// The schema cache tells the sources of one database apart.
TEST_F(DataSources, TheSchemaCacheKeyTakesTheSource) {
  const std::string plain = schema_cache_key("k", "db", {"a"});
  EXPECT_EQ(schema_cache_key("k", "db", {"a"}, ""), plain);
  EXPECT_NE(schema_cache_key("k", "db", {"a"}, "src-a"), plain);
  EXPECT_NE(schema_cache_key("k", "db", {"a"}, "src-a"),
            schema_cache_key("k", "db", {"a"}, "src-b"));
  // The count fixes where the names end: a source is no further name.
  EXPECT_NE(schema_cache_key("k", "db", {"a"}, "b"), schema_cache_key("k", "db", {"a", "b"}));

  Json args = {{"apiKey", kKey}, {"databaseId", "db-multi"}, {"dataSourceId", "src-a"}};
  ASSERT_TRUE(call("fetch_database_schema_cached", args).ok);
  ASSERT_TRUE(call("fetch_database_schema_cached", args).ok);
  args["dataSourceId"] = "src-b";
  ASSERT_TRUE(call("fetch_database_schema_cached", args).ok);
  auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/data_sources/src-a");
  EXPECT_EQ(requests[1].target, "/v1/data_sources/src-b");
}

// A database of one source that gains a second, and a chosen source that is
// removed: every read and the add fail with a text that says to choose
// again. A database of one source is asked exactly as before.
TEST_F(DataSources, ChangedSourcesSayToChooseTheDatabaseAgain) {
  configure(kKey, "db-one");
  const Json one = {{"apiKey", kKey}, {"databaseId", "db-one"}};
  ASSERT_TRUE(call("add_to_notion", entry()).ok);
  EXPECT_EQ(
      standin.requests().back().body,
      R"({"parent":{"database_id":"db-one"},"properties":{"Name":{"title":[{"text":{"content":"Write"}}]}}})");
  EXPECT_EQ(standin.requests().back().header("Notion-Version"), "2022-06-28");
  EXPECT_EQ(pages_under("database_id", "db-one"), 1u);

  standin.add_source("db-one", {"src-two", "Second"});
  for (const char* command : {"fetch_database_schema", "fetch_database_schema_cached",
                              "query_database_pages", "add_to_notion"}) {
    SCOPED_TRACE(command);
    auto answer = call(command, std::string(command) == "add_to_notion" ? entry() : one);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.text(), kSeveralSourcesText);
  }
  EXPECT_EQ(pages_under("database_id", "db-one"), 1u);

  configure(kKey, "db-multi");
  state.notion_data_source_id.set("src-a");
  standin.remove_source("db-multi", "src-a");
  const Json gone = {{"apiKey", kKey}, {"databaseId", "db-multi"}, {"dataSourceId", "src-a"}};
  for (const char* command : {"fetch_database_schema", "fetch_database_schema_cached",
                              "query_database_pages", "add_to_notion"}) {
    SCOPED_TRACE(command);
    auto answer = call(command, std::string(command) == "add_to_notion" ? entry() : gone);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.text(), kSourceGoneText);
  }
  // Any other refusal keeps Notion's own text.
  standin.answer_path_next("GET", "/v1/data_sources/src-b",
                           {403, R"({"code":"restricted_resource"})"});
  Json other = gone;
  other["dataSourceId"] = "src-b";
  auto refused = call("fetch_database_schema", other);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.text(), R"(Notion API error (403 Forbidden): {"code":"restricted_resource"})");
}

// The sources of one database, for a database that a read showed to have
// several.
TEST_F(DataSources, TheSourcesOfOneDatabaseAreListed) {
  auto sources = call("fetch_data_sources", {{"apiKey", kKey}, {"databaseId", "db-multi"}});
  ASSERT_TRUE(sources.ok) << sources.value;
  EXPECT_EQ(sources.value.size(), 2u);
  EXPECT_EQ(sources.value[1]["dataSourceName"], "Ideas");
  EXPECT_EQ(sources.value[1]["title"], "Tracker");
  EXPECT_EQ(standin.requests().back().header("Notion-Version"), "2025-09-03");
}

// A relation to a source of a database with several, from the chosen
// database of one source: the older query of the related database is refused,
// and the relation's own source (named by the chosen source's schema in the
// newer version) is asked instead. A related database of one source, or a
// query for no relation, is asked as before.
TEST_F(DataSources, ARelationToADatabaseWithSeveralSourcesQueriesItsSource) {
  standin.add_database("db-plans", "Plans", {{"src-now", "Now"}},
                       notion_fixture("data_source")["properties"].dump());
  standin.add_page("src-a", "Name", "Crash on start");
  standin.add_page("src-b", "Name", "Dark mode");
  configure(kKey, "db-plans");
  const Json args = {{"apiKey", kKey}, {"databaseId", "db-multi"}, {"relationProperty", "Bug"}};
  auto pages = call("query_database_pages", args);
  ASSERT_TRUE(pages.ok) << pages.value;
  ASSERT_EQ(pages.value["results"].size(), 1u);
  EXPECT_EQ(pages.value["results"][0]["id"], "page-1");
  auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::tuple<const char*, const char*, const char*> expected[] = {
      {"POST", "/v1/databases/db-multi/query", "2022-06-28"},
      {"GET", "/v1/databases/db-plans", "2025-09-03"},
      {"GET", "/v1/data_sources/src-now", "2025-09-03"},
      {"POST", "/v1/data_sources/src-a/query", "2025-09-03"},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].method, std::get<0>(expected[i]));
    EXPECT_EQ(requests[i].target, std::get<1>(expected[i]));
    EXPECT_EQ(requests[i].header("Notion-Version"), std::get<2>(expected[i]));
  }
  EXPECT_EQ(Json::parse(requests[3].body), notion_fixture("query_source_pages"));

  Json plain = args;
  plain.erase("relationProperty");
  auto refused = call("query_database_pages", plain);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.text(), kSeveralSourcesText);
  const std::size_t before = standin.request_count();
  Json one = args;
  one["databaseId"] = "db-one";
  ASSERT_TRUE(call("query_database_pages", one).ok);
  auto asked = since(before);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target, "/v1/databases/db-one/query");
  EXPECT_EQ(asked[0].body, R"({"page_size":100})");
  EXPECT_EQ(asked[0].header("Notion-Version"), "2022-06-28");
}

// An add to a source whose answer broke off looks for its page in that
// source, in the newer version, and makes no second one.
TEST_F(DataSources, TheLateSuccessCheckQueriesTheChosenSource) {
  configure(kKey, "db-multi");
  state.notion_data_source_id.set("src-a");
  StandinReply lost{200, ""};
  lost.broken = StandinReply::Break::reset;
  standin.answer_path_next("POST", "/v1/pages", lost);
  ASSERT_FALSE(call("add_to_notion", entry()).ok);
  const std::size_t before = standin.request_count();
  auto again = call("add_to_notion", entry());
  EXPECT_TRUE(again.ok) << again.value;
  auto requests = since(before);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/data_sources/src-a/query");
  EXPECT_EQ(requests[0].header("Notion-Version"), "2025-09-03");
  // The body as Notion's SDK types it, from its own minute.
  const Json sent = Json::parse(requests[0].body);
  Json typed = notion_fixture("query_created_page");
  typed["filter"]["and"][1]["created_time"]["on_or_after"] =
      sent["filter"]["and"][1]["created_time"]["on_or_after"];
  EXPECT_EQ(sent, typed);
  EXPECT_EQ(pages_under("data_source_id", "src-a"), 1u);
}

}  // namespace
}  // namespace tallyjot
