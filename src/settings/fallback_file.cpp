#include "settings/fallback_file.hpp"

#include <filesystem>
#include <system_error>
#include <variant>

#include "core/files/atomic_write.hpp"
#include "core/log.hpp"
#include "settings/fields.hpp"
#include "settings/settings_paths.hpp"
#include "settings/store.hpp"

namespace tallyjot {
namespace {

namespace fs = std::filesystem;

// What a fallback file holds for a field.
Json fallback_value(AppState& state, const SettingsField& field, const SettingsSave& values,
                    const std::string& stored_key, bool setup_completed) {
  if (field.kind == SettingsField::Kind::key) return stored_key;
  if (std::holds_alternative<std::monostate>(field.given)) return setup_completed;
  if (auto* text = std::get_if<std::string SettingsSave::*>(&field.given)) return values.**text;
  if (auto given = given_value(values, field)) return *given;
  return field.fallback_from_state ? field_value(state, field) : Json(nullptr);
}

}  // namespace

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

std::optional<Json> read_fallback_file(App& app) {
  auto dir = resolve_config_dir(app);
  if (!dir) return std::nullopt;
  fs::path path = *dir / kFallbackFile;
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  log_out("Found fallback settings file, attempting to load");
  auto text = read_file(path);
  if (!text) {
    log_out("Failed to read fallback settings file: " + text.error());
    return std::nullopt;
  }
  log_out("Read fallback settings file");
  auto parsed = read_settings_json(*text);
  if (!parsed) {
    log_out("Failed to parse fallback settings JSON: " + parsed.error());
    return std::nullopt;
  }
  log_out("Parsed fallback settings JSON");
  return std::move(*parsed);
}

}  // namespace tallyjot
