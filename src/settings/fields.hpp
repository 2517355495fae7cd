#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/app_state.hpp"
#include "core/json.hpp"
#include "settings/persistence.hpp"

namespace tallyjot {

// One setting of settings.json: its key, its AppState member, what a save
// gives for it and the lines that the loads and the save log ("{}" stands
// for the value). The load, the save, the snapshot and the reset all go
// through these.
struct SettingsField {
  enum class Kind {
    key,  // the API key: stored protected, logged by its length
    text,
    flag,
    list,  // of texts; a load keeps only the texts
  };
  using Member = std::variant<Guarded<std::string> AppState::*, Guarded<bool> AppState::*,
                              Guarded<std::vector<std::string>> AppState::*>;
  // The save's value: a text member counts when not empty, an optional one
  // when set; none for setup_completed, which each save takes from AppState.
  using Given =
      std::variant<std::monostate, std::string SettingsSave::*,
                   std::optional<std::string> SettingsSave::*, std::optional<bool> SettingsSave::*,
                   std::optional<std::vector<std::string>> SettingsSave::*>;

  const char* key;
  Kind kind;
  Member member;
  Given given;
  const char* store_line;
  const char* fallback_line;
  const char* save_line;
  // What a fallback file holds when the save does not give the value: the
  // one in AppState, or else null.
  bool fallback_from_state;
  // The value a reset leaves; none: the reset keeps it.
  std::optional<Json> reset_to;
};

// In the order the loads and the save take them.
const std::vector<SettingsField>& settings_fields();

// The member's value, read alone.
Json field_value(AppState& state, const SettingsField& field);
// Sets the member to a value of its kind.
void set_field(AppState& state, const SettingsField& field, const Json& value);
// A stored value as the field takes it; nothing for a value of another type.
std::optional<Json> accepted_value(const SettingsField& field, const Json& value);
// A value as the log lines write it.
std::string field_text(const SettingsField& field, const Json& value);
// What a save gives for the field; nothing when it gives nothing.
std::optional<Json> given_value(const SettingsSave& values, const SettingsField& field);

}  // namespace tallyjot
