// The program's command table: one row per command, grouped by subsystem;
// a row's page arguments in decoding order, then what it takes from the
// program. Every body lives with the subsystem whose command it is; those
// that tie subsystems together live here. The pages' copy,
// web/src/shell/commands.ts, is held to this table by a test.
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
using I = Injected;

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
      // The core itself
      {"test_command", Mode::sync, {}, {}, test_command},
      {"debug_parameters", Mode::sync, {{"apiKey", K::text}}, {}, debug_parameters},
      // Settings: loading, saving, resetting, the set-up's progress
      {"load_settings", Mode::sync, {}, {I::state}, load_settings},
      {"save_settings",
       Mode::sync,
       {{"apiKey", K::text},
        {"databaseId", K::text},
        {"databaseTitle", K::opt_text},
        {"dataSourceId", K::opt_text}},
       {I::app_handle, I::state},
       save_settings_command},
      {"reset_settings", Mode::sync, {}, {I::app_handle}, reset_settings_command},
      {"set_tutorial_seen", Mode::sync, {}, {I::app_handle, I::state}, set_tutorial_seen_command},
      {"is_setup_completed", Mode::sync, {}, {I::state}, is_setup_completed_command},
      {"save_shortcut_config",
       Mode::sync,
       {{"shortcut", K::text}},
       {I::app_handle, I::state},
       save_shortcut_config_command},
      {"save_selected_properties",
       Mode::sync,
       {{"properties", K::texts}},
       {I::app_handle, I::state},
       save_selected_properties_command},
      {"save_settings_to_store",
       Mode::sync,
       {{"apiKey", K::text},
        {"databaseId", K::text},
        {"databaseTitle", K::opt_text},
        {"dataSourceId", K::opt_text},
        {"shortcut", K::opt_text},
        {"promptMode", K::opt_text},
        {"selectedProperties", K::opt_texts},
        {"hasSeenTutorial", K::opt_boolean},
        {"language", K::opt_text}},
       {I::app_handle},
       save_settings_to_store_command},
      {"load_settings_from_store",
       Mode::sync,
       {},
       {I::app_handle},
       load_settings_from_store_command},
      // Language and prompt style
      {"get_system_locale", Mode::sync, {}, {}, get_system_locale_command},
      {"get_current_language", Mode::sync, {}, {I::state}, get_current_language_command},
      {"save_language_setting",
       Mode::sync,
       {{"language", K::text}},
       {I::app_handle, I::state},
       save_language_setting_command},
      {"toggle_prompt_mode", Mode::sync, {}, {I::app_handle}, toggle_prompt_mode_command},
      {"save_prompt_mode_setting",
       Mode::sync,
       {{"promptMode", K::text}},
       {I::app_handle, I::state},
       save_prompt_mode_setting_command},
      // Notion: reads, the schema cache, page creation
      {"test_notion_api", Mode::async, {{"apiKey", K::text}}, {}, test_notion_api},
      {"query_database_pages",
       Mode::async,
       {{"apiKey", K::text},
        {"databaseId", K::text},
        {"dataSourceId", K::opt_text},
        {"relationProperty", K::opt_text}},
       {},
       query_database_pages},
      {"fetch_database_schema",
       Mode::async,
       {{"apiKey", K::text}, {"databaseId", K::text}, {"dataSourceId", K::opt_text}},
       {},
       fetch_database_schema},
      {"fetch_data_sources",
       Mode::async,
       {{"apiKey", K::text}, {"databaseId", K::text}},
       {},
       fetch_data_sources},
      {"fetch_workspace_users", Mode::async, {{"apiKey", K::text}}, {}, fetch_workspace_users},
      {"fetch_notion_databases", Mode::async, {{"apiKey", K::text}}, {}, fetch_notion_databases},
      {"fetch_database_schema_cached",
       Mode::async,
       {{"apiKey", K::text}, {"databaseId", K::text}, {"dataSourceId", K::opt_text}},
       {I::app_handle},
       fetch_database_schema_cached},
      {"clear_schema_cache", Mode::sync, {}, {I::app_handle}, clear_schema_cache_command},
      {"add_to_notion",
       Mode::async,
       {{"properties", K::json}, {"children", K::opt_json}},
       {I::app_handle},
       add_to_notion},
      // The quick-add window
      {"open_quick_add_prompt",
       Mode::async,
       {{"fromSettings", K::opt_boolean}},
       {I::app_handle, I::state},
       open_quick_add_prompt},
      {"toggle_quick_add_prompt",
       Mode::async,
       {{"fromSettings", K::opt_boolean}},
       {I::app_handle, I::state},
       toggle_quick_add_prompt},
      {"close_quick_add_window", Mode::sync, {}, {I::app_handle}, close_quick_add_window},
      {"resize_quick_add_window",
       Mode::sync,
       {{"width", K::number}, {"height", K::number}},
       {I::app_handle},
       resize_quick_add_window},
      {"set_quick_add_always_on_top",
       Mode::sync,
       {{"alwaysOnTop", K::boolean}},
       {I::app_handle},
       set_quick_add_always_on_top},
      // The settings window
      {"hide_settings_window", Mode::sync, {}, {I::window}, hide_settings_window},
      // The global shortcut
      {"update_shortcut",
       Mode::async,
       {{"shortcut", K::text}},
       {I::app_handle},
       nullptr,
       update_shortcut},
      {"get_shortcut_route", Mode::sync, {}, {I::app_handle}, get_shortcut_route},
      // Start at login
      {"enable_autostart", Mode::sync, {}, {I::app_handle}, enable_autostart},
      {"disable_autostart", Mode::sync, {}, {I::app_handle}, disable_autostart},
      {"toggle_autostart", Mode::sync, {}, {I::app_handle}, toggle_autostart},
      {"is_autostart_enabled", Mode::sync, {}, {I::app_handle}, is_autostart_enabled},
      {"update_tray_autostart_status",
       Mode::sync,
       {},
       {I::app_handle},
       update_tray_autostart_status},
  };
  return table;
}

bool command_dispatcher(App& app, CommandCall call) {
  return dispatch_in(command_table(), app, std::move(call));
}

}  // namespace tallyjot
