#include "settings/persistence.hpp"

#include <filesystem>
#include <functional>
#include <system_error>
#include <variant>

#include "core/files/atomic_write.hpp"
#include "core/files/private_tree.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "settings/fields.hpp"
#include "settings/store.hpp"
#include "settings/stored_key.hpp"

namespace tallyjot {
namespace {

namespace fs = std::filesystem;

const char* bool_text(bool b) {
  return b ? "true" : "false";
}

constexpr const char* kUnopenedKeyLine =
    "❌ The stored API key cannot be opened; it stays unavailable this run and is kept on disk as "
    "it is until a new "
    "key is entered: ";

// pattern with its one "{}" replaced.
std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

Result<fs::path> resolve_config_dir(App& app) {
  SettingsStore* store = app.platform().settings_store;
  if (store == nullptr) return Error{"no settings store on this system"};
  return store->config_dir();
}

Result<std::shared_ptr<KeyValueStore>> open_settings_store(App& app) {
  SettingsStore* store = app.platform().settings_store;
  if (store == nullptr) return Error{"no settings store on this system"};
  return store->open(kSettingsFile);
}

void write_probe(const fs::path& dir) {
  fs::path probe = dir / kProbeFile;
  auto written = write_file(probe, "test");
  if (!written) {
    log_err("Failed to write test file to config directory: " + written.error());
    std::error_code ignored;
    fs::remove(probe, ignored);  // a full disk leaves it empty
    return;
  }
  log_out("Successfully wrote test file to config directory");
  std::error_code ignored;
  fs::remove(probe, ignored);
}

// The setup-completion rule over a settings file's members as `stored`
// gives them, defaults standing in for members that are missing or of
// another type: what the next load decides.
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
  return filled("notion_api_key") && filled("notion_database_id") &&
         filled("selected_properties") && filled("shortcut") && filled("prompt_mode");
}

// The rule over the store's entries once the save's values are set.
bool saved_setup_complete(KeyValueStore& kv, const SettingsSave& values) {
  return complete_by_rule([&](const SettingsField& field) -> std::optional<Json> {
    if (auto given = given_value(values, field)) return given;
    return kv.get(field.key);
  });
}

// What a fallback file holds for a field.
Json fallback_value(AppState& state, const SettingsField& field, const SettingsSave& values,
                    const std::string& stored_key, bool setup_completed) {
  if (field.kind == SettingsField::Kind::key) return stored_key;
  if (std::holds_alternative<std::monostate>(field.given)) return setup_completed;
  if (auto* text = std::get_if<std::string SettingsSave::*>(&field.given)) return values.**text;
  if (auto given = given_value(values, field)) return *given;
  return field.fallback_from_state ? field_value(state, field) : Json(nullptr);
}

Status save_fallback(App& app, const SettingsSave& values, const std::string& stored_key,
                     bool setup_completed, const std::string& store_error) {
  const std::string failure = "Failed to save settings to disk: " + store_error;
  // Only values the call did not give are read, each alone, in field order.
  Json fallback = Json::object();
  for (const SettingsField& field : settings_fields()) {
    fallback[field.key] = fallback_value(app.state(), field, values, stored_key, setup_completed);
  }
  // Its flag, too, is what a load of this file decides.
  setup_completed = complete_by_rule(
      [&](const SettingsField& field) -> std::optional<Json> { return fallback[field.key]; });
  fallback["setup_completed"] = setup_completed;
  app.state().setup_completed.set(setup_completed);

  auto dir = resolve_config_dir(app);
  if (!dir) return Error{failure};
  fs::path path = *dir / kFallbackFile;
  auto written = write_file_replacing(path, settings_text(fallback));
  if (!written) {
    log_err("Fallback save also failed: " + written.error());
    return Error{failure};
  }
  log_out("Fallback settings file saved to: " + path.string());
  return {};
}

enum class Source { store, fallback };

// The stored key opened; nothing when it cannot be opened now. It is then
// kept as it stands: taking it for the key would seal it again.
std::optional<std::string> open_key(App& app, const std::string& stored) {
  OpenedKey opened = open_stored_key(app, stored);
  SettingsStore* store = app.platform().settings_store;
  if (opened.problem) {
    log_err(kUnopenedKeyLine + *opened.problem);
    if (store != nullptr) store->set_unopened_key(stored);
    return std::nullopt;
  }
  if (store != nullptr) store->set_unopened_key(std::nullopt);
  return std::move(opened.key);
}

// Copies every accepted member that lookup finds; gives how many.
int copy_members(App& app, Source source,
                 const std::function<std::optional<Json>(const char*)>& lookup) {
  int count = 0;
  for (const SettingsField& field : settings_fields()) {
    auto found = lookup(field.key);
    if (!found) continue;
    auto value = accepted_value(field, *found);
    if (!value) continue;
    if (field.kind == SettingsField::Kind::key) {
      auto opened = open_key(app, value->get<std::string>());
      if (!opened) continue;
      value = Json(std::move(*opened));
    }
    set_field(app.state(), field, *value);
    log_out(fill(source == Source::store ? field.store_line : field.fallback_line,
                 field_text(field, *value)));
    ++count;
  }
  return count;
}

const char* presence(const std::string& value) {
  return value.empty() ? "MISSING" : "present";
}

void apply_setup_rule(App& app, Source source) {
  RequiredSettings required = read_required_settings(app);
  bool complete = required.complete();
  if (source == Source::fallback) {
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

void log_diagnostics(App& app) {
  auto dir = resolve_config_dir(app);
  if (!dir) {
    log_out("Failed to get config directory path");
    return;
  }
  fs::path file = *dir / kSettingsFile;
  log_out("Config directory path: " + dir->string());
  log_out("Expected settings path: " + file.string());
  std::error_code ec;
  if (!fs::exists(*dir, ec)) {
    log_out("Warning: Config directory does not exist");
    return;
  }
  log_out("Config directory exists");
  if (!fs::exists(file, ec)) {
    log_out("Warning: Settings file does not exist at: " + file.string());
    return;
  }
  log_out("Settings file exists at: " + file.string());
  auto text = read_file(file);
  if (text) {
    log_out("Successfully read settings file, content length: " + std::to_string(text->size()));
  } else {
    log_out("Failed to read settings file: " + text.error());
  }
}

void load_fallback(App& app, const std::string& store_error) {
  log_out("Failed to load settings, using defaults: " + store_error);
  auto dir = resolve_config_dir(app);
  if (!dir) return;
  fs::path path = *dir / kFallbackFile;
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  log_out("Found fallback settings file, attempting to load");
  auto text = read_file(path);
  if (!text) {
    log_out("Failed to read fallback settings file: " + text.error());
    return;
  }
  log_out("Read fallback settings file");
  auto parsed = read_settings_json(*text);
  if (!parsed) {
    log_out("Failed to parse fallback settings JSON: " + parsed.error());
    return;
  }
  log_out("Parsed fallback settings JSON");
  const Json& document = *parsed;
  copy_members(app, Source::fallback, [&document](const char* key) -> std::optional<Json> {
    if (!document.is_object()) return std::nullopt;
    auto it = document.find(key);
    if (it == document.end()) return std::nullopt;
    return *it;
  });
  apply_setup_rule(app, Source::fallback);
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

void load_settings_from_store(App& app) {
  log_out("Loading settings from store...");
  log_diagnostics(app);

  auto store = open_settings_store(app);
  if (!store) {
    log_out("Store not found, using defaults: " + store.error());
    return;
  }
  log_out("Successfully got store reference");
  if (auto dir = resolve_config_dir(app)) {
    std::error_code ignored;
    fs::remove(*dir / kProbeFile, ignored);  // left by a run that ended mid-probe
  }
  KeyValueStore& kv = **store;
  auto reloaded = kv.reload();
  if (!reloaded) {
    load_fallback(app, reloaded.error());
    return;
  }
  log_out("Successfully loaded settings from disk");
  int count = copy_members(app, Source::store, [&kv](const char* key) { return kv.get(key); });
  log_out("Settings loaded from disk successfully: " + std::to_string(count) + " values loaded");
  apply_setup_rule(app, Source::store);
}

void reopen_stored_key(App& app) {
  SettingsStore* store = app.platform().settings_store;
  if (store == nullptr) return;
  auto unopened = store->unopened_key();
  if (!unopened) return;
  OpenedKey opened = open_stored_key(app, *unopened);
  if (opened.problem) return;
  {
    auto key = app.state().notion_api_key.lock();
    if (!key->empty() || store->unopened_key() != unopened) return;  // a key was entered meanwhile
    *key = opened.key;
    store->set_unopened_key(std::nullopt);
  }
  log_out("✅ The stored API key could be opened now (length: " + std::to_string(opened.key.size()) +
          ")");
  app.state().setup_completed.set(read_required_settings(app).complete());
}

}  // namespace tallyjot
