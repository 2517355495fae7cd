#include "settings/prompt_style.hpp"

#include "core/log.hpp"
#include "settings/persistence.hpp"

namespace tallyjot {

Status save_prompt_mode_setting(App& app, const std::string& prompt_mode) {
  log_out("Saving prompt_mode setting: " + prompt_mode);
  if (prompt_mode != "default" && prompt_mode != "minimal")
    return Error{"Invalid prompt mode specified."};
  app.state().prompt_mode.set(prompt_mode);
  HeldSettings held(app.state(), HeldSettings::Upto::shortcut);
  SettingsSave values = held.values();
  values.prompt_mode = prompt_mode;
  return save_settings_to_store(app, values);
}

Status toggle_prompt_mode(App& app, const SettingsReactions& reactions) {
  log_out("Toggle prompt mode command started");
  AppState& state = app.state();
  std::string current = state.prompt_mode.get();
  std::string next = current == "minimal" ? "default" : "minimal";
  log_out("Toggling mode from " + current + " to " + next);
  state.prompt_mode.set(next);

  SettingsSave values;
  values.api_key = state.notion_api_key.get();
  values.database_id = state.notion_database_id.get();
  values.prompt_mode = next;
  auto saved = save_settings_to_store(app, values);

  react(reactions.prompt_mode_toggled, app);
  log_out("Toggle prompt mode command completed");
  return saved;
}

Outcome save_prompt_mode_setting_command(Invocation& call) {
  return as_outcome(save_prompt_mode_setting(call.app(), call.text("promptMode")));
}

}  // namespace tallyjot
