#include "settings/setup_rule.hpp"

#include "core/log.hpp"
#include "settings/fields.hpp"
#include "settings/store.hpp"

namespace tallyjot {
namespace {

const char* presence(const std::string& value) {
  return value.empty() ? "MISSING" : "present";
}

}  // namespace

bool RequiredSettings::complete() const {
  return (api_key_length > 0 || api_key_unopened) && !database_id.empty() && selected_count > 0 &&
         !shortcut.empty() && !prompt_mode.empty();
}

bool stored_key_unopened(App& app) {
  SettingsStore* store = app.platform().settings_store;
  return store != nullptr && store->unopened_key().has_value();
}

RequiredSettings read_required_settings(App& app) {
  AppState& state = app.state();
  RequiredSettings r;
  r.api_key_length = state.notion_api_key.get().size();
  r.api_key_unopened = r.api_key_length == 0 && stored_key_unopened(app);
  r.database_id = state.notion_database_id.get();
  r.selected_count = state.selected_properties.get().size();
  r.shortcut = state.shortcut.get();
  r.prompt_mode = state.prompt_mode.get();
  return r;
}

const std::vector<std::string_view>& required_setting_keys() {
  static const std::vector<std::string_view> keys = {
      "notion_api_key", "notion_database_id", "selected_properties", "shortcut", "prompt_mode"};
  return keys;
}

bool complete_by_rule(const std::function<std::optional<Json>(const SettingsField&)>& stored) {
  auto filled = [&](std::string_view key) {
    for (const SettingsField& field : settings_fields()) {
      if (field.key != key) continue;
      Json value = field.reset_to.value_or(Json(nullptr));
      if (auto found = stored(field)) {
        if (auto accepted = accepted_value(field, *found)) value = std::move(*accepted);
      }
      if (value.is_string()) return !value.get_ref<const std::string&>().empty();
      return value.is_array() && !value.empty();
    }
    return false;
  };
  for (std::string_view key : required_setting_keys()) {
    if (!filled(key)) return false;
  }
  return true;
}

void apply_setup_rule(App& app, SettingsSource source) {
  RequiredSettings required = read_required_settings(app);
  bool complete = required.complete();
  if (source == SettingsSource::fallback) {
    log_out(complete ? "✅ All required settings present in fallback - marking setup as completed"
                     : "❌ Setup incomplete in fallback - missing required settings");
  } else if (complete) {
    log_out("✅ All required settings present - marking setup as completed");
    log_out(required.api_key_unopened
                ? std::string("  - API key: stored, cannot be opened now")
                : "  - API key: " + std::to_string(required.api_key_length) + " chars");
    log_out("  - Database ID: " + required.database_id);
    log_out("  - Selected properties: " + std::to_string(required.selected_count) + " items");
    log_out("  - Shortcut: " + required.shortcut);
    log_out("  - Prompt mode: " + required.prompt_mode);
  } else {
    log_out("❌ Setup incomplete - missing required settings:");
    log_out(std::string("  - API key: ") + (required.api_key_length == 0 ? "MISSING" : "present"));
    log_out(std::string("  - Database ID: ") + presence(required.database_id));
    log_out("  - Selected properties: " + std::to_string(required.selected_count) + " items" +
            (required.selected_count == 0 ? " (MISSING)" : ""));
    log_out(std::string("  - Shortcut: ") + presence(required.shortcut));
    log_out(std::string("  - Prompt mode: ") + presence(required.prompt_mode));
  }
  app.state().setup_completed.set(complete);
}

}  // namespace tallyjot
