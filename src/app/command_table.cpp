// The program's command table: one row per command, arguments in decoding
// order. Every body is `Outcome f(Invocation&)` and lives with the subsystem
// whose command it is; those that tie subsystems together live here.
#include <string>

#include "app/command_table.hpp"
#include "app/settings_reactions.hpp"
#include "core/log.hpp"
#include "desktop/autostart.hpp"
#include "desktop/quick_add.hpp"
#include "desktop/settings_window.hpp"
#include "desktop/shortcut.hpp"
#include "notion/page_create.hpp"
#include "notion/read_commands.hpp"
#include "notion/schema_cache.hpp"
#include "settings/language.hpp"
#include "settings/prompt_style.hpp"
#include "settings/reset.hpp"
#include "settings/settings_commands.hpp"
#include "settings/stored_key.hpp"

namespace tallyjot {
namespace {

using K = ArgKind;

Outcome test_command(Invocation&) {
  return Json(liveness_text());
}

Outcome debug_parameters(Invocation& c) {
  const std::string& key = c.text("apiKey");
  log_out("Debug parameters called with: " + std::to_string(key.size()));
  return Json("Received key: " + key);
}

// The settings commands whose changes reach other subsystems: the settings'
// part, then this program's reactions.
Outcome save_settings_command(Invocation& c) {
  return as_outcome(save_settings(c.app(), entered_key(c.text("apiKey")), c.text("databaseId"),
                                  c.opt_text("databaseTitle"), settings_reactions(),
                                  c.opt_text("dataSourceId").value_or("")));
}

Outcome reset_settings_command(Invocation& c) {
  reset_settings(c.app(), settings_reactions());
  return Json(nullptr);
}

Outcome toggle_prompt_mode_command(Invocation& c) {
  return as_outcome(toggle_prompt_mode(c.app(), settings_reactions()));
}

Outcome save_language_setting_command(Invocation& c) {
  return as_outcome(save_language_setting(c.app(), c.text("language"), settings_reactions()));
}

Outcome save_selected_properties_command(Invocation& c) {
  return as_outcome(save_selected_properties(c.app(), c.texts("properties"), settings_reactions()));
}

}  // namespace

const CommandTable& command_table() {
  static const CommandTable table = {
      {"test_command", Mode::sync, {}, test_command},
      {"load_settings", Mode::sync, {{"state", K::state}}, load_settings},
      {"save_settings",
       Mode::sync,
       {{"apiKey", K::text},
        {"databaseId", K::text},
        {"databaseTitle", K::opt_text},
        {"dataSourceId", K::opt_text},
        {"appHandle", K::app_handle},
        {"state", K::state}},
       save_settings_command},
      {"reset_settings", Mode::sync, {{"appHandle", K::app_handle}}, reset_settings_command},
      {"debug_parameters", Mode::sync, {{"apiKey", K::text}}, debug_parameters},
      {"enable_autostart", Mode::sync, {{"appHandle", K::app_handle}}, enable_autostart},
      {"toggle_autostart", Mode::sync, {{"appHandle", K::app_handle}}, toggle_autostart},
      {"set_tutorial_seen",
       Mode::sync,
       {{"appHandle", K::app_handle}, {"state", K::state}},
       set_tutorial_seen_command},
      {"disable_autostart", Mode::sync, {{"appHandle", K::app_handle}}, disable_autostart},
      {"get_system_locale", Mode::sync, {}, get_system_locale_command},
      {"is_setup_completed", Mode::sync, {{"state", K::state}}, is_setup_completed_command},
      {"toggle_prompt_mode",
       Mode::sync,
       {{"appHandle", K::app_handle}},
       toggle_prompt_mode_command},
      {"save_shortcut_config",
       Mode::sync,
       {{"shortcut", K::text}, {"appHandle", K::app_handle}, {"state", K::state}},
       save_shortcut_config_command},
      {"hide_settings_window", Mode::sync, {{"window", K::window}}, hide_settings_window},
      {"is_autostart_enabled", Mode::sync, {{"appHandle", K::app_handle}}, is_autostart_enabled},
      {"get_current_language", Mode::sync, {{"state", K::state}}, get_current_language_command},
      {"save_language_setting",
       Mode::sync,
       {{"language", K::text}, {"appHandle", K::app_handle}, {"state", K::state}},
       save_language_setting_command},
      {"close_quick_add_window",
       Mode::sync,
       {{"appHandle", K::app_handle}},
       close_quick_add_window},
      {"save_settings_to_store",
       Mode::sync,
       {{"appHandle", K::app_handle},
        {"apiKey", K::text},
        {"databaseId", K::text},
        {"databaseTitle", K::opt_text},
        {"dataSourceId", K::opt_text},
        {"shortcut", K::opt_text},
        {"promptMode", K::opt_text},
        {"selectedProperties", K::opt_texts},
        {"hasSeenTutorial", K::opt_boolean},
        {"language", K::opt_text}},
       save_settings_to_store_command},
      {"resize_quick_add_window",
       Mode::sync,
       {{"appHandle", K::app_handle}, {"width", K::number}, {"height", K::number}},
       resize_quick_add_window},
      {"load_settings_from_store",
       Mode::sync,
       {{"appHandle", K::app_handle}},
       load_settings_from_store_command},
      {"save_prompt_mode_setting",
       Mode::sync,
       {{"promptMode", K::text}, {"appHandle", K::app_handle}, {"state", K::state}},
       save_prompt_mode_setting_command},
      {"save_selected_properties",
       Mode::sync,
       {{"properties", K::texts}, {"appHandle", K::app_handle}, {"state", K::state}},
       save_selected_properties_command},
      {"set_quick_add_always_on_top",
       Mode::sync,
       {{"appHandle", K::app_handle}, {"alwaysOnTop", K::boolean}},
       set_quick_add_always_on_top},
      {"update_tray_autostart_status",
       Mode::sync,
       {{"appHandle", K::app_handle}},
       update_tray_autostart_status},
      {"get_shortcut_route", Mode::sync, {{"appHandle", K::app_handle}}, get_shortcut_route},
      {"update_shortcut",
       Mode::async,
       {{"shortcut", K::text}, {"appHandle", K::app_handle}},
       nullptr,
       update_shortcut},
      {"open_quick_add_prompt",
       Mode::async,
       {{"appHandle", K::app_handle}, {"state", K::state}, {"fromSettings", K::opt_boolean}},
       open_quick_add_prompt},
      {"toggle_quick_add_prompt",
       Mode::async,
       {{"appHandle", K::app_handle}, {"state", K::state}, {"fromSettings", K::opt_boolean}},
       toggle_quick_add_prompt},
      {"clear_schema_cache",
       Mode::sync,
       {{"appHandle", K::app_handle}},
       clear_schema_cache_command},
      {"add_to_notion",
       Mode::async,
       {{"properties", K::json}, {"children", K::opt_json}, {"appHandle", K::app_handle}},
       add_to_notion},
      {"test_notion_api", Mode::async, {{"apiKey", K::text}}, test_notion_api},
      {"query_database_pages",
       Mode::async,
       {{"apiKey", K::text}, {"databaseId", K::text}, {"dataSourceId", K::opt_text}},
       query_database_pages},
      {"fetch_database_schema",
       Mode::async,
       {{"apiKey", K::text}, {"databaseId", K::text}, {"dataSourceId", K::opt_text}},
       fetch_database_schema},
      {"fetch_data_sources",
       Mode::async,
       {{"apiKey", K::text}, {"databaseId", K::text}},
       fetch_data_sources},
      {"fetch_workspace_users", Mode::async, {{"apiKey", K::text}}, fetch_workspace_users},
      {"fetch_notion_databases", Mode::async, {{"apiKey", K::text}}, fetch_notion_databases},
      {"fetch_database_schema_cached",
       Mode::async,
       {{"apiKey", K::text},
        {"databaseId", K::text},
        {"dataSourceId", K::opt_text},
        {"appHandle", K::app_handle}},
       fetch_database_schema_cached},
  };
  return table;
}

bool command_dispatcher(App& app, CommandCall call) {
  return dispatch_in(command_table(), app, std::move(call));
}

}  // namespace tallyjot
