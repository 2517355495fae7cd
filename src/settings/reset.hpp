#pragma once

#include "core/app.hpp"
#include "settings/reactions.hpp"

namespace tallyjot {

// Back to the first-run state, `language` kept: `notion_settings_changing`,
// pages told, defaults in memory, settings files deleted, then `reset_done`.
void reset_settings(App& app, const SettingsReactions& reactions);

}  // namespace tallyjot
