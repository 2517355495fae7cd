#pragma once

#include <string>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/result.hpp"
#include "settings/reactions.hpp"

namespace tallyjot {

// The lower-case language code of the system's first preferred language, or
// "en" when it reports none.
std::string get_system_locale(App& app);

// The stored language, else the system's code.
std::string get_current_language(App& app);
std::string tray_language(App& app);

// Stores "en" or "de" with every other setting; a change is followed by
// `language_changed`.
Status save_language_setting(App& app, const std::string& language,
                             const SettingsReactions& reactions);

// Command bodies.
Outcome get_system_locale_command(Invocation& call);
Outcome get_current_language_command(Invocation& call);

}  // namespace tallyjot
