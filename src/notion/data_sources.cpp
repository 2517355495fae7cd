#include "notion/data_sources.hpp"

#include "core/text/json.hpp"

namespace tallyjot {

std::string data_source_path(const std::string& data_source_id) {
  return "/v1/data_sources/" + escape_path_segment(data_source_id);
}

NotionRequest data_source_get(std::string path) {
  NotionRequest request = NotionRequest::get(std::move(path));
  request.version = NOTION_DATA_SOURCES_VERSION;
  return request;
}

NotionRequest data_source_post(std::string path, std::string json_body) {
  NotionRequest request = NotionRequest::post(std::move(path), std::move(json_body));
  request.version = NOTION_DATA_SOURCES_VERSION;
  return request;
}

namespace {

std::optional<Json> error_object(const NotionResponse& response) {
  if (response.body_error && !response.cut) return std::nullopt;
  auto parsed = read_json(response.body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::optional<std::vector<std::string>> several_sources_error(const NotionResponse& response) {
  if (response.status != 400) return std::nullopt;
  auto error = error_object(response);
  if (!error || error->value("code", Json()) != "validation_error") return std::nullopt;
  auto extra = error->find("additional_data");
  if (extra == error->end() || !extra->is_object() ||
      extra->value("error_type", Json()) != "multiple_data_sources_for_database") {
    return std::nullopt;
  }
  std::vector<std::string> ids;
  auto listed = extra->find("child_data_source_ids");
  if (listed != extra->end() && listed->is_array()) {
    for (const Json& id : *listed) {
      if (id.is_string()) ids.push_back(id.get<std::string>());
    }
  }
  return ids;
}

bool source_not_found(const NotionResponse& response) {
  if (response.status == 404) return true;
  auto error = error_object(response);
  return response.status == 400 && error && error->value("code", Json()) == "object_not_found";
}

Result<NotionResponse> exchange_for_database(const NotionEndpoint& endpoint,
                                             const std::string& api_key,
                                             const NotionRequest& request,
                                             const FailureTexts& texts, bool by_source,
                                             bool* may_have_arrived) {
  auto response = NotionClient(endpoint, api_key).send(request, may_have_arrived);
  if (!response) return fail(texts.transport + response.error());
  if (response->success()) return response;
  if (by_source ? source_not_found(*response) : several_sources_error(*response).has_value())
    return fail(by_source ? kSourceGoneText : kSeveralSourcesText);
  return fail(refusal_text(*response, texts));
}

}  // namespace tallyjot
