#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace tallyjot {

// Parses a settings file's text with read_json; a failure says where and
// what kind of error, never what the file holds.
Result<Json> read_settings_json(std::string_view text);

// The settings files' form: two-blank indent, one member or element per line,
// no newline after the last brace.
std::string settings_text(const Json& value);

// One JSON object file kept as a map in memory. Every operation is atomic and
// may be called from any thread.
class KeyValueStore : public std::enable_shared_from_this<KeyValueStore> {
 public:
  KeyValueStore(std::filesystem::path path, Runtime& runtime,
                std::chrono::milliseconds autosave_delay);

  const std::filesystem::path& path() const { return path_; }

  std::optional<Json> get(const std::string& key);
  // Also saves the whole map after the autosave delay; a newer set restarts it.
  void set(const std::string& key, Json value);
  // Also drops a pending automatic save, so that files deleted after a
  // remove are not written again.
  void remove(const std::string& key);
  Status save();
  // Merges the file's members into the map; fails when the file is missing
  // or does not hold a JSON object.
  Status reload();

  // Fills the map from the file; a missing or unreadable file leaves it empty.
  void load_initial();

 private:
  void autosave(std::uint64_t generation);
  Status save_locked();

  std::filesystem::path path_;
  Runtime& runtime_;
  std::chrono::milliseconds autosave_delay_;
  std::mutex mutex_;
  Json map_ = Json::object();
  std::uint64_t generation_ = 0;  // bumped by every set and remove
};

// Where the settings files live, per platform.
using ConfigDirResolver = std::function<Result<std::filesystem::path>()>;

// The key-value store facility: one store per file of the configuration
// directory, opened once per run.
class SettingsStore {
 public:
  SettingsStore(ConfigDirResolver resolve, Runtime& runtime,
                std::chrono::milliseconds autosave_delay = std::chrono::milliseconds(100));

  Result<std::filesystem::path> config_dir() const;
  // The first open of a file reads it; later opens return the same store.
  // The first open in a folder also clears the temporaries an earlier run
  // left there.
  Result<std::shared_ptr<KeyValueStore>> open(const std::string& file_name);

  // The stored API key text that this run could not open, which saves leave
  // as it stands; nothing once a key is entered or the stored one opens.
  std::optional<std::string> unopened_key();
  void set_unopened_key(std::optional<std::string> stored);

 private:
  ConfigDirResolver resolve_;
  Runtime& runtime_;
  std::chrono::milliseconds autosave_delay_;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<KeyValueStore>> stores_;
  std::optional<std::string> unopened_key_;
};

}  // namespace tallyjot
