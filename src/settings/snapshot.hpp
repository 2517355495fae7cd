#pragma once

#include "core/app_state.hpp"
#include "core/json.hpp"

namespace tallyjot {

// The nine persisted settings as the pages see them.
Json settings_snapshot(AppState& state);

}  // namespace tallyjot
