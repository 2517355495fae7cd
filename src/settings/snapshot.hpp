#pragma once

#include "core/app.hpp"
#include "core/app_state.hpp"
#include "core/json.hpp"

namespace tallyjot {

// The nine persisted settings as the pages see them.
Json settings_snapshot(AppState& state);

// The snapshot that load_settings answers: when the key is empty because the
// stored one cannot be opened now, it says so in "notion_api_key_unavailable"
// (true), so that the pages tell the user that rather than ask for a setup.
Json page_settings_snapshot(App& app);

}  // namespace tallyjot
