/*
 * Ties a cached schema to its settings and serves the schema from a time-limited cache in the
 * shared AppState. schema_cache_key hashes the key, database, sorted selected properties and
 * optional source into hex. fetch_database_schema_cached returns the cached schema while it is
 * younger than kSchemaCacheSeconds and its settings key matches. Otherwise it fetches the schema,
 * stores it with the time and key, and also sets held_schema under a key without selected
 * properties. clear_schema_cache empties the cached schema, time and key, but not held_schema.
 */
#include "notion/schema_cache.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "notion/client.hpp"
#include "notion/data_sources.hpp"
#include "notion/page_create.hpp"
#include "notion/read_commands.hpp"
#include "notion/siphash.hpp"
#include "settings/stored_key.hpp"

namespace tallyjot {
namespace {

// Lowercase hex without leading zeros; the do loop makes zero give "0". Example: 255 gives "ff".
std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value & 0x0f]);
    value >>= 4;
  } while (value != 0);
  return out;
}

const char* boolean_text(bool b) {
  return b ? "true" : "false";
}

}  // namespace

std::string schema_cache_key(std::string_view api_key, std::string_view database_id,
                             std::vector<std::string> selected_properties,
                             std::string_view data_source_id) {
  // Sorted so that the same set in any order gives the same key.
  std::sort(selected_properties.begin(), selected_properties.end());
  // Each text ends with this byte, so that fields cannot run together: "ab","c" and "a","bc" give
  // different streams.
  constexpr char kEnd = '\xff';
  std::string stream;
  stream.append(api_key).push_back(kEnd);
  stream.append(database_id).push_back(kEnd);
  std::uint64_t count = selected_properties.size();
  // The count goes in as eight bytes, lowest first.
  for (int i = 0; i < 8; ++i) stream.push_back(static_cast<char>((count >> (8 * i)) & 0xff));
  for (const auto& name : selected_properties) stream.append(name).push_back(kEnd);
  // The count marks where the names end, so a source cannot pass for one.
  if (!data_source_id.empty()) stream.append(data_source_id).push_back(kEnd);
  return hex(siphash13(stream));
}

Outcome fetch_database_schema_cached(Invocation& call) {
  const std::string key = entered_key(call.text("apiKey"));
  const std::string& id = call.text("databaseId");
  std::optional<std::string> source = call.opt_text("dataSourceId");
  if (source && source->empty()) source.reset();
  AppState& state = call.state();
  const NotionEndpoint& endpoint = notion_endpoint(call.app());

  log_out("Fetching database schema with caching...");
  std::vector<std::string> selected = state.selected_properties.get();
  const std::string settings_key =
      schema_cache_key(key, id, std::move(selected), source.value_or(""));
  // Read once and used both for the age check and as the stored time.
  const std::uint64_t now = read_clock(endpoint);

  {
    // The lock is held while the time and key are read; the store below sets all three under the
    // same lock.
    auto cache = state.schema_cache.lock();
    const std::uint64_t stored_time = state.schema_cache_time.get();
    const std::string stored_key = state.schema_cache_settings_key.get();
    if (cache->has_value()) {
      // Unsigned: a stored time after now wraps to a huge age.
      const bool fresh = now - stored_time < kSchemaCacheSeconds;
      const bool settings_unchanged = stored_key == settings_key;
      if (fresh && settings_unchanged) {
        log_out("✅ Using cached schema (core-side cache)");
        return **cache;
      }
      log_out(std::string("❌ Cache invalid - fresh: ") + boolean_text(fresh) +
              ", settings_unchanged: " + boolean_text(settings_unchanged));
    }
  }

  log_out("🔄 Fetching fresh schema from Notion API...");
  static const FailureTexts failures{"Network request error: ", "Notion API error (",
                                     "): ", StatusForm::code_and_reason, "Unknown error"};
  auto response = exchange_for_database(endpoint, key, schema_request(id, source), failures,
                                        source.has_value());
  if (!response) {
    // No answer at all (network, proxy): the schema this run holds for the
    // same settings serves, so that the prompt opens its form.
    const bool no_answer = response.error().rfind(failures.transport, 0) == 0;
    auto cache = state.schema_cache.lock();
    // The fallback needs the full settings key, selected properties included, and only a transport
    // failure uses it.
    if (no_answer && cache->has_value() && state.schema_cache_settings_key.get() == settings_key) {
      log_out("⚠️ Notion cannot be reached (" + response.error() +
              "); using the schema this run already holds");
      return **cache;
    }
    return fail(response.error());
  }
  note_notion_clock(state, endpoint, *response);
  auto value = decode_body(*response);
  if (!value) return fail("Failed to parse JSON response: " + value.error());

  {
    auto cache = state.schema_cache.lock();
    *cache = *value;
    state.schema_cache_time.set(now);
    state.schema_cache_settings_key.set(settings_key);
  }
  // held_schema gets the key without selected properties, the form fetch_database_schema compares.
  state.held_schema.set(HeldSchema{schema_cache_key(key, id, {}, source.value_or("")), *value});
  log_out("✅ Schema cached successfully (core-side)");
  return std::move(*value);
}

void clear_schema_cache(AppState& state) {
  // held_schema is not cleared here.
  state.schema_cache.set(std::nullopt);
  state.schema_cache_time.set(0);
  state.schema_cache_settings_key.set("");
  log_out("Schema cache cleared");
}

Outcome clear_schema_cache_command(Invocation& call) {
  clear_schema_cache(call.state());
  return Json(nullptr);
}

}  // namespace tallyjot
