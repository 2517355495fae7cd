#include "settings/settings_commands.hpp"

#include <chrono>

#include "core/log.hpp"
#include "settings/persistence.hpp"
#include "settings/snapshot.hpp"
#include "settings/stored_key.hpp"

namespace tallyjot {

constexpr int kSaveAttempts = 3;
constexpr auto kValidationDelay = std::chrono::milliseconds(500);

Status save_settings(App& app, const std::string& api_key, const std::string& database_id,
                     const std::optional<std::string>& database_title,
                     const SettingsReactions& reactions, const std::string& data_source_id) {
  log_out("Saving settings: api_key_length=" + std::to_string(api_key.size()) +
          ", database_id=" + database_id + ", database_title=" + database_title.value_or("") +
          (data_source_id.empty() ? "" : ", data_source_id=" + data_source_id));
  react(reactions.notion_settings_changing, app);

  AppState& state = app.state();
  state.notion_api_key.set(api_key);
  state.notion_database_id.set(database_id);
  if (database_title) state.notion_database_title.set(*database_title);
  state.notion_data_source_id.set(data_source_id);
  // An empty key keeps a stored one that could not be opened (see the save).
  bool setup_completed = (!api_key.empty() || stored_key_unopened(app)) && !database_id.empty();
  state.setup_completed.set(setup_completed);
  log_out(std::string("In-memory state updated, setup_completed=") +
          (setup_completed ? "true" : "false"));

  SettingsSave values;
  values.api_key = api_key;
  values.database_id = database_id;
  values.database_title = database_title;
  values.data_source_id = data_source_id;
  for (int attempt = 1; attempt <= kSaveAttempts; ++attempt) {
    auto saved = save_settings_to_store(app, values);
    if (!saved) {
      log_out("Failed to save settings on attempt " + std::to_string(attempt) + ": " +
              saved.error());
      continue;
    }
    log_out("Settings successfully saved to store on attempt " + std::to_string(attempt));
    // The reload runs on the event loop between commands: beside them it
    // could bring back a value from before a save that a command made meanwhile.
    App* handle = &app;
    app.runtime().spawn_after(kValidationDelay, [handle, api_key, database_id] {
      handle->shell().post([handle, api_key, database_id] {
        validate_saved_settings(*handle, api_key, database_id);
      });
    });
    return {};
  }
  return Error{"Failed to save settings after multiple attempts"};
}

void validate_saved_settings(App& app, const std::string& api_key, const std::string& database_id) {
  load_settings_from_store(app);
  std::string loaded_key = app.state().notion_api_key.get();
  std::string loaded_id = app.state().notion_database_id.get();
  if (loaded_key == api_key && loaded_id == database_id) {
    log_out("Settings validation successful - values match what was saved");
    return;
  }
  log_out("Settings validation failed - values don't match what was saved!");
  log_out("Expected api_key_length=" + std::to_string(api_key.size()) + ", got " +
          std::to_string(loaded_key.size()));
  log_out("Expected database_id=" + database_id + ", got " + loaded_id);
}

Status set_tutorial_seen(App& app) {
  log_out("Marking tutorial as seen");
  app.state().has_seen_tutorial.set(true);
  HeldSettings held(app.state(), HeldSettings::Upto::prompt_mode);
  SettingsSave values = held.values();
  values.has_seen_tutorial = true;
  return save_settings_to_store(app, values);
}

Status save_selected_properties(App& app, const std::vector<std::string>& properties,
                                const SettingsReactions& reactions) {
  log_out("Saving selected properties: " + format_list(properties));
  react(reactions.notion_settings_changing, app);
  app.state().selected_properties.set(properties);
  HeldSettings held(app.state(), HeldSettings::Upto::prompt_mode);
  SettingsSave values = held.values();
  values.selected_properties = properties;
  return save_settings_to_store(app, values);
}

Status save_shortcut_config(App& app, const std::string& shortcut) {
  app.state().shortcut.set(shortcut);
  HeldSettings held(app.state(), HeldSettings::Upto::title);
  SettingsSave values = held.values();
  values.shortcut = shortcut;
  return save_settings_to_store(app, values);
}

bool is_setup_completed(App& app) {
  RequiredSettings required = read_required_settings(app);
  bool flag = app.state().setup_completed.get();
  return required.complete() && flag;
}

Outcome load_settings(Invocation& call) {
  reopen_stored_key(call.app());
  return page_settings_snapshot(call.app());
}

Outcome set_tutorial_seen_command(Invocation& call) {
  return as_outcome(set_tutorial_seen(call.app()));
}

Outcome save_shortcut_config_command(Invocation& call) {
  return as_outcome(save_shortcut_config(call.app(), call.text("shortcut")));
}

Outcome is_setup_completed_command(Invocation& call) {
  return Json(is_setup_completed(call.app()));
}

Outcome save_settings_to_store_command(Invocation& call) {
  SettingsSave values;
  values.api_key = entered_key(call.text("apiKey"));
  values.database_id = call.text("databaseId");
  values.database_title = call.opt_text("databaseTitle");
  values.data_source_id = call.opt_text("dataSourceId");
  values.shortcut = call.opt_text("shortcut");
  values.prompt_mode = call.opt_text("promptMode");
  values.selected_properties = call.opt_texts("selectedProperties");
  values.has_seen_tutorial = call.opt_boolean("hasSeenTutorial");
  values.language = call.opt_text("language");
  return as_outcome(save_settings_to_store(call.app(), values));
}

Outcome load_settings_from_store_command(Invocation& call) {
  load_settings_from_store(call.app());
  return Json(nullptr);
}

}  // namespace tallyjot
