#include "notion/schema_cache.hpp"

#include "core/log.hpp"

namespace tallyjot {

void clear_schema_cache(AppState& state) {
  state.schema_cache.set(std::nullopt);
  state.schema_cache_time.set(0);
  state.schema_cache_settings_key.set("");
  log_out("Schema cache cleared");
}

}  // namespace tallyjot
