#include "platform/linux/debug_environment.hpp"

#include <cstdlib>

namespace tallyjot {

std::span<const char* const> debugging_variables() {
  static constexpr const char* kNames[] = {
      "WEBKIT_INSPECTOR_SERVER",       // WebKit's remote inspector
      "WEBKIT_INSPECTOR_HTTP_SERVER",  // the same, served to a browser
      "SSLKEYLOGFILE",                 // libcurl's and GnuTLS's TLS key log
      "GNUTLS_DEBUG_LEVEL",            // GnuTLS's debug output
  };
  return kNames;
}

void remove_debugging_variables() {
  for (const char* name : debugging_variables()) ::unsetenv(name);
}

namespace {

// Before every static initialiser of the program (libcurl's set-up reads
// SSLKEYLOGFILE in one); the shipped entry links this file.
[[gnu::constructor(101)]] void remove_before_static_initialisers() {
  remove_debugging_variables();
}

}  // namespace

}  // namespace tallyjot
