#pragma once

#include <string>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tallyjot {

// One database the key can see, as the settings page lists it.
struct DatabaseListItem {
  std::string id;
  std::string title;
};

// The databases among search results, in their order, duplicates kept.
Result<std::vector<DatabaseListItem>> database_list(const Json& search_answer);
// An array of {"id", "title"} objects.
Json database_list_json(const std::vector<DatabaseListItem>& items);

Outcome test_notion_api(Invocation& call);
Outcome fetch_notion_databases(Invocation& call);
Outcome fetch_database_schema(Invocation& call);
Outcome fetch_workspace_users(Invocation& call);
Outcome query_database_pages(Invocation& call);

// The path of one database's schema.
std::string database_path(const std::string& database_id);

}  // namespace tallyjot
