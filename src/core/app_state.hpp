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

// A page creation whose answer did not come in full: the request body and
// when it went out (seconds since the Unix epoch). Notion may still have made
// the page.
// The database object of the last schema answer this run had, with a digest
// of the key and database id it answered.
struct HeldSchema {
  std::string settings_key;
  Json schema;
};

struct UnansweredPage {
  std::string body;
  std::uint64_t sent_at = 0;
};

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
  Guarded<std::optional<HeldSchema>> held_schema;
  Guarded<std::string> language;
  // The chosen data source of a database that holds several; empty for one
  // with a single source.
  Guarded<std::string> notion_data_source_id;
  Guarded<bool> quick_add_always_on_top{false};
  Guarded<std::optional<UnansweredPage>> unanswered_page;
  // Notion's clock less the local one, in seconds, from the Date header of
  // the last answer that had one.
  Guarded<std::optional<std::int64_t>> notion_clock_offset;
};

}  // namespace tallyjot
