#pragma once

#include <optional>
#include <string>

#include "core/dispatcher.hpp"
#include "core/json.hpp"
#include "notion/client.hpp"

namespace tallyjot {

// The body of POST /v1/pages: the configured database as parent (its chosen
// data source, when it has several), the page's properties unchanged, and
// its blocks when there are any.
Json page_create_body(const std::string& database_id, const Json& properties,
                      const std::optional<Json>& children, const std::string& data_source_id = "");

// Keeps Notion's clock as the answer's Date header shows it, against the
// endpoint's; an answer without one changes nothing.
void note_notion_clock(AppState& state, const NotionEndpoint& endpoint,
                       const NotionResponse& response);

// Creates a page in the configured database with the key of the settings.
Outcome add_to_notion(Invocation& call);

}  // namespace tallyjot
