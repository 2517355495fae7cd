#pragma once

#include "core/result.hpp"

namespace tallyjot {

// Assembles the shell, builds the manifest on its own thread, builds the
// application and hands this thread to the event loop. Returns only when the
// application cannot be built.
Status run();

// The process entry: panic hook, banner, run.
void app_main();

}  // namespace tallyjot
