#pragma once

#include <string>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/result.hpp"
#include "settings/reactions.hpp"

namespace tallyjot {

// Stores "default" or "minimal".
Status save_prompt_mode_setting(App& app, const std::string& prompt_mode);
// Switches between the two styles and stores the new one; then
// `prompt_mode_toggled`.
Status toggle_prompt_mode(App& app, const SettingsReactions& reactions);

Outcome save_prompt_mode_setting_command(Invocation& call);

}  // namespace tallyjot
