#include "settings/settings_paths.hpp"

#include <system_error>

#include "core/files/atomic_write.hpp"
#include "core/log.hpp"
#include "settings/persistence.hpp"

namespace tallyjot {

namespace fs = std::filesystem;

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

void clear_left_probe(App& app) {
  if (auto dir = resolve_config_dir(app)) {
    std::error_code ignored;
    fs::remove(*dir / kProbeFile, ignored);
  }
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

}  // namespace tallyjot
