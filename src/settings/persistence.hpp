#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/guarded.hpp"
#include "core/result.hpp"
#include "settings/setup_rule.hpp"

namespace tallyjot {

inline constexpr const char* kSettingsFile = "settings.json";
inline constexpr const char* kFallbackFile = "settings_fallback.json";
inline constexpr const char* kProbeFile = "test_write.tmp";

// What one save writes; a value left empty is not given.
struct SettingsSave {
  std::string api_key;
  std::string database_id;
  std::optional<std::string> database_title;
  std::optional<std::string> data_source_id;
  std::optional<std::string> shortcut;
  std::optional<std::string> prompt_mode;
  std::optional<std::vector<std::string>> selected_properties;
  std::optional<bool> has_seen_tutorial;
  std::optional<std::string> language;
};

// The settings a command passes from AppState, locked in field order up to
// `last` and held until this object goes, then released in reverse.
class HeldSettings {
 public:
  enum class Upto { title, shortcut, prompt_mode, has_seen_tutorial };
  HeldSettings(AppState& state, Upto last);
  // The held values as a save; everything else not given.
  SettingsSave values();

 private:
  using Text = Guarded<std::string>::Lock;
  std::optional<Text> api_key_;
  std::optional<Text> database_id_;
  std::optional<Text> title_;
  std::optional<Text> shortcut_;
  std::optional<Text> prompt_mode_;
  std::optional<Guarded<std::vector<std::string>>::Lock> selected_;
  std::optional<Guarded<bool>::Lock> tutorial_;
};

// Writes the given settings to the store and saves "settings.json"; when the
// store cannot save, writes "settings_fallback.json" instead. Changes no
// AppState field and locks only those the call leaves to be read.
Status save_settings_to_store(App& app, const SettingsSave& values);

// Copies the stored settings, or the fallback file's, into AppState and
// applies the setup-completion rule. Never fails.
void load_settings_from_store(App& app);

// Opens the stored key that this run's load could not open, when it opens
// now (the keyring was unlocked, the service came up); the setup-completion
// rule then looks again. Does nothing when a key is known.
void reopen_stored_key(App& app);

// A list as the log lines write it: ["a", "b"].
std::string format_list(const std::vector<std::string>& items);

}  // namespace tallyjot
