#include "notion/page_create.hpp"

#include "core/log.hpp"
#include "notion/client.hpp"
#include "notion/json_text.hpp"

namespace tallyjot {

Json page_create_body(const std::string& database_id, const Json& properties,
                      const std::optional<Json>& children) {
  Json body = {{"parent", {{"database_id", database_id}}}, {"properties", properties}};
  if (children && !children->is_null()) body["children"] = *children;
  return body;
}

Outcome add_to_notion(Invocation& call) {
  const Json& properties = call.json("properties");
  const std::optional<Json> children = call.opt_json("children");
  log_out("Adding to Notion with dynamic properties: " + pretty_json(properties));

  AppState& state = call.state();
  const std::string key = state.notion_api_key.get();
  const std::string database_id = state.notion_database_id.get();
  if (key.empty() || database_id.empty()) {
    return fail("Notion API key or Database ID is not configured. Please check your settings.");
  }

  const Json body = page_create_body(database_id, properties, children);
  log_out("Sending payload to Notion: " + pretty_json(body));

  static const std::string kTransport = "Network request error while adding to Notion: ";
  auto text = compact_json(body);
  if (!text) return fail(kTransport + "builder error: " + text.error());
  static const FailureTexts failures{kTransport, "Notion API error while adding page (",
                                     "): ", StatusForm::code_and_reason,
                                     "Could not retrieve error details from Notion API"};
  NotionRequest request = NotionRequest::post("/v1/pages", std::move(*text));
  request.read_body_on_success = false;
  auto response = exchange(notion_endpoint(call.app()), key, request, failures);
  if (!response) return fail(response.error());
  return Json(nullptr);
}

}  // namespace tallyjot
