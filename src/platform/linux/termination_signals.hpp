#pragma once

#include <functional>

namespace tallyjot {

// A termination request (SIGTERM, SIGINT, SIGHUP: logout, shutdown, a closed
// terminal) reaches `on_request` on the event loop, once per signal, with the
// signal's number; the program then ends in its own time. Should it not have
// ended `watchdog_seconds` after the first request (a loop that no longer
// runs), WebKit's processes are ended and the process exits with status 1.
void watch_termination_signals(std::function<void(int signal_number)> on_request,
                               unsigned watchdog_seconds);

// "SIGTERM", "SIGINT" or "SIGHUP".
const char* termination_signal_name(int signal_number);

}  // namespace tallyjot
