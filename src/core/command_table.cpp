// The program's command table: one row per command, arguments in decoding
// order. Bodies live with their subsystems.
#include <string>

#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "desktop/autostart.hpp"
#include "desktop/quick_add.hpp"
#include "desktop/settings_window.hpp"
#include "desktop/shortcut.hpp"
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
      {"enable_autostart", Mode::sync, {{"appHandle", K::app_handle}}, enable_autostart},
      {"toggle_autostart", Mode::sync, {{"appHandle", K::app_handle}}, toggle_autostart},
      {"disable_autostart", Mode::sync, {{"appHandle", K::app_handle}}, disable_autostart},
      {"get_system_locale", Mode::sync, {}, get_system_locale_command},
      {"hide_settings_window", Mode::sync, {{"window", K::window}}, hide_settings_window},
      {"is_autostart_enabled", Mode::sync, {{"appHandle", K::app_handle}}, is_autostart_enabled},
      {"get_current_language", Mode::sync, {{"state", K::state}}, get_current_language_command},
      {"close_quick_add_window", Mode::sync, {{"appHandle", K::app_handle}}, close_quick_add_window},
      {"resize_quick_add_window", Mode::sync,
       {{"appHandle", K::app_handle}, {"width", K::number}, {"height", K::number}}, resize_quick_add_window},
      {"set_quick_add_always_on_top", Mode::sync, {{"appHandle", K::app_handle}, {"alwaysOnTop", K::boolean}},
       set_quick_add_always_on_top},
      {"update_tray_autostart_status", Mode::sync, {{"appHandle", K::app_handle}}, update_tray_autostart_status},
      {"update_shortcut", Mode::async, {{"shortcut", K::text}, {"appHandle", K::app_handle}}, nullptr,
       update_shortcut},
      {"open_quick_add_prompt", Mode::async,
       {{"appHandle", K::app_handle}, {"state", K::state}, {"fromSettings", K::opt_boolean}}, open_quick_add_prompt},
      {"toggle_quick_add_prompt", Mode::async,
       {{"appHandle", K::app_handle}, {"state", K::state}, {"fromSettings", K::opt_boolean}},
       toggle_quick_add_prompt},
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
