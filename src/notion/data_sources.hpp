#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "notion/client.hpp"

namespace tallyjot {

// The Notion-Version spoken for a database that holds several data sources.
inline constexpr const char* NOTION_DATA_SOURCES_VERSION = "2025-09-03";

// What a command fails with when the database's sources no longer fit the
// choice: it gained a source while set up, or the chosen one is gone. The
// pages show these in the interface language.
inline constexpr const char* kSeveralSourcesText =
    "This database now has several data sources: choose the database again in the settings.";
inline constexpr const char* kSourceGoneText =
    "The chosen data source of this database is no longer in Notion: choose the database again "
    "in the settings.";

// The paths of one data source.
std::string data_source_path(const std::string& data_source_id);

// A request in the data-source version.
NotionRequest data_source_get(std::string path);
NotionRequest data_source_post(std::string path, std::string json_body);

// Notion's answer to an older version's request on a database with several
// sources: a 400 validation_error whose additional_data names the sources.
// Gives their ids (possibly none listed), or nothing for any other answer.
std::optional<std::vector<std::string>> several_sources_error(const NotionResponse& response);

// An answer saying that the data source asked for is not there (gone, or
// never shared).
bool source_not_found(const NotionResponse& response);

// One request by the recipe for a database's reads and its pages: with a
// chosen source (`by_source`), an answer that the source is not found fails
// with kSourceGoneText; without one, Notion's refusal of a database with
// several sources fails with kSeveralSourcesText. Otherwise as exchange().
Result<NotionResponse> exchange_for_database(const NotionEndpoint& endpoint,
                                             const std::string& api_key,
                                             const NotionRequest& request,
                                             const FailureTexts& texts, bool by_source,
                                             bool* may_have_arrived = nullptr);

}  // namespace tallyjot
