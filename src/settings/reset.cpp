#include "settings/reset.hpp"

#include <filesystem>
#include <system_error>

#include "core/log.hpp"
#include "settings/fields.hpp"
#include "settings/persistence.hpp"
#include "settings/store.hpp"

namespace tallyjot {
namespace {

namespace fs = std::filesystem;

void delete_if_present(const fs::path& path, const char* failure) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  fs::remove(path, ec);
  if (ec) log_err(failure + ec.message());
}

}  // namespace

void reset_settings(App& app, const SettingsReactions& reactions) {
  react(reactions.notion_settings_changing, app);
  app.shell().emit_all("settings-reset", nullptr);

  AppState& state = app.state();
  for (const SettingsField& field : settings_fields()) {
    if (field.reset_to) set_field(state, field, *field.reset_to);
  }

  SettingsStore* settings = app.platform().settings_store;
  if (settings != nullptr) {
    settings->set_unopened_key(std::nullopt);
    if (auto store = settings->open(kSettingsFile)) {
      for (const SettingsField& field : settings_fields()) {
        if (field.reset_to) (*store)->remove(field.key);
      }
    }
    if (auto dir = settings->config_dir()) {
      delete_if_present(*dir / kSettingsFile, "Failed to delete settings file: ");
      delete_if_present(*dir / kFallbackFile, "Failed to delete fallback settings file: ");
    }
  }

  react(reactions.reset_done, app);
}

}  // namespace tallyjot
