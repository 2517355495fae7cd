#include <gtest/gtest.h>

#include <string>

#include "notion/page_create.hpp"
#include "notion_fixture.hpp"

namespace tallyjot {
namespace {

using testing::kKey;
using testing::NotionFixture;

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

}  // namespace
}  // namespace tallyjot
