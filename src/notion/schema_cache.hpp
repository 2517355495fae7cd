#pragma once

#include "core/app_state.hpp"

namespace tallyjot {

// Empties the cache. Never fails.
void clear_schema_cache(AppState& state);

}  // namespace tallyjot
