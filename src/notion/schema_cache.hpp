#pragma once

#include "core/app.hpp"

namespace tallyjot {

// Empties the in-memory schema cache: value, time, key. Cannot fail.
void clear_schema_cache(App& app);

}  // namespace tallyjot
