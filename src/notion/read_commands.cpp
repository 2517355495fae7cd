#include "notion/read_commands.hpp"

#include "core/log.hpp"
#include "core/text/json.hpp"
#include "core/text/utf8.hpp"
#include "notion/client.hpp"
#include "notion/page_create.hpp"
#include "notion/schema_cache.hpp"
#include "settings/stored_key.hpp"

namespace tallyjot {
namespace {

const FailureTexts kSearchFailures{"Network error: ", "API error: ", " - ", StatusForm::code,
                                   "Could not retrieve error details"};

NotionRequest search_request() {
  Json body = {{"filter", {{"property", "object"}, {"value", "database"}}}};
  return NotionRequest::post("/v1/search", body.dump());
}

// Texts are checked exactly: a member of another type counts as missing.
const Json* text_member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &*it;
}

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

Outcome decoded(const NotionResponse& response, const std::string& failure_prefix) {
  auto value = decode_body(response);
  if (!value) return fail(failure_prefix + value.error());
  return std::move(*value);
}

}  // namespace

std::string database_path(const std::string& database_id) {
  return "/v1/databases/" + escape_path_segment(database_id);
}

Result<std::vector<DatabaseListItem>> database_list(const Json& search_answer) {
  if (!search_answer.is_object() || !search_answer.contains("results")) {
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
    items.push_back({id->get<std::string>(), database_title(element)});
  }
  return items;
}

Json database_list_json(const std::vector<DatabaseListItem>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back({{"id", item.id}, {"title", item.title}});
  return out;
}

Outcome test_notion_api(Invocation& call) {
  const std::string key = entered_key(call.text("apiKey"));
  log_out("test_notion_api called with API key length: " + std::to_string(key.size()));
  NotionRequest request = search_request();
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
  if (response->body_error) return fail("Failed to get response text: " + *response->body_error);
  auto parsed = read_json(response->body);
  if (!parsed) return fail("Failed to parse JSON: " + parsed.error());
  auto items = database_list(*parsed);
  if (!items) return fail(items.error());
  return database_list_json(*items);
}

Outcome fetch_database_schema(Invocation& call) {
  const std::string key = entered_key(call.text("apiKey"));
  const std::string& id = call.text("databaseId");
  log_out("Fetching database schema for ID: " + lossy_utf8(id));
  static const FailureTexts failures{
      "Network request error while fetching schema: ", "Notion API error (",
      "): ", StatusForm::code_and_reason, "Could not retrieve error details from Notion API"};
  const NotionEndpoint& endpoint = notion_endpoint(call.app());
  AppState& state = call.state();
  const std::string settings_key = schema_cache_key(key, id, {});
  auto response = exchange(endpoint, key, NotionRequest::get(database_path(id)), failures);
  if (!response) {
    // No answer at all (network, proxy): the schema this run holds for the
    // same key and database serves, so that the prompt opens its form.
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
  note_notion_clock(state, endpoint, *response);
  Outcome value = decoded(*response, "Failed to parse database schema JSON: ");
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
  log_out("Querying pages from database: " + lossy_utf8(id));
  static const FailureTexts failures{"Network error querying database: ", "Notion API error (",
                                     "): ", StatusForm::code_and_reason, ""};
  NotionRequest request =
      NotionRequest::post(database_path(id) + "/query", Json{{"page_size", 100}}.dump());
  const NotionEndpoint& endpoint = notion_endpoint(call.app());
  auto response = exchange(endpoint, key, request, failures);
  if (!response) return fail(response.error());
  return decoded(*response, "Failed to parse pages JSON: ");
}

}  // namespace tallyjot
