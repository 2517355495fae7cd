#pragma once

#include "core/app.hpp"
#include "core/result.hpp"

namespace tallyjot {

// The start-up step, run once on the event-loop thread before any command:
// loads the settings, decides between background mode and the first-run
// setup, creates the tray and registers the global shortcut. Fails only when
// the global-shortcut handler cannot be installed.
Status setup_hook(App& app);

}  // namespace tallyjot
