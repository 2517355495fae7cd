#pragma once

#include <filesystem>
#include <memory>

#include "core/app.hpp"
#include "core/result.hpp"
#include "settings/store.hpp"

namespace tallyjot {

// The configuration folder, from the platform's settings store.
Result<std::filesystem::path> resolve_config_dir(App& app);

// The store of "settings.json", opened once per run.
Result<std::shared_ptr<KeyValueStore>> open_settings_store(App& app);

// Writes and removes "test_write.tmp" in `dir`, logging whether it could.
void write_probe(const std::filesystem::path& dir);

// Removes the probe file a run that ended mid-probe left behind.
void clear_left_probe(App& app);

// Logs where the settings file should be and whether it can be read.
void log_diagnostics(App& app);

}  // namespace tallyjot
