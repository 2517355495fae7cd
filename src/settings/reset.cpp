#include "settings/reset.hpp"

#include <filesystem>
#include <system_error>

#include "core/log.hpp"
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
  state.notion_api_key.set("");
  state.notion_database_id.set("");
  state.notion_database_title.set("");
  state.shortcut.set(kDefaultShortcut);
  state.setup_completed.set(false);
  state.prompt_mode.set(kDefaultPromptMode);
  state.selected_properties.set({});
  state.has_seen_tutorial.set(false);

  SettingsStore* settings = app.platform().settings_store;
  if (settings != nullptr) {
    settings->set_unopened_key(std::nullopt);
    if (auto store = settings->open(kSettingsFile)) {
      for (const char* key : {"notion_api_key", "notion_database_id", "notion_database_title", "shortcut",
                              "setup_completed", "prompt_mode", "selected_properties", "has_seen_tutorial"}) {
        (*store)->remove(key);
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
