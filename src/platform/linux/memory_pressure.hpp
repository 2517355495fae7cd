#pragma once

#include <functional>

namespace tallyjot {

// The machine's memory pressure from a kernel pressure-stall trigger. WebKit's
// own monitor reads the machine's memory every few seconds on a thread of its
// own, all day; the trigger wakes the program only when tasks stall for
// memory.

// Opens the trigger; at the program's entry, before any thread starts. When
// it opens, WebKit's polling monitor is switched off; false when the kernel
// offers no trigger, and the polling monitor then stays.
bool open_memory_pressure_trigger();

// Calls `relieve` on the main loop each time the trigger fires; nothing when
// no trigger is open.
void on_memory_pressure(std::function<void()> relieve);

}  // namespace tallyjot
