/*
 * Serves the read-only Notion commands of the settings page and the prompt: testing a key, listing
 * databases, listing a database's data sources, fetching a schema, listing users and querying
 * pages. Each command reads its arguments from the Invocation, builds a NotionRequest, and sends
 * it with exchange or exchange_for_database. A FailureTexts set turns a transport or API failure
 * into text. The database list runs two searches, one for databases and one for data sources, and
 * merged_database_list folds the second into the first, asking for a database's sources where
 * needed. Schema fetches note Notion's clock and keep the last schema in the shared held_schema,
 * which serves when Notion cannot be reached.
 */
#include "notion/read_commands.hpp"

#include <algorithm>
#include <cctype>

#include "core/log.hpp"
#include "core/text/json.hpp"
#include "core/text/utf8.hpp"
#include "notion/client.hpp"
#include "notion/data_sources.hpp"
#include "notion/page_create.hpp"
#include "notion/schema_cache.hpp"
#include "settings/stored_key.hpp"

namespace tallyjot {
namespace {

// Shared by the key test and both searches of the database list; the status appears only as its
// code.
const FailureTexts kSearchFailures{"Network error: ", "API error: ", " - ", StatusForm::code,
                                   "Could not retrieve error details"};

// Asks the search endpoint for database objects only; the key test sends this same request.
NotionRequest search_request() {
  Json body = {{"filter", {{"property", "object"}, {"value", "database"}}}};
  return NotionRequest::post("/v1/search", body.dump());
}

// The same search for data-source objects, built with data_source_post like the other data-source
// requests in this file.
NotionRequest source_search_request() {
  Json body = {{"filter", {{"property", "object"}, {"value", "data_source"}}}};
  return data_source_post("/v1/search", body.dump());
}

const FailureTexts kSourceListFailures{
    "Network request error while listing data sources: ", "Notion API error (",
    "): ", StatusForm::code_and_reason, "Could not retrieve error details from Notion API"};

// Ids compare without their hyphens and case.
std::string plain_id(std::string_view id) {
  // For example "AB-cd" and "abCD" both become "abcd".
  std::string out;
  for (char ch : id) {
    if (ch != '-') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  }
  return out;
}

// The data source id asked for; nothing when none was given.
std::optional<std::string> chosen_source(Invocation& call) {
  auto source = call.opt_text("dataSourceId");
  // An empty dataSourceId counts as not given, so callers fall back to the database's own request.
  if (source && source->empty()) return std::nullopt;
  return source;
}

// Texts are checked exactly: a member of another type counts as missing.
const Json* text_member(const Json& object, const char* key) {
  // A non-object gives null too, so callers may pass any element of an answer.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &*it;
}

// Takes the first rich-text piece of the title array, trying its plain_text and then its
// text.content. An absent, non-array or empty title, or a first piece with neither string, gives
// "Untitled".
std::string database_title(const Json& element) {
  auto it = element.find("title");
  if (it == element.end() || !it->is_array() || it->empty()) return "Untitled";
  const Json& first = it->front();
  if (const Json* plain = text_member(first, "plain_text")) return plain->get<std::string>();
  if (first.is_object()) {
    auto text = first.find("text");
    if (text != first.end()) {
      if (const Json* content = text_member(*text, "content")) return content->get<std::string>();
    }
  }
  return "Untitled";
}

// The data source that a relation property of a database of one source
// points to, from that source's schema in the data-source version.
std::optional<std::string> related_source(const NotionEndpoint& endpoint, const std::string& key,
                                          const std::string& database_id,
                                          const std::string& property) {
  // Empty texts: any failure here only ends the lookup with nothing, so these messages are never
  // shown.
  static const FailureTexts failures{"", "", "", StatusForm::code, ""};
  // The owning database is first read as a data-source request to learn its sources.
  auto database = exchange(endpoint, key, data_source_get(database_path(database_id)), failures);
  if (!database) return std::nullopt;
  auto decoded_database = decode_body(*database);
  if (!decoded_database) return std::nullopt;
  const std::vector<DatabaseListItem> sources = source_items(database_id, *decoded_database);
  // Only a database with exactly one source has a schema to read here; none or several give
  // nothing.
  if (sources.size() != 1) return std::nullopt;
  auto schema = exchange(endpoint, key,
                         data_source_get(data_source_path(sources[0].data_source_id)), failures);
  if (!schema) return std::nullopt;
  auto decoded_schema = decode_body(*schema);
  if (!decoded_schema || !decoded_schema->is_object()) return std::nullopt;
  const Json& properties = decoded_schema->value("properties", Json::object());
  auto entry = properties.find(property);
  if (entry == properties.end() || !entry->is_object()) return std::nullopt;
  const Json& config = entry->value("relation", Json::object());
  // The relation config must name its target's data source as a string; any other shape gives
  // nothing.
  if (const Json* related = text_member(config, "data_source_id"))
    return related->get<std::string>();
  return std::nullopt;
}

// Gives the decoded body as the outcome's value, or a failure whose text is the caller's prefix
// followed by the decode error.
Outcome decoded(const NotionResponse& response, const std::string& failure_prefix) {
  auto value = decode_body(response);
  if (!value) return fail(failure_prefix + value.error());
  return std::move(*value);
}

}  // namespace

std::string database_path(const std::string& database_id) {
  return "/v1/databases/" + escape_path_segment(database_id);
}

NotionRequest schema_request(const std::string& database_id,
                             const std::optional<std::string>& data_source_id) {
  // A chosen source asks for that source's schema; without one, the database's own path is asked
  // with a plain GET.
  if (data_source_id) return data_source_get(data_source_path(*data_source_id));
  return NotionRequest::get(database_path(database_id));
}

// Keeps only elements whose "object" is the string "database" and whose id is a string. Both
// source fields stay empty.
Result<std::vector<DatabaseListItem>> database_list(const Json& search_answer) {
  if (!search_answer.is_object() || !search_answer.contains("results")) {
    // A non-object answer fails here too.
    return fail("API response missing 'results' field");
  }
  const Json& results = search_answer["results"];
  if (!results.is_array()) return fail("'results' is not an array");
  std::vector<DatabaseListItem> items;
  for (const Json& element : results) {
    const Json* object = text_member(element, "object");
    if (object == nullptr || *object != "database") continue;
    const Json* id = text_member(element, "id");
    if (id == nullptr) continue;
    items.push_back({id->get<std::string>(), database_title(element), "", ""});
  }
  return items;
}

Json database_list_json(const std::vector<DatabaseListItem>& items) {
  Json out = Json::array();
  for (const auto& item : items) {
    Json entry = {{"id", item.id}, {"title", item.title}};
    // Source fields are written only for a source item, so a plain database stays {id, title}.
    if (!item.data_source_id.empty()) {
      entry["dataSourceId"] = item.data_source_id;
      entry["dataSourceName"] = item.data_source_name;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// Returns nothing for a non-object or for an answer without a data_sources array. Every item
// shares the database's title, and a source without a string name is named "Untitled".
std::vector<DatabaseListItem> source_items(const std::string& database_id, const Json& database) {
  std::vector<DatabaseListItem> out;
  if (!database.is_object()) return out;
  auto sources = database.find("data_sources");
  if (sources == database.end() || !sources->is_array()) return out;
  const std::string title = database_title(database);
  for (const Json& source : *sources) {
    const Json* id = text_member(source, "id");
    if (id == nullptr) continue;
    const Json* name = text_member(source, "name");
    out.push_back({database_id, title, id->get<std::string>(),
                   name != nullptr ? name->get<std::string>() : "Untitled"});
  }
  return out;
}

std::vector<DatabaseListItem> merged_database_list(
    std::vector<DatabaseListItem> items, const Json& source_search,
    const std::function<std::optional<std::vector<DatabaseListItem>>(const std::string&)>&
        sources_of) {
  // An unusable source search leaves the older list as it was.
  if (!source_search.is_object()) return items;
  auto results = source_search.find("results");
  if (results == source_search.end() || !results->is_array()) return items;

  // The sources found, by their database, in the order met.
  struct Found {
    std::string database_id;
    std::vector<DatabaseListItem> sources;
  };
  // Grouped by the plain form of parent.database_id, so ids that differ only in hyphens or case
  // join one group.
  std::vector<Found> found;
  for (const Json& element : *results) {
    const Json* object = text_member(element, "object");
    const Json* id = text_member(element, "id");
    if (object == nullptr || *object != "data_source" || id == nullptr) continue;
    auto parent = element.find("parent");
    // A result without a string parent.database_id cannot be placed under a database and is
    // skipped.
    if (parent == element.end()) continue;
    const Json* database = text_member(*parent, "database_id");
    if (database == nullptr) continue;
    const std::string database_id = database->get<std::string>();
    auto it = std::find_if(found.begin(), found.end(), [&](const Found& f) {
      return plain_id(f.database_id) == plain_id(database_id);
    });
    if (it == found.end()) it = found.insert(found.end(), Found{database_id, {}});
    // The title stays "Untitled" for now and the source's own title goes into data_source_name;
    // the loop below sets the title.
    it->sources.push_back(
        {it->database_id, "Untitled", id->get<std::string>(), database_title(element)});
  }

  for (Found& f : found) {
    const std::string plain = plain_id(f.database_id);
    auto same = [&](const DatabaseListItem& item) { return plain_id(item.id) == plain; };
    auto listed = std::find_if(items.begin(), items.end(), same);
    // The older search leaves a database with several sources out.
    if (f.sources.size() < 2 && listed != items.end()) continue;
    std::vector<DatabaseListItem> replacement;
    // sources_of asks Notion for the full list; a failed or empty answer falls back to the sources
    // this search met.
    if (auto sources = sources_of(f.database_id); sources && !sources->empty()) {
      replacement = std::move(*sources);
    } else {
      // A database of one source is mostly named as its source.
      replacement = std::move(f.sources);
      for (auto& item : replacement) {
        // Example: both sources of an unlisted database with two sources get "Untitled"; the one
        // source of an unlisted database takes its source name.
        item.title = listed != items.end()     ? listed->title
                     : replacement.size() == 1 ? item.data_source_name
                                               : "Untitled";
      }
    }
    // A single source needs no source fields: if its database is listed it stays as it is,
    // otherwise it is added as a plain database.
    if (replacement.size() == 1) {
      if (listed != items.end()) continue;
      replacement.front().data_source_id.clear();
      replacement.front().data_source_name.clear();
    }
    std::size_t at = items.size();
    // The replacement goes where the database first appears, after every item with the same plain
    // id is removed. Example: A, B, C with B replaced by B1, B2 gives A, B1, B2, C.
    if (listed != items.end()) {
      at = static_cast<std::size_t>(listed - items.begin());
      items.erase(std::remove_if(items.begin(), items.end(), same), items.end());
    }
    // A database found only by this search goes to the end, in the order the search met it.
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), replacement.begin(),
                 replacement.end());
  }
  return items;
}

Outcome test_notion_api(Invocation& call) {
  const std::string key = entered_key(call.text("apiKey"));
  log_out("test_notion_api called with API key length: " + std::to_string(key.size()));
  NotionRequest request = search_request();
  // No body is read on success, since only the status is checked; a failure still yields its text.
  request.read_body_on_success = false;
  auto response = exchange(notion_endpoint(call.app()), key, request, kSearchFailures);
  if (!response) return fail(response.error());
  return Json("Notion API connection successful!");
}

Outcome fetch_notion_databases(Invocation& call) {
  const std::string key = entered_key(call.text("apiKey"));
  log_out("fetch_notion_databases called with API key length: " + std::to_string(key.size()));
  const NotionEndpoint& endpoint = notion_endpoint(call.app());
  auto response = exchange(endpoint, key, search_request(), kSearchFailures);
  if (!response) return fail(response.error());
  // A body that could not be read is reported apart from one that does not parse.
  if (response->body_error) return fail("Failed to get response text: " + *response->body_error);
  auto parsed = read_json(response->body);
  if (!parsed) return fail("Failed to parse JSON: " + parsed.error());
  auto items = database_list(*parsed);
  if (!items) return fail(items.error());

  // A database with several sources shows only in a search of data sources.
  Json source_search;
  // This second search is optional: a failure or an undecodable answer leaves source_search null,
  // and the merge then returns the older list unchanged.
  auto found = exchange(endpoint, key, source_search_request(), kSearchFailures);
  if (found) {
    auto answer = decode_body(*found);
    if (answer) source_search = std::move(*answer);
  }
  if (!found || source_search.is_null())
    log_out("The search for data sources gave no list; the databases found are shown");
  // Any failure in reading one database's sources gives nothing, so the merge falls back to the
  // sources the search found.
  auto sources_of =
      [&](const std::string& database_id) -> std::optional<std::vector<DatabaseListItem>> {
    auto answer =
        exchange(endpoint, key, data_source_get(database_path(database_id)), kSourceListFailures);
    if (!answer) return std::nullopt;
    auto database = decode_body(*answer);
    if (!database) return std::nullopt;
    return source_items(database_id, *database);
  };
  return database_list_json(merged_database_list(std::move(*items), source_search, sources_of));
}

Outcome fetch_data_sources(Invocation& call) {
  const std::string key = entered_key(call.text("apiKey"));
  const std::string& id = call.text("databaseId");
  log_out("Listing the data sources of database: " + lossy_utf8(id));
  const NotionEndpoint& endpoint = notion_endpoint(call.app());
  // Read as a data-source request, so that the answer lists the sources; an answer without a
  // data_sources array lists none.
  auto response = exchange(endpoint, key, data_source_get(database_path(id)), kSourceListFailures);
  if (!response) return fail(response.error());
  auto database = decode_body(*response);
  if (!database) return fail("Failed to parse data sources JSON: " + database.error());
  return database_list_json(source_items(id, *database));
}

Outcome fetch_database_schema(Invocation& call) {
  const std::string key = entered_key(call.text("apiKey"));
  const std::string& id = call.text("databaseId");
  const std::optional<std::string> source = chosen_source(call);
  log_out("Fetching database schema for ID: " + lossy_utf8(id) +
          (source ? " (data source " + lossy_utf8(*source) + ")" : ""));
  static const FailureTexts failures{
      "Network request error while fetching schema: ", "Notion API error (",
      "): ", StatusForm::code_and_reason, "Could not retrieve error details from Notion API"};
  const NotionEndpoint& endpoint = notion_endpoint(call.app());
  AppState& state = call.state();
  // The key leaves the selected properties out, so it matches the held-schema key that the cached
  // fetch writes for the same key, database and source.
  const std::string settings_key = schema_cache_key(key, id, {}, source.value_or(""));
  auto response = exchange_for_database(endpoint, key, schema_request(id, source), failures,
                                        source.has_value());
  if (!response) {
    // No answer at all (network, proxy): the schema this run holds for the
    // same key, database and source serves, so that the prompt opens its form.
    if (response.error().rfind(failures.transport, 0) == 0) {
      auto held = state.held_schema.lock();
      if (held->has_value() && (*held)->settings_key == settings_key) {
        log_out("⚠️ Notion cannot be reached (" + response.error() +
                "); using the schema this run already holds");
        return (*held)->schema;
      }
    }
    return fail(response.error());
  }
  // Notion's clock is noted only from an answer that came back, before its body is decoded.
  note_notion_clock(state, endpoint, *response);
  Outcome value = decoded(*response, "Failed to parse database schema JSON: ");
  // Only a schema that decoded replaces the held one.
  if (value) state.held_schema.set(HeldSchema{settings_key, *value});
  return value;
}

Outcome fetch_workspace_users(Invocation& call) {
  const std::string key = entered_key(call.text("apiKey"));
  log_out("Fetching workspace users...");
  static const FailureTexts failures{"Network error fetching users: ", "Notion API error (",
                                     "): ", StatusForm::code_and_reason, ""};
  const NotionEndpoint& endpoint = notion_endpoint(call.app());
  auto response = exchange(endpoint, key, NotionRequest::get("/v1/users"), failures);
  if (!response) return fail(response.error());
  return decoded(*response, "Failed to parse users JSON: ");
}

Outcome query_database_pages(Invocation& call) {
  const std::string key = entered_key(call.text("apiKey"));
  const std::string& id = call.text("databaseId");
  const std::optional<std::string> source = chosen_source(call);
  log_out("Querying pages from database: " + lossy_utf8(id) +
          (source ? " (data source " + lossy_utf8(*source) + ")" : ""));
  static const FailureTexts failures{"Network error querying database: ", "Notion API error (",
                                     "): ", StatusForm::code_and_reason, ""};
  // Only the first 100 pages are asked for; no later cursor is requested here.
  const std::string body = Json{{"page_size", 100}}.dump();
  // Builds one data source's query; used for a chosen source and for a relation's target.
  auto source_query = [&](const std::string& data_source_id) {
    return data_source_post(data_source_path(data_source_id) + "/query", body);
  };
  NotionRequest request =
      source ? source_query(*source) : NotionRequest::post(database_path(id) + "/query", body);
  const NotionEndpoint& endpoint = notion_endpoint(call.app());
  auto response = exchange_for_database(endpoint, key, request, failures, source.has_value());
  // A relation's target with several sources, named by a schema of the older
  // version: the relation's own source is asked instead.
  const std::optional<std::string> relation = call.opt_text("relationProperty");
  // Retried only when no source was chosen, a relationProperty was given, and the failure text
  // equals kSeveralSourcesText exactly.
  if (!response && !source && relation && response.error() == kSeveralSourcesText) {
    // The relation belongs to the configured database, whose id comes from the app state, not to
    // the database being queried.
    const std::string owner = call.state().notion_database_id.get();
    if (auto related = related_source(endpoint, key, owner, *relation)) {
      log_out("The related database has several data sources; querying data source " +
              lossy_utf8(*related));
      // The retry's result replaces the first failure; when no related source is found, the first
      // failure is returned.
      response = exchange_for_database(endpoint, key, source_query(*related), failures, true);
    }
  }
  if (!response) return fail(response.error());
  return decoded(*response, "Failed to parse pages JSON: ");
}

}  // namespace tallyjot
