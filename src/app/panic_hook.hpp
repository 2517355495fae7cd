#pragma once

namespace tallyjot {

// Installs the one process-wide crash reporter: an uncaught exception or a
// fatal signal anywhere becomes one "Application panicked: ..." line on
// standard error, and the process ends with code 101.
void panic_hook();

}  // namespace tallyjot
