#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "core/dispatcher.hpp"

namespace tallyjot {

inline constexpr std::uint64_t kSchemaCacheSeconds = 300;

// The fingerprint of the settings a schema was fetched for: SipHash-1-3 under
// the zero key over the key, the id and the sorted selection, in lower-case
// hex without leading zeros. A chosen data source follows the selection.
std::string schema_cache_key(std::string_view api_key, std::string_view database_id,
                             std::vector<std::string> selected_properties,
                             std::string_view data_source_id = {});

// The schema from memory when the same settings fetched it under 300 s ago,
// else from Notion, remembered for the next call.
Outcome fetch_database_schema_cached(Invocation& call);

// Empties the cache. Never fails.
void clear_schema_cache(AppState& state);
Outcome clear_schema_cache_command(Invocation& call);

}  // namespace tallyjot
