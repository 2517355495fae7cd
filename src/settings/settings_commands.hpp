#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/result.hpp"
#include "settings/reactions.hpp"

namespace tallyjot {

// After `notion_settings_changing`, sets key, id, title and data source (empty
// for a database with one) in memory, saves
// with up to three attempts and checks the stored values again 500 ms later
// on a worker.
Status save_settings(App& app, const std::string& api_key, const std::string& database_id,
                     const std::optional<std::string>& database_title,
                     const SettingsReactions& reactions, const std::string& data_source_id = "");
// Reloads the settings and compares key and id with what was saved.
void validate_saved_settings(App& app, const std::string& api_key, const std::string& database_id);

Status set_tutorial_seen(App& app);
// Stores the selection after `notion_settings_changing`.
Status save_selected_properties(App& app, const std::vector<std::string>& properties,
                                const SettingsReactions& reactions);
Status save_shortcut_config(App& app, const std::string& shortcut);
bool is_setup_completed(App& app);

// Command bodies. The pages read the key through load_settings before they
// use it: a stored key that did not open at start gets another chance there.
Outcome load_settings(Invocation& call);
Outcome set_tutorial_seen_command(Invocation& call);
Outcome save_shortcut_config_command(Invocation& call);
Outcome is_setup_completed_command(Invocation& call);
Outcome save_settings_to_store_command(Invocation& call);
Outcome load_settings_from_store_command(Invocation& call);

}  // namespace tallyjot
