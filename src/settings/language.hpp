#pragma once

#include <string>

#include "core/app.hpp"

namespace tallyjot {

// The lower-case language code of the system's first preferred language, or
// "en" when it reports none.
std::string get_system_locale(App& app);

// The stored language, else the system's code.
std::string get_current_language(App& app);
std::string tray_language(App& app);

}  // namespace tallyjot
