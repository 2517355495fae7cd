// Saving the settings: to the store, else to the fallback file; and the
// settings a command passes from AppState.
#include "settings/persistence.hpp"

#include <filesystem>
#include <system_error>
#include <variant>

#include "core/files/private_tree.hpp"
#include "core/log.hpp"
#include "settings/fallback_file.hpp"
#include "settings/fields.hpp"
#include "settings/line_pattern.hpp"
#include "settings/settings_paths.hpp"
#include "settings/store.hpp"
#include "settings/stored_key.hpp"

namespace tallyjot {
namespace {

namespace fs = std::filesystem;

const char* bool_text(bool b) {
  return b ? "true" : "false";
}

// The rule over the store's entries once the save's values are set.
bool saved_setup_complete(KeyValueStore& kv, const SettingsSave& values) {
  return complete_by_rule([&](const SettingsField& field) -> std::optional<Json> {
    if (auto given = given_value(values, field)) return given;
    return kv.get(field.key);
  });
}

}  // namespace

HeldSettings::HeldSettings(AppState& state, Upto last) {
  api_key_.emplace(state.notion_api_key);
  database_id_.emplace(state.notion_database_id);
  title_.emplace(state.notion_database_title);
  if (last == Upto::title) return;
  shortcut_.emplace(state.shortcut);
  if (last == Upto::shortcut) return;
  prompt_mode_.emplace(state.prompt_mode);
  if (last == Upto::prompt_mode) return;
  selected_.emplace(state.selected_properties);
  tutorial_.emplace(state.has_seen_tutorial);
}

SettingsSave HeldSettings::values() {
  SettingsSave v;
  v.api_key = **api_key_;
  v.database_id = **database_id_;
  v.database_title = **title_;
  if (shortcut_) v.shortcut = **shortcut_;
  if (prompt_mode_) v.prompt_mode = **prompt_mode_;
  if (selected_) v.selected_properties = **selected_;
  if (tutorial_) v.has_seen_tutorial = **tutorial_;
  return v;
}

std::string format_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + items[i] + "\"";
  }
  return out + "]";
}

Status save_settings_to_store(App& app, const SettingsSave& values) {
  log_out("Saving settings to store: database_id=" + values.database_id +
          ", title=" + values.database_title.value_or("none") + ", shortcut=" +
          values.shortcut.value_or("none") + ", language=" + values.language.value_or("none"));

  auto dir = resolve_config_dir(app);
  if (!dir) {
    std::string text = "Failed to get app config directory: " + dir.error();
    log_err(text);
    return Error{text};
  }
  log_out("Config directory path: " + dir->string());

  std::error_code ec;
  auto status = fs::status(*dir, ec);
  if (ec || !fs::exists(status)) {
    log_out("Config directory doesn't exist, creating it...");
    ec = create_private_folder(*dir);
    if (ec) {
      std::string text = "Failed to create config directory: " + ec.message();
      log_err(text);
      return Error{text};
    }
    log_out("Config directory created successfully");
  } else {
    log_out("Config directory already exists");
  }

  write_probe(*dir);

  auto store = open_settings_store(app);
  if (!store) {
    std::string text = "Failed to create/get store: " + store.error();
    log_err(text);
    return Error{text};
  }
  log_out("Successfully created/got store");

  // The flag written is the one the next load will find: the setup rule over
  // the file as this save leaves it. AppState follows, so the two agree.
  const bool setup_completed = saved_setup_complete(**store, values);
  app.state().setup_completed.set(setup_completed);
  log_out(std::string("setup_completed status: ") + bool_text(setup_completed));

  // The key is sealed before anything is set, so a key that cannot be
  // protected is never written at all.
  auto stored_key = stored_key_form(app, values.api_key);
  if (!stored_key) {
    std::string text = "Failed to protect API key: " + stored_key.error();
    log_err(text);
    return Error{text};
  }

  KeyValueStore& kv = **store;
  SettingsStore& settings = *app.platform().settings_store;
  const SettingsField* from_state = nullptr;
  for (const SettingsField& field : settings_fields()) {
    if (std::holds_alternative<std::monostate>(field.given)) {
      from_state = &field;  // written last
      continue;
    }
    if (field.kind == SettingsField::Kind::key) {
      if (!values.api_key.empty()) {
        log_out(fill(field.save_line, field_text(field, values.api_key)));
        kv.set(field.key, *stored_key);
        settings.set_unopened_key(std::nullopt);
      } else if (auto unopened = settings.unopened_key()) {
        // A key this run could not open is written back exactly as it was read.
        *stored_key = *unopened;
        kv.set(field.key, *unopened);
      }
      continue;
    }
    auto value = given_value(values, field);
    if (!value) continue;
    log_out(fill(field.save_line, field_text(field, *value)));
    kv.set(field.key, std::move(*value));
  }
  log_out(fill(from_state->save_line, bool_text(setup_completed)));
  kv.set(from_state->key, setup_completed);

  auto saved = kv.save();
  if (saved) {
    log_out("Settings saved to disk successfully");
    return {};
  }
  log_err("Failed to save settings to disk: " + saved.error());
  log_out("Attempting fallback save method...");
  return save_fallback(app, values, *stored_key, setup_completed, saved.error());
}

}  // namespace tallyjot
