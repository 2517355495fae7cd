#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "notion/page_create.hpp"
#include "notion_fixture.hpp"

namespace tallyjot {
namespace {

using testing::kKey;
using testing::NotionFixture;
using testing::RecordedRequest;
using testing::StandinReply;

constexpr const char* kNotConfigured =
    "Notion API key or Database ID is not configured. Please check your settings.";

class PageCreation : public NotionFixture {};

TEST_F(PageCreation, BodyHoldsChildrenOnlyWhenGivenAndNotNull) {
  configure(kKey, "db-1");
  struct Case {
    const char* what;
    Json args;
    const char* body;
  };
  const Json props = {{"Title", {{"title", Json::array()}}}};
  const Case cases[] = {
      {"children missing",
       {{"properties", props}},
       R"({"parent":{"database_id":"db-1"},"properties":{"Title":{"title":[]}}})"},
      {"children null",
       {{"properties", props}, {"children", nullptr}},
       R"({"parent":{"database_id":"db-1"},"properties":{"Title":{"title":[]}}})"},
      {"children empty",
       {{"properties", props}, {"children", Json::array()}},
       R"({"children":[],"parent":{"database_id":"db-1"},"properties":{"Title":{"title":[]}}})"},
      {"properties a text",
       {{"properties", "just text"}},
       R"({"parent":{"database_id":"db-1"},"properties":"just text"})"},
      {"properties null",
       {{"properties", nullptr}},
       R"({"parent":{"database_id":"db-1"},"properties":null})"},
      {"properties an array",
       {{"properties", {1, "two"}}},
       R"({"parent":{"database_id":"db-1"},"properties":[1,"two"]})"},
  };
  for (const auto& c : cases) {
    auto answer = call("add_to_notion", c.args);
    EXPECT_TRUE(answer.ok) << c.what;
    EXPECT_TRUE(answer.value.is_null()) << c.what;
    auto r = standin.requests().back();
    EXPECT_EQ(r.target, "/v1/pages") << c.what;
    EXPECT_EQ(r.body, c.body) << c.what;
  }
}

TEST_F(PageCreation, KeysAreSortedAtEveryLevelAndBothLogLinesArePretty) {
  configure(kKey, "db-1");
  Json properties = Json::parse(
      R"({"name":{"b":1,"a":2},"Name":{"title":[{"text":{"content":"Hi"}}]},"Étape":true})");
  Json children = Json::parse(R"([{"type":"paragraph","object":"block"}])");
  ASSERT_TRUE(call("add_to_notion", {{"properties", properties}, {"children", children}}).ok);
  EXPECT_EQ(
      standin.requests().back().body,
      R"({"children":[{"object":"block","type":"paragraph"}],"parent":{"database_id":"db-1"},)"
      R"("properties":{"Name":{"title":[{"text":{"content":"Hi"}}]},"name":{"a":2,"b":1},"Étape":true}})");
  auto logged = lines();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], "out: Adding to Notion with dynamic properties: " + properties.dump(2));
  EXPECT_EQ(logged[1].rfind("out: Sending payload to Notion: {\n  \"children\": [\n", 0), 0u)
      << logged[1];
  EXPECT_NE(logged[1].find("\"database_id\": \"db-1\""), std::string::npos);
}

TEST_F(PageCreation, NothingIsSentWithoutAKeyAndADatabase) {
  struct Case {
    const char* key;
    const char* id;
  };
  for (const auto& c : {Case{"", "db-1"}, Case{kKey, ""}, Case{"", ""}}) {
    clear_lines();
    configure(c.key, c.id);
    auto answer = call("add_to_notion", {{"properties", {{"Name", 1}}}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text(), kNotConfigured);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "out: Adding to Notion with dynamic properties: {\n  \"Name\": 1\n}"}));
  }
  EXPECT_EQ(standin.request_count(), 0u);

  // A key of blanks is not empty: it is sent as it is.
  configure("   ", "db-1");
  EXPECT_TRUE(call("add_to_notion", {{"properties", Json::object()}}).ok);
  ASSERT_EQ(standin.request_count(), 1u);
  EXPECT_EQ(standin.requests().back().header("Authorization"), "Bearer    ");
}

TEST_F(PageCreation, AnySuccessIsNullAndOtherStatusesCarryTheBody) {
  configure(kKey, "db-1");
  for (const char* body : {"", "not json", R"({"object":"page","id":"p1"})"}) {
    standin.answer({201, body});
    auto answer = call("add_to_notion", {{"properties", Json::object()}});
    EXPECT_TRUE(answer.ok) << body;
    EXPECT_TRUE(answer.value.is_null()) << body;
  }
  standin.answer({400, R"({"message":"body failed validation"})"});
  EXPECT_EQ(
      call("add_to_notion", {{"properties", Json::object()}}).text(),
      R"(Notion API error while adding page (400 Bad Request): {"message":"body failed validation"})");
}

TEST_F(PageCreation, PropertiesAreRequiredButMayBeNull) {
  configure(kKey, "db-1");
  auto missing = call("add_to_notion", {{"children", Json::array()}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text(),
            "invalid args `properties` for command `add_to_notion`: command add_to_notion missing "
            "required key "
            "properties");
  EXPECT_EQ(standin.request_count(), 0u);
  // Keys that name injected values are not read from the page.
  EXPECT_TRUE(call("add_to_notion", {{"properties", nullptr}, {"appHandle", "x"}}).ok);
}

// An entry whose creation gets no answer before the deadline, sent again.
class LateAnswer : public NotionFixture {
 protected:
  void SetUp() override {
    NotionFixture::SetUp();
    configure(kKey, "db-1");
    // Far from the late answer's delay, and long enough for a loaded machine.
    endpoint.timeout = std::chrono::seconds(5);
    now = 1'700'000'000;  // 2023-11-14T22:13:20Z
    standin.set_clock([this] { return static_cast<std::int64_t>(now.load()) + notion_ahead; });
  }

  // A query answer holding the entry's page, made in the minute of `at`.
  std::string found_page(std::uint64_t at) const {
    char minute[32];
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::strftime(minute, sizeof minute, "%Y-%m-%dT%H:%M:00.000Z", &utc);
    Json page = {
        {"object", "page"},
        {"id", "p1"},
        {"created_time", minute},
        {"properties",
         {{"Done", {{"type", "checkbox"}, {"checkbox", false}}},
          {"Name",
           {{"type", "title"}, {"title", {{{"plain_text", "Buy "}}, {{"plain_text", "milk"}}}}}}}}};
    return Json{{"object", "list"}, {"results", {page}}}.dump();
  }

  // The first creation is answered long after the deadline.
  void time_out_first_creation() {
    StandinReply late{200, R"({"object":"page","id":"p1"})"};
    late.delay = std::chrono::seconds(60);
    standin.answer_path_next("POST", "/v1/pages", late);
    auto first = call("add_to_notion", entry);
    ASSERT_FALSE(first.ok);
    ASSERT_EQ(first.text().rfind("Network request error while adding to Notion: ", 0), 0u)
        << first.text();
    now += 40;
  }

  std::vector<RecordedRequest> requests_to(const std::string& target) {
    std::vector<RecordedRequest> out;
    for (auto& r : standin.requests()) {
      if (r.target == target) out.push_back(r);
    }
    return out;
  }

  std::int64_t notion_ahead = 0;  // seconds Notion's clock is ahead of ours
  Json entry = {
      {"properties",
       {{"Done", {{"checkbox", false}}},
        {"Name",
         {{"title", {{{"text", {{"content", "Buy "}}}}, {{"text", {{"content", "milk"}}}}}}}}}},
      {"children", Json::array()}};
};

TEST_F(LateAnswer, TheEntrySentAgainIsLookedForOnceAndCountsAsAddedWhenFound) {
  standin.keep_pages();
  time_out_first_creation();
  auto again = call("add_to_notion", entry);
  EXPECT_TRUE(again.ok);
  EXPECT_TRUE(again.value.is_null());
  EXPECT_EQ(requests_to("/v1/pages").size(), 1u);
  auto queries = requests_to("/v1/databases/db-1/query");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].method, "POST");
  EXPECT_EQ(queries[0].header("Authorization"), std::string("Bearer ") + kKey);
  // The title as one text; Notion's clock is not known yet, so pages made up
  // to a quarter of an hour before the first send are listed, newest first.
  EXPECT_EQ(
      queries[0].body,
      R"({"filter":{"and":[{"property":"Name","title":{"equals":"Buy milk"}},)"
      R"({"created_time":{"on_or_after":"2023-11-14T21:58:00.000Z"},"timestamp":"created_time"}]},)"
      R"("page_size":100,"sorts":[{"direction":"descending","timestamp":"created_time"}]})");

  // Once added, the same entry again is a new page like any other.
  EXPECT_TRUE(call("add_to_notion", entry).ok);
  EXPECT_EQ(requests_to("/v1/pages").size(), 2u);
  EXPECT_EQ(requests_to("/v1/databases/db-1/query").size(), 1u);
}

TEST_F(LateAnswer, WhatTheSearchAnswersDecidesWhetherTheEntryIsSent) {
  struct Case {
    const char* what;
    StandinReply reply;
    bool added;
    std::size_t pages_after;  // creations recorded after the second send
    const char* failure;      // the start of the second send's failure
  };
  const Case cases[] = {
      {"no such page", {200, R"({"object":"list","results":[]})"}, true, 2, ""},
      {"search refused", {400, R"({"message":"bad filter"})"}, true, 2, ""},
      {"Notion unavailable",
       {503, "busy"},
       false,
       1,
       "Notion API error while adding page (503 Service Unavailable): busy"},
      {"rate limited",
       {429, "slow down"},
       false,
       1,
       "Notion API error while adding page (429 Too Many Requests): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = requests_to("/v1/pages").size();
    time_out_first_creation();
    standin.answer_path_next("POST", "/v1/databases/db-1/query", c.reply);
    auto again = call("add_to_notion", entry);
    EXPECT_EQ(again.ok, c.added);
    EXPECT_EQ(requests_to("/v1/pages").size() - before, c.pages_after);
    if (!c.added) {
      EXPECT_EQ(again.text().rfind(c.failure, 0), 0u) << again.text();
      // Still unknown: the next send looks again, and finds it.
      standin.answer_path_next("POST", "/v1/databases/db-1/query", {200, found_page(now - 40)});
      EXPECT_TRUE(call("add_to_notion", entry).ok);
      EXPECT_EQ(requests_to("/v1/pages").size() - before, 1u);
    }
  }
}

TEST_F(LateAnswer, NoSearchAfterAnAnswerAnotherEntryOrAFailedConnection) {
  auto searches = [&] { return requests_to("/v1/databases/db-1/query").size(); };
  // An error answer: Notion made no page, the entry is sent again at once.
  standin.answer_path_next("POST", "/v1/pages", {502, "upstream"});
  EXPECT_FALSE(call("add_to_notion", entry).ok);
  EXPECT_TRUE(call("add_to_notion", entry).ok);
  EXPECT_EQ(requests_to("/v1/pages").size(), 2u);

  // Another entry after a time-out is its own page; the record goes with it.
  time_out_first_creation();
  Json other = entry;
  other["properties"]["Done"]["checkbox"] = true;
  EXPECT_TRUE(call("add_to_notion", other).ok);
  EXPECT_TRUE(call("add_to_notion", entry).ok);
  EXPECT_EQ(requests_to("/v1/pages").size(), 5u);

  // No connection at all: nothing can have been made.
  endpoint.base_url = "http://127.0.0.1:1";
  EXPECT_FALSE(call("add_to_notion", entry).ok);
  endpoint.base_url = standin.base_url();
  EXPECT_TRUE(call("add_to_notion", entry).ok);
  EXPECT_EQ(requests_to("/v1/pages").size(), 6u);
  EXPECT_EQ(searches(), 0u);
}

TEST_F(LateAnswer, AnEmptyTitleIsSearchedAsEmpty) {
  entry["properties"]["Name"]["title"] = Json::array();
  time_out_first_creation();
  standin.answer_path_next("POST", "/v1/databases/db-1/query", {200, found_page(now - 40)});
  EXPECT_TRUE(call("add_to_notion", entry).ok);
  auto queries = requests_to("/v1/databases/db-1/query");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_NE(queries[0].body.find(R"({"property":"Name","title":{"is_empty":true}})"),
            std::string::npos)
      << queries[0].body;
}

// Notion's clock 90 s behind ours: the page of the first send carries
// Notion's minute, before the local one. Whether its clock was read from an
// earlier answer or only from the search's own, the page is found.
TEST_F(LateAnswer, APageMadeByAClockBehindOursIsFound) {
  standin.keep_pages();
  notion_ahead = -90;
  standin.answer_path("GET", "/v1/databases/db-1", {200, R"({"object":"database"})"});
  struct Case {
    const char* what;
    bool schema_first;
    std::uint64_t send;  // when the first send goes out
    const char* since;   // the search's bound
  };
  const Case cases[] = {
      // 22:13:20, made at 22:11:50 on Notion's clock
      {"clock read before", true, 1'700'000'000, "2023-11-14T22:11:00.000Z"},
      // 23:13:20, searched from a quarter of an hour before
      {"clock not known", false, 1'700'003'600, "2023-11-14T22:58:00.000Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    now = c.send;
    state.notion_clock_offset.set(std::nullopt);
    const std::size_t pages_before = standin.kept_pages().size();
    if (c.schema_first) {
      ASSERT_TRUE(call("fetch_database_schema", {{"apiKey", kKey}, {"databaseId", "db-1"}}).ok);
    }
    time_out_first_creation();
    auto again = call("add_to_notion", entry);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(standin.kept_pages().size() - pages_before, 1u);
    const auto queries = requests_to("/v1/databases/db-1/query");
    ASSERT_FALSE(queries.empty());
    EXPECT_EQ(Json::parse(queries.back().body)["filter"]["and"][1]["created_time"]["on_or_after"],
              c.since);
  }
}

// Notion made the page, then its answer was lost: the connection reset,
// closed with no reply, or the answer cut short in its head. The entry sent
// again is found, not made twice.
TEST_F(LateAnswer, ABrokenAnswerAfterThePageWasMadeIsLookedFor) {
  standin.keep_pages();
  using Break = StandinReply::Break;
  for (Break broken : {Break::reset, Break::close, Break::cut_head}) {
    SCOPED_TRACE(static_cast<int>(broken));
    const std::size_t pages_before = standin.kept_pages().size();
    const std::size_t queries_before = requests_to("/v1/databases/db-1/query").size();
    StandinReply lost{200, ""};
    lost.broken = broken;
    standin.answer_path_next("POST", "/v1/pages", lost);
    auto first = call("add_to_notion", entry);
    ASSERT_FALSE(first.ok);
    EXPECT_EQ(first.text().rfind("Network request error while adding to Notion: ", 0), 0u)
        << first.text();
    now += 30;
    auto again = call("add_to_notion", entry);
    EXPECT_TRUE(again.ok) << (again.ok ? "" : again.text());
    EXPECT_EQ(standin.kept_pages().size() - pages_before, 1u);
    EXPECT_EQ(requests_to("/v1/databases/db-1/query").size() - queries_before, 1u);
    now += 600;  // the next case's page is not in this one's minute
  }
}

// Of the pages the search lists, only one made since the send, with the
// entry's title and values, is the entry's own.
TEST_F(LateAnswer, OnlyAPageWithTheEntrysTimeAndValuesCountsAsMade) {
  standin.keep_pages();
  Json other_values = entry;
  other_values["properties"]["Done"]["checkbox"] = true;
  struct Case {
    const char* what;
    Json earlier;             // added before, with no fault
    std::uint64_t before_by;  // seconds before the send
    bool late_page_made;
    std::size_t pages_after;  // pages made in all
  };
  const Case cases[] = {
      {"the same entry, minutes before", entry, 600, false, 2},
      {"other values, the same minute", other_values, 5, false, 2},
      {"other values, and the entry's own", other_values, 5, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    now += 3600;
    const std::size_t pages_before = standin.kept_pages().size();
    const std::uint64_t send = now;
    now = send - c.before_by;
    ASSERT_TRUE(call("add_to_notion", c.earlier).ok);
    now = send;
    StandinReply late{c.late_page_made ? 200 : 500, "{}"};
    late.delay = std::chrono::seconds(6);
    standin.answer_path_next("POST", "/v1/pages", late);
    ASSERT_FALSE(call("add_to_notion", entry).ok);
    now += 40;
    EXPECT_TRUE(call("add_to_notion", entry).ok);
    EXPECT_EQ(standin.kept_pages().size() - pages_before, c.pages_after);
  }
}

}  // namespace
}  // namespace tallyjot
