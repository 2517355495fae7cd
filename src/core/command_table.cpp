// The program's command table: one row per command, arguments in decoding
// order. Bodies live with their subsystems.
#include <string>

#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "settings/snapshot.hpp"

namespace tallyjot {
namespace {

using K = ArgKind;

Outcome test_command(Invocation&) { return Json(liveness_text()); }

Outcome debug_parameters(Invocation& c) {
  const std::string& key = c.text("apiKey");
  log_out("Debug parameters called with: " + std::to_string(key.size()));
  return Json("Received key: " + key);
}

Outcome load_settings(Invocation& c) { return settings_snapshot(c.state()); }

}  // namespace

const CommandTable& command_table() {
  static const CommandTable table = {
      {"test_command", Mode::sync, {}, test_command},
      {"load_settings", Mode::sync, {{"state", K::state}}, load_settings},
      {"debug_parameters", Mode::sync, {{"apiKey", K::text}}, debug_parameters},
  };
  return table;
}

}  // namespace tallyjot
