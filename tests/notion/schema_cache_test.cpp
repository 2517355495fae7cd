#include <gtest/gtest.h>

#include <string>

#include "app/command_table.hpp"
#include "notion/schema_cache.hpp"
#include "notion_fixture.hpp"
#include "support/loopback.hpp"

namespace tallyjot {
namespace {

using testing::kKey;
using testing::NotionFixture;
using testing::StandinReply;

constexpr const char* kFetching = "out: Fetching database schema with caching...";
constexpr const char* kHit = "out: ✅ Using cached schema (core-side cache)";
constexpr const char* kFresh = "out: 🔄 Fetching fresh schema from Notion API...";
constexpr const char* kStored = "out: ✅ Schema cached successfully (core-side)";

class SchemaCache : public NotionFixture {
 protected:
  void SetUp() override {
    NotionFixture::SetUp();
    state.selected_properties.set({"Name", "Due"});
  }

  testing::Answered fetch(const std::string& key = kKey, const std::string& id = "db-1") {
    return call("fetch_database_schema_cached",
                {{"apiKey", key}, {"databaseId", id}, {"timestamp", 12345}});
  }

  // Serves version n of the schema for the next request.
  void next_schema(int n) {
    standin.answer_next({200, R"({"object":"database","v":)" + std::to_string(n) + "}"});
  }

  // The first call: a miss that fills the cache with version 1.
  void fill() {
    next_schema(1);
    ASSERT_EQ(fetch().value["v"], 1);
    clear_lines();
  }
};

TEST_F(SchemaCache, FirstCallFetchesAndStoresWithoutAnInvalidLine) {
  next_schema(1);
  auto answer = fetch();
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value.dump(), R"({"object":"database","v":1})");
  EXPECT_EQ(lines(), (std::vector<std::string>{kFetching, kFresh, kStored}));
  EXPECT_EQ(standin.requests().back().target, "/v1/databases/db-1");
  EXPECT_EQ(state.schema_cache_time.get(), now.load());
  EXPECT_EQ(state.schema_cache_settings_key.get(), schema_cache_key(kKey, "db-1", {"Due", "Name"}));
}

TEST_F(SchemaCache, EntryIsFreshFor299SecondsAndStaleAt300) {
  fill();
  const auto filled_at = now.load();
  now = filled_at + 299;
  auto hit = fetch();
  EXPECT_EQ(hit.value["v"], 1);
  EXPECT_EQ(lines(), (std::vector<std::string>{kFetching, kHit}));
  EXPECT_EQ(standin.request_count(), 1u);

  clear_lines();
  now = filled_at + 300;
  next_schema(2);
  EXPECT_EQ(fetch().value["v"], 2);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         kFetching, "out: ❌ Cache invalid - fresh: false, settings_unchanged: true",
                         kFresh, kStored}));
  EXPECT_EQ(state.schema_cache_time.get(), filled_at + 300);
}

TEST_F(SchemaCache, ClockSetBackCountsAsStale) {
  fill();
  now = now.load() - 1;
  next_schema(2);
  EXPECT_EQ(fetch().value["v"], 2);
  EXPECT_EQ(lines().at(1), "out: ❌ Cache invalid - fresh: false, settings_unchanged: true");
}

TEST_F(SchemaCache, SelectionOrderDoesNotMatterButItsContentDoes) {
  fill();
  state.selected_properties.set({"Due", "Name"});
  EXPECT_EQ(fetch().value["v"], 1);
  EXPECT_EQ(standin.request_count(), 1u);
  EXPECT_EQ((state.selected_properties.get()), (std::vector<std::string>{"Due", "Name"}));

  struct Change {
    const char* what;
    std::vector<std::string> selection;
    std::string key;
    std::string id;
  };
  const Change changes[] = {
      {"a name added", {"Due", "Name", "Tags"}, kKey, "db-1"},
      {"a name repeated", {"Due", "Name", "Tags", "Tags"}, kKey, "db-1"},
      {"another key", {"Due", "Name", "Tags", "Tags"}, "secret_other_key_99", "db-1"},
      {"another database", {"Due", "Name", "Tags", "Tags"}, "secret_other_key_99", "db-2"},
  };
  int version = 2;
  for (const auto& c : changes) {
    clear_lines();
    state.selected_properties.set(c.selection);
    next_schema(version);
    EXPECT_EQ(fetch(c.key, c.id).value["v"], version) << c.what;
    EXPECT_EQ(lines().at(1), "out: ❌ Cache invalid - fresh: true, settings_unchanged: false")
        << c.what;
    // The new value replaced the old one.
    EXPECT_EQ(fetch(c.key, c.id).value["v"], version) << c.what;
    ++version;
  }
  EXPECT_EQ(standin.requests().back().target, "/v1/databases/db-2");
  EXPECT_EQ(standin.requests().back().header("Authorization"), "Bearer secret_other_key_99");
}

TEST_F(SchemaCache, FailedFetchIsNeverCachedAndKeepsTheOldEntry) {
  fill();
  const auto filled_at = now.load();
  const auto old_key = state.schema_cache_settings_key.get();
  state.selected_properties.set({"Other"});  // forces a fetch

  struct Failure {
    StandinReply reply;
    std::string text;  // exact, or a prefix when it ends in ": "
  };
  const Failure failures[] = {
      {{404, R"({"code":"object_not_found"})", "Nope"},
       R"(Notion API error (404 Not Found): {"code":"object_not_found"})"},
      {{503, "partial", "Busy", {}, true},
       "Notion API error (503 Service Unavailable): Unknown error"},
      {{200, "{not json"}, "Failed to parse JSON response: "},
      {{200, "[]", "OK", {}, true}, "Failed to parse JSON response: "},
  };
  for (const auto& f : failures) {
    standin.answer(f.reply);
    auto answer = fetch();
    EXPECT_FALSE(answer.ok);
    if (f.text.size() > 2 && f.text.substr(f.text.size() - 2) == ": ") {
      EXPECT_EQ(answer.text().rfind(f.text, 0), 0u) << answer.text();
      EXPECT_GT(answer.text().size(), f.text.size());
    } else {
      EXPECT_EQ(answer.text(), f.text);
    }
    EXPECT_EQ(state.schema_cache.get()->at("v"), 1);
    EXPECT_EQ(state.schema_cache_time.get(), filled_at);
    EXPECT_EQ(state.schema_cache_settings_key.get(), old_key);
  }
  endpoint.base_url = "http://127.0.0.1:" + std::to_string(testing::free_port());
  EXPECT_EQ(fetch().text().rfind("Network request error: ", 0), 0u);

  // Back to the old settings within 300 s of the old fetch: still a hit.
  state.selected_properties.set({"Name", "Due"});
  now = filled_at + 299;
  clear_lines();
  EXPECT_EQ(fetch().value["v"], 1);
  EXPECT_EQ(lines().back(), kHit);
}

TEST_F(SchemaCache, WithoutAnAnswerTheSchemaThisRunHoldsServesEvenWhenStale) {
  fill();
  now = now.load() + 3600;
  const std::string reachable = endpoint.base_url;
  endpoint.base_url = "http://127.0.0.1:" + std::to_string(testing::free_port());
  auto held = fetch();
  ASSERT_TRUE(held.ok) << held.value.dump();
  EXPECT_EQ(held.value["v"], 1);
  EXPECT_EQ(
      lines().back().rfind("out: ⚠️ Notion cannot be reached (Network request error: ", 0), 0u)
      << lines().back();

  // Notion's own refusal is no reason to show the old form.
  endpoint.base_url = reachable;
  standin.answer({503, R"({"code":"service_unavailable"})", "Busy"});
  EXPECT_FALSE(fetch().ok);
}

TEST_F(SchemaCache, AnyJsonAnswerIsCached) {
  standin.answer_next({200, "[1,2]"});
  EXPECT_EQ(fetch().value, Json::parse("[1,2]"));
  EXPECT_EQ(fetch().value, Json::parse("[1,2]"));
  EXPECT_EQ(standin.request_count(), 1u);
}

TEST_F(SchemaCache, ClearingEmptiesAllThreeFieldsAndTheNextCallFetches) {
  fill();
  auto cleared = call("clear_schema_cache", Json::object());
  EXPECT_TRUE(cleared.ok);
  EXPECT_TRUE(cleared.value.is_null());
  EXPECT_FALSE(state.schema_cache.get().has_value());
  EXPECT_EQ(state.schema_cache_time.get(), 0u);
  EXPECT_EQ(state.schema_cache_settings_key.get(), "");

  next_schema(2);
  EXPECT_EQ(fetch().value["v"], 2);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"out: Schema cache cleared", kFetching, kFresh, kStored}));
}

TEST_F(SchemaCache, ConcurrentMissesBothFetchAndAHitDoesNotWaitForAFetch) {
  fill();
  // A slow fetch for other settings is under way...
  standin.answer_next({200, R"({"v":9})", "OK", std::chrono::seconds(20)});
  auto [resolver, slow] = testing::recording_resolver();
  command_dispatcher(app, CommandCall{"fetch_database_schema_cached",
                                      Payload{{{"apiKey", kKey}, {"databaseId", "db-2"}}, false},
                                      nullptr, resolver});
  ASSERT_TRUE(standin.wait_for_requests(2, std::chrono::seconds(60)));
  // ...while the cached settings are served at once, not after it.
  EXPECT_EQ(fetch().value["v"], 1);
  {
    std::lock_guard lock(slow->mutex);
    EXPECT_EQ(slow->count, 0);
  }
  // A second miss for the same new settings fetches too.
  EXPECT_TRUE(call("fetch_database_schema_cached", {{"apiKey", kKey}, {"databaseId", "db-2"}}).ok);
  EXPECT_EQ(standin.request_count(), 3u);
}

}  // namespace
}  // namespace tallyjot
