#pragma once

namespace tallyjot {

// WebKit's web and network processes, children of this one, end with it:
// left alone they can outlive it and hold its output streams open.
//
// Sends them `signal_number`, waits up to `grace_ms` for them to end, kills
// what is left and reaps them all. Only system calls, no allocation: safe in
// a signal handler.
void end_child_processes(int signal_number, int grace_ms) noexcept;

// Reaps the children that have ended; how many are still running.
int running_child_processes() noexcept;

}  // namespace tallyjot
