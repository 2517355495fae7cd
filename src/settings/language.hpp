#pragma once

#include <string>

#include "core/app.hpp"
#include "core/result.hpp"

namespace tallyjot {

// The lower-case language code of the system's first preferred language, or
// "en" when it reports none.
std::string get_system_locale(App& app);

// The stored language, else the system's code.
std::string get_current_language(App& app);
std::string tray_language(App& app);

// Stores "en" or "de" with every other setting; rebuilds the tray when the
// language changed.
Status save_language_setting(App& app, const std::string& language);
// Stores "default" or "minimal".
Status save_prompt_mode_setting(App& app, const std::string& prompt_mode);
// Switches between the two styles, stores the new one and reopens an open
// quick-add window in it.
Status toggle_prompt_mode(App& app);

}  // namespace tallyjot
