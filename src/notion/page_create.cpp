#include "notion/page_create.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/log.hpp"
#include "core/text/json.hpp"
#include "notion/client.hpp"
#include "notion/data_sources.hpp"
#include "notion/read_commands.hpp"

namespace tallyjot {
namespace {

const std::string kTransport = "Network request error while adding to Notion: ";
const FailureTexts kFailures{kTransport, "Notion API error while adding page (",
                             "): ", StatusForm::code_and_reason,
                             "Could not retrieve error details from Notion API"};

// The title property of a page body: its name and its text, the text items
// joined. Nothing when the properties hold no title.
struct TitleValue {
  std::string property;
  std::string text;
};

std::optional<TitleValue> title_value(const Json& properties) {
  if (!properties.is_object()) return std::nullopt;
  for (const auto& [name, value] : properties.items()) {
    if (!value.is_object()) continue;
    auto title = value.find("title");
    if (title == value.end() || !title->is_array()) continue;
    TitleValue found{name, ""};
    for (const Json& item : *title) {
      if (!item.is_object()) continue;
      auto text = item.find("text");
      if (text != item.end() && text->is_object()) {
        auto content = text->find("content");
        if (content != text->end() && content->is_string())
          found.text += content->get<std::string>();
      } else if (auto plain = item.find("plain_text"); plain != item.end() && plain->is_string()) {
        found.text += plain->get<std::string>();
      }
    }
    return found;
  }
  return std::nullopt;
}

// Notion keeps a page's creation time to the minute: the minute that holds
// `epoch_seconds`, in UTC.
std::string minute_text(std::int64_t epoch_seconds) {
  using namespace std::chrono;
  const sys_seconds at{seconds{static_cast<seconds::rep>(epoch_seconds)}};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{floor<minutes>(at - day)};
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:00.000Z", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
  return out;
}

// How far a send time read on Notion's clock may be off: the Date header
// counts whole seconds and the answer takes a moment to come.
constexpr std::int64_t kClockSlackSeconds = 5;
// How far back the search reaches when Notion's clock is not known: a local
// clock this far ahead still finds the page.
constexpr std::int64_t kUnknownSkewSeconds = std::int64_t{15} * 60;

// The earliest creation time, on Notion's clock, of a page sent at `sent_at`
// on the local one.
std::int64_t earliest_creation(std::uint64_t sent_at, std::optional<std::int64_t> offset) {
  const auto local = static_cast<std::int64_t>(sent_at);
  return offset ? local + *offset - kClockSlackSeconds : local - kUnknownSkewSeconds;
}

// Pages with this title made since the minute of `since`, newest first.
Json created_page_query(const TitleValue& title, std::int64_t since) {
  Json text_filter = title.text.empty() ? Json{{"is_empty", true}} : Json{{"equals", title.text}};
  return {{"filter",
           {{"and",
             {{{"property", title.property}, {"title", text_filter}},
              {{"timestamp", "created_time"},
               {"created_time", {{"on_or_after", minute_text(since)}}}}}}}},
          {"page_size", 100},
          {"sorts", {{{"timestamp", "created_time"}, {"direction", "descending"}}}}};
}

// The text of a title or rich-text value, its items joined.
std::string joined_text(const Json& items) {
  std::string text;
  if (!items.is_array()) return text;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    auto content = item.find("text");
    if (content != item.end() && content->is_object() && content->contains("content") &&
        (*content)["content"].is_string()) {
      text += (*content)["content"].get<std::string>();
    } else if (auto plain = item.find("plain_text"); plain != item.end() && plain->is_string()) {
      text += plain->get<std::string>();
    }
  }
  return text;
}

// Ids compare without their hyphens and case.
std::string plain_id(const Json& id) {
  std::string out;
  if (!id.is_string()) return out;
  for (char ch : id.get<std::string>()) {
    if (ch != '-') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  }
  return out;
}

std::vector<std::string> sorted_members(const Json& list, const char* key, bool ids) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const Json& item : list) {
    if (!item.is_object() || !item.contains(key)) continue;
    out.push_back(ids ? plain_id(item[key])
                      : (item[key].is_string() ? item[key].get<std::string>() : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

Json member_or_null(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

// Whether a page found shows this sent value. A type this cannot compare
// counts as the same.
bool same_value(const std::string& type, const Json& sent, const Json& shown) {
  if (type == "title" || type == "rich_text") return joined_text(sent) == joined_text(shown);
  if (type == "checkbox") return sent == shown;
  if (type == "number") {
    if (sent.is_number() && shown.is_number()) return sent.get<double>() == shown.get<double>();
    return sent.is_null() == shown.is_null();
  }
  if (type == "url" || type == "email" || type == "phone_number") {
    return (sent.is_null() || sent == "") ? (shown.is_null() || shown == "") : sent == shown;
  }
  if (type == "select" || type == "status") {
    return member_or_null(sent, "name") == member_or_null(shown, "name");
  }
  if (type == "multi_select")
    return sorted_members(sent, "name", false) == sorted_members(shown, "name", false);
  if (type == "people" || type == "relation")
    return sorted_members(sent, "id", true) == sorted_members(shown, "id", true);
  if (type == "date") {
    // Notion may write a time of day its own way; a date alone is kept as sent.
    for (const char* key : {"start", "end"}) {
      const Json a = member_or_null(sent, key);
      if (a.is_string() && a.get<std::string>().size() == 10 && member_or_null(shown, key) != a) {
        return false;
      }
    }
    return true;
  }
  return true;
}

// Whether a page found is the one sent: made no earlier than `earliest`
// (Notion's clock), with the title and the other values sent.
bool is_sent_page(const Json& page, const Json& sent_properties, const TitleValue& title,
                  const std::optional<std::int64_t>& earliest) {
  if (!page.is_object()) return false;
  auto properties = page.find("properties");
  if (properties == page.end() || !properties->is_object()) return false;
  if (earliest) {
    auto created = page.find("created_time");
    if (created == page.end() || !created->is_string()) return false;
    // Both to the minute: "YYYY-MM-DDTHH:MM".
    if (created->get<std::string>().substr(0, 16) < minute_text(*earliest).substr(0, 16))
      return false;
  }
  auto shown_title = properties->find(title.property);
  if (shown_title == properties->end() || !shown_title->is_object() ||
      joined_text(member_or_null(*shown_title, "title")) != title.text) {
    return false;
  }
  for (const auto& [name, value] : sent_properties.items()) {
    if (name == title.property || !value.is_object()) continue;
    auto shown = properties->find(name);
    if (shown == properties->end() || !shown->is_object()) continue;
    for (const auto& [type, sent] : value.items()) {
      if (type == "type" || type == "id") continue;
      if (!same_value(type, sent, member_or_null(*shown, type.c_str()))) return false;
    }
  }
  return true;
}

enum class Lookup { found, absent, unknown };

// Whether the unanswered creation made its page. `unknown` comes with the
// text to fail with: Notion could not be asked now.
Lookup look_for_created_page(AppState& state, const NotionEndpoint& endpoint,
                             const std::string& key, const std::string& query_path,
                             const char* version, const Json& properties, const TitleValue& title,
                             std::uint64_t sent_at, std::string& failure) {
  const std::optional<std::int64_t> known = state.notion_clock_offset.get();
  auto query = compact_json(created_page_query(title, earliest_creation(sent_at, known)));
  if (!query) return Lookup::absent;
  NotionRequest request = NotionRequest::post(query_path, std::move(*query));
  request.version = version;
  auto response = NotionClient(endpoint, key).send(request);
  if (!response) {
    failure = kTransport + response.error();
    return Lookup::unknown;
  }
  note_notion_clock(state, endpoint, *response);
  const long status = response->status;
  if (!response->success()) {
    if (status == 408 || status == 429 || status >= 500) {
      failure = kFailures.api_prefix + status_reason_text(status) + kFailures.api_middle +
                error_body_text(*response, kFailures.fallback);
      return Lookup::unknown;
    }
    // The database cannot be searched this way; sending is the only way on.
    log_out("The search for the unanswered page was refused (" + status_reason_text(status) + ")");
    return Lookup::absent;
  }
  auto answer = decode_body(*response);
  if (!answer || !answer->is_object()) return Lookup::absent;
  auto results = answer->find("results");
  if (results == answer->end() || !results->is_array()) return Lookup::absent;
  // Notion's clock as this answer shows it: the page is chosen by it.
  const std::optional<std::int64_t> offset = state.notion_clock_offset.get();
  const std::optional<std::int64_t> earliest =
      offset ? std::optional(earliest_creation(sent_at, offset)) : std::nullopt;
  for (const Json& page : *results) {
    if (is_sent_page(page, properties, title, earliest)) return Lookup::found;
  }
  return Lookup::absent;
}

}  // namespace

void note_notion_clock(AppState& state, const NotionEndpoint& endpoint,
                       const NotionResponse& response) {
  if (!response.date) return;
  const auto local = static_cast<std::int64_t>(read_clock(endpoint));
  state.notion_clock_offset.set(static_cast<std::int64_t>(*response.date) - local);
}

Json page_create_body(const std::string& database_id, const Json& properties,
                      const std::optional<Json>& children, const std::string& data_source_id) {
  const Json parent = data_source_id.empty()
                          ? Json{{"database_id", database_id}}
                          : Json{{"type", "data_source_id"}, {"data_source_id", data_source_id}};
  Json body = {{"parent", parent}, {"properties", properties}};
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
  const std::string source = state.notion_data_source_id.get();
  if (key.empty() || database_id.empty()) {
    return fail("Notion API key or Database ID is not configured. Please check your settings.");
  }

  const Json body = page_create_body(database_id, properties, children, source);
  log_out("Sending payload to Notion: " + pretty_json(body));

  auto text = compact_json(body);
  if (!text) return fail(kTransport + "builder error: " + text.error());
  const NotionEndpoint& endpoint = notion_endpoint(call.app());

  // The same entry after a creation that got no full answer: Notion may
  // have made the page all the same, so it is looked for before a second one.
  std::optional<UnansweredPage> unanswered;
  std::swap(*state.unanswered_page.lock(), unanswered);
  if (unanswered && unanswered->body == *text) {
    if (auto title = title_value(properties)) {
      log_out("🔍 The last creation of this entry got no full answer; looking for its page");
      std::string failure;
      const bool by_source = !source.empty();
      const std::string query_path =
          (by_source ? data_source_path(source) : database_path(database_id)) + "/query";
      switch (look_for_created_page(state, endpoint, key, query_path,
                                    by_source ? NOTION_DATA_SOURCES_VERSION : NOTION_VERSION,
                                    properties, *title, unanswered->sent_at, failure)) {
        case Lookup::found:
          log_out("✅ The page of the unanswered creation exists; the entry is added");
          return Json(nullptr);
        case Lookup::unknown: {
          auto record = state.unanswered_page.lock();
          if (!record->has_value()) *record = std::move(unanswered);
          return fail(failure);
        }
        case Lookup::absent:
          log_out("The unanswered creation made no page; sending the entry again");
          break;
      }
    }
  }

  NotionRequest request = NotionRequest::post("/v1/pages", *text);
  request.read_body_on_success = false;
  if (!source.empty()) request.version = NOTION_DATA_SOURCES_VERSION;
  const std::uint64_t sent_at = read_clock(endpoint);
  bool may_have_arrived = false;
  auto response =
      exchange_for_database(endpoint, key, request, kFailures, !source.empty(), &may_have_arrived);
  if (!response) {
    if (may_have_arrived) state.unanswered_page.set(UnansweredPage{std::move(*text), sent_at});
    return fail(response.error());
  }
  note_notion_clock(state, endpoint, *response);
  return Json(nullptr);
}

}  // namespace tallyjot
