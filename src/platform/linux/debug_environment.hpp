#pragma once

#include <span>

namespace tallyjot {

// Variables by which WebKitGTK, libcurl and GnuTLS open a debugging door:
// a remote inspector on a TCP port, a file of TLS session secrets, debug
// output that may hold secrets.
std::span<const char* const> debugging_variables();

// Takes them out of the process environment, so that neither the libraries
// here nor the web and network processes they start see them. A program
// that calls it (at its entry, before any thread starts) also has it run
// before its static initialisers. (GnuTLS reads its debug level as
// it is loaded, before the entry: this process logs GnuTLS's start-up, its
// web and network processes, where the TLS is, nothing.)
void remove_debugging_variables();

}  // namespace tallyjot
