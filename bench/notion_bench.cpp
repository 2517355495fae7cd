// What a schema-cache hit and a page body cost.
#include <benchmark/benchmark.h>

#include <string>

#include "core/log.hpp"
#include "core/text/json.hpp"
#include "notion/endpoint.hpp"
#include "notion/page_create.hpp"
#include "notion/schema_cache.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

constexpr const char* kKey = "secret_0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";
constexpr const char* kDatabase = "8a1b2c3d-0000-4e5f-9a8b-0123456789ab";

// A database object shaped like Notion's, with n properties.
Json schema(int n) {
  Json properties = Json::object();
  for (int i = 0; i < n; ++i) {
    std::string name = "Property " + std::to_string(i);
    properties[name] = {{"id", "p" + std::to_string(i)},
                        {"name", name},
                        {"type", "select"},
                        {"select",
                         {{"options",
                           {{{"id", "o1"}, {"name", "Open"}, {"color", "blue"}},
                            {{"id", "o2"}, {"name", "Done"}, {"color", "green"}}}}}}};
  }
  return {
      {"object", "database"},
      {"id", kDatabase},
      {"title", {{{"type", "text"}, {"plain_text", "Tasks"}, {"text", {{"content", "Tasks"}}}}}},
      {"properties", properties}};
}

void BM_SchemaCacheHit(benchmark::State& bench) {
  LogSink previous = set_log_sink([](Stream, std::string_view) {});
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app(state, shell, runtime);
  NotionEndpoint endpoint;
  endpoint.clock = [] { return std::uint64_t{1'700'000'000}; };
  app.platform().notion = &endpoint;

  std::vector<std::string> selected;
  for (int i = 0; i < 10; ++i) selected.push_back("Property " + std::to_string(i));
  state.selected_properties.set(selected);
  state.schema_cache.set(schema(static_cast<int>(bench.range(0))));
  state.schema_cache_time.set(1'700'000'000);
  state.schema_cache_settings_key.set(schema_cache_key(kKey, kDatabase, selected));

  Invocation call(app, nullptr);
  call.put("apiKey", std::string(kKey));
  call.put("databaseId", std::string(kDatabase));
  for (auto _ : bench) {
    Outcome answer = fetch_database_schema_cached(call);
    if (!answer.ok()) bench.SkipWithError("cache missed");
    benchmark::DoNotOptimize(answer);
  }
  set_log_sink(previous);
}
BENCHMARK(BM_SchemaCacheHit)->Arg(10)->Arg(100);

// The properties a quick-add form sends for n fields.
Json page_properties(int n) {
  Json properties = Json::object();
  properties["Name"] = {{"title", {{{"text", {{"content", "Write the quarterly report"}}}}}}};
  for (int i = 1; i < n; ++i) {
    properties["Field " + std::to_string(i)] = {
        {"rich_text", {{{"text", {{"content", "Some notes for field " + std::to_string(i)}}}}}}};
  }
  return properties;
}

void BM_PageBody100BuildAndSerialise(benchmark::State& bench) {
  const Json properties = page_properties(100);
  const std::optional<Json> children = Json::array(
      {{{"object", "block"},
        {"type", "paragraph"},
        {"paragraph", {{"rich_text", {{{"text", {{"content", "A line of notes"}}}}}}}}}});
  std::size_t bytes = 0;
  for (auto _ : bench) {
    Json body = page_create_body(kDatabase, properties, children);
    auto text = compact_json(body);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  bench.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PageBody100BuildAndSerialise);

void BM_PageBody100PrettyLogLines(benchmark::State& bench) {
  const Json properties = page_properties(100);
  const Json body = page_create_body(kDatabase, properties, std::nullopt);
  for (auto _ : bench) {
    std::string a = pretty_json(properties);
    std::string b = pretty_json(body);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_PageBody100PrettyLogLines);

}  // namespace
}  // namespace tallyjot

BENCHMARK_MAIN();
