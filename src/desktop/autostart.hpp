#pragma once

#include "core/dispatcher.hpp"

namespace tallyjot {

// Start at login, through the platform's Autostart service.
Outcome enable_autostart(Invocation& call);
Outcome disable_autostart(Invocation& call);
Outcome is_autostart_enabled(Invocation& call);
// Flips the state and checks that the system took the change.
Outcome toggle_autostart(Invocation& call);
Outcome update_tray_autostart_status(Invocation& call);

}  // namespace tallyjot
