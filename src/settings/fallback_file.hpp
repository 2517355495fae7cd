#pragma once

#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "settings/persistence.hpp"

namespace tallyjot {

// Writes "settings_fallback.json" in place of a store that could not save:
// the values the call gave, the rest read from AppState, and the setup flag
// a load of this file will decide, which AppState then takes as well.
Status save_fallback(App& app, const SettingsSave& values, const std::string& stored_key,
                     bool setup_completed, const std::string& store_error);

// The fallback file's document; nothing when there is none or it cannot be
// read or parsed (each logged).
std::optional<Json> read_fallback_file(App& app);

}  // namespace tallyjot
