#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/json.hpp"

namespace tallyjot {

struct SettingsField;

// The five values the setup-completion rule looks at, each read alone. A
// protected key that is stored but cannot be opened now counts as a key: the
// setup is done, only the key is unavailable for the moment.
struct RequiredSettings {
  std::size_t api_key_length = 0;
  bool api_key_unopened = false;
  std::string database_id;
  std::size_t selected_count = 0;
  std::string shortcut;
  std::string prompt_mode;
  bool complete() const;
};
RequiredSettings read_required_settings(App& app);

// Whether a stored key is there that this run could not open (yet).
bool stored_key_unopened(App& app);

// The keys of the settings the rule looks at, in the order of the wizard's
// steps.
const std::vector<std::string_view>& required_setting_keys();

// The setup-completion rule over a settings file's members as `stored`
// gives them, defaults standing in for members that are missing or of
// another type: what the next load decides.
bool complete_by_rule(const std::function<std::optional<Json>(const SettingsField&)>& stored);

// Where a load took the settings from.
enum class SettingsSource { store, fallback };

// Applies the rule to what a load left in AppState and logs the outcome.
void apply_setup_rule(App& app, SettingsSource source);

}  // namespace tallyjot
