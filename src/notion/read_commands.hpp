#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "notion/client.hpp"

namespace tallyjot {

// One database the key can see, as the settings page lists it; a database
// with several data sources is listed once for each, with the source.
struct DatabaseListItem {
  std::string id;
  std::string title;
  std::string data_source_id = {};  // empty for a database with one source
  std::string data_source_name = {};
};

// The databases among search results, in their order, duplicates kept.
Result<std::vector<DatabaseListItem>> database_list(const Json& search_answer);
// An array of {"id", "title"} objects, with "dataSourceId" and
// "dataSourceName" for a source of a database that has several.
Json database_list_json(const std::vector<DatabaseListItem>& items);

Outcome test_notion_api(Invocation& call);
Outcome fetch_notion_databases(Invocation& call);
Outcome fetch_database_schema(Invocation& call);
Outcome fetch_workspace_users(Invocation& call);
Outcome query_database_pages(Invocation& call);
// The data sources of one database, as list items.
Outcome fetch_data_sources(Invocation& call);

// The databases of a data-source search (2025-09-03) merged into those of
// the older search: a database with several sources takes the place of its
// plain item with one item per source (`sources_of` lists them), and one
// that only the newer search found is added. No database is listed twice.
std::vector<DatabaseListItem> merged_database_list(
    std::vector<DatabaseListItem> items, const Json& source_search,
    const std::function<std::optional<std::vector<DatabaseListItem>>(const std::string&)>&
        sources_of);
// A database object of 2025-09-03 as list items, one per source.
std::vector<DatabaseListItem> source_items(const std::string& database_id, const Json& database);

// The path of one database's schema.
std::string database_path(const std::string& database_id);
// The schema's request: the database's, or with a chosen source the source's
// in the data-source version.
NotionRequest schema_request(const std::string& database_id,
                             const std::optional<std::string>& data_source_id);

}  // namespace tallyjot
