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

// At start: an entry of this program's that names a program that no longer
// exists (a moved build folder, a removed package) starts the running
// program again; says so in one log line.
void follow_moved_program(App& app);

}  // namespace tallyjot
