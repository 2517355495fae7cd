#pragma once

#include "app/command_line.hpp"
#include "core/result.hpp"

namespace tallyjot {

// Assembles the shell, builds the manifest on its own thread, builds the
// application and hands this thread to the event loop. Returns only when the
// application cannot be built, or when the start's request is passed on.
Status run(const StartRequest& request = {});

// The process entry: the command line, panic hook, banner, run. Returns the
// exit code.
int app_main(int argc, char** argv);

}  // namespace tallyjot
