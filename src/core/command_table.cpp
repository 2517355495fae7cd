// The program's command table: one row per command, arguments in decoding
// order. Bodies live with their subsystems.
#include <string>

#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "desktop/settings_window.hpp"
#include "notion/page_create.hpp"
#include "notion/read_commands.hpp"
#include "notion/schema_cache.hpp"
#include "settings/language.hpp"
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

Outcome get_system_locale_command(Invocation& c) { return Json(get_system_locale(c.app())); }

Outcome get_current_language_command(Invocation& c) { return Json(get_current_language(c.app())); }

}  // namespace

const CommandTable& command_table() {
  static const CommandTable table = {
      {"test_command", Mode::sync, {}, test_command},
      {"load_settings", Mode::sync, {{"state", K::state}}, load_settings},
      {"debug_parameters", Mode::sync, {{"apiKey", K::text}}, debug_parameters},
      {"get_system_locale", Mode::sync, {}, get_system_locale_command},
      {"hide_settings_window", Mode::sync, {{"window", K::window}}, hide_settings_window},
      {"get_current_language", Mode::sync, {{"state", K::state}}, get_current_language_command},
      {"clear_schema_cache", Mode::sync, {{"appHandle", K::app_handle}}, clear_schema_cache_command},
      {"add_to_notion",
       Mode::async,
       {{"properties", K::json}, {"children", K::opt_json}, {"appHandle", K::app_handle}},
       add_to_notion},
      {"test_notion_api", Mode::async, {{"apiKey", K::text}}, test_notion_api},
      {"query_database_pages",
       Mode::async,
       {{"apiKey", K::text}, {"databaseId", K::text}},
       query_database_pages},
      {"fetch_database_schema",
       Mode::async,
       {{"apiKey", K::text}, {"databaseId", K::text}},
       fetch_database_schema},
      {"fetch_workspace_users", Mode::async, {{"apiKey", K::text}}, fetch_workspace_users},
      {"fetch_notion_databases", Mode::async, {{"apiKey", K::text}}, fetch_notion_databases},
      {"fetch_database_schema_cached",
       Mode::async,
       {{"apiKey", K::text}, {"databaseId", K::text}, {"appHandle", K::app_handle}},
       fetch_database_schema_cached},
  };
  return table;
}

}  // namespace tallyjot
