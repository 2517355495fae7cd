#include "notion/page_create.hpp"

#include <chrono>
#include <cstdio>

#include "core/log.hpp"
#include "core/text/json.hpp"
#include "notion/client.hpp"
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
std::string minute_text(std::uint64_t epoch_seconds) {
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

// A query for pages with this title made since the minute of `since`.
Json created_page_query(const TitleValue& title, std::uint64_t since) {
  Json text_filter = title.text.empty() ? Json{{"is_empty", true}} : Json{{"equals", title.text}};
  return {{"filter",
           {{"and",
             {{{"property", title.property}, {"title", text_filter}},
              {{"timestamp", "created_time"},
               {"created_time", {{"on_or_after", minute_text(since)}}}}}}}},
          {"page_size", 1}};
}

enum class Lookup { found, absent, unknown };

// Whether the unanswered creation made its page. `unknown` comes with the
// text to fail with: Notion could not be asked now.
Lookup look_for_created_page(const NotionEndpoint& endpoint, const std::string& key,
                             const std::string& database_id, const TitleValue& title,
                             std::uint64_t since, std::string& failure) {
  auto query = compact_json(created_page_query(title, since));
  if (!query) return Lookup::absent;
  auto response =
      NotionClient(endpoint, key)
          .send(NotionRequest::post(database_path(database_id) + "/query", std::move(*query)));
  if (!response) {
    failure = kTransport + response.error();
    return Lookup::unknown;
  }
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
  bool found = results != answer->end() && results->is_array() && !results->empty();
  return found ? Lookup::found : Lookup::absent;
}

}  // namespace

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

  auto text = compact_json(body);
  if (!text) return fail(kTransport + "builder error: " + text.error());
  const NotionEndpoint& endpoint = notion_endpoint(call.app());

  // The same entry after a creation that got no answer in time: Notion may
  // have made the page all the same, so it is looked for before a second one.
  std::optional<UnansweredPage> unanswered;
  std::swap(*state.unanswered_page.lock(), unanswered);
  if (unanswered && unanswered->body == *text) {
    if (auto title = title_value(properties)) {
      log_out("🔍 The last creation of this entry got no answer in time; looking for its page");
      std::string failure;
      switch (
          look_for_created_page(endpoint, key, database_id, *title, unanswered->sent_at, failure)) {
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
  const std::uint64_t sent_at = read_clock(endpoint);
  bool timed_out = false;
  auto response = exchange(endpoint, key, request, kFailures, &timed_out);
  if (!response) {
    if (timed_out) state.unanswered_page.set(UnansweredPage{std::move(*text), sent_at});
    return fail(response.error());
  }
  return Json(nullptr);
}

}  // namespace tallyjot
