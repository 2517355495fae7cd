#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/guarded.hpp"
#include "core/json.hpp"

namespace tallyjot {

inline constexpr const char* kDefaultShortcut = "CommandOrControl+Shift+M";
inline constexpr const char* kDefaultPromptMode = "default";

// The one shared state of the program. Each field has its own mutex; code that
// holds several takes them in the order they are declared here and releases
// them in reverse.
struct AppState {
  Guarded<std::string> notion_api_key;
  Guarded<std::string> notion_database_id;
  Guarded<std::string> notion_database_title;
  Guarded<std::string> shortcut{kDefaultShortcut};
  Guarded<bool> setup_completed{false};
  Guarded<std::string> prompt_mode{kDefaultPromptMode};
  Guarded<std::vector<std::string>> selected_properties;
  Guarded<bool> has_seen_tutorial{false};
  Guarded<std::optional<Json>> schema_cache;
  Guarded<std::string> schema_cache_settings_key;
  Guarded<std::uint64_t> schema_cache_time{0};
  Guarded<std::string> language;
  Guarded<bool> quick_add_always_on_top{false};
};

}  // namespace tallyjot
