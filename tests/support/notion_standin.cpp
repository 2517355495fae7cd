#include "support/notion_standin.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "core/json.hpp"
#include "support/loopback.hpp"

namespace tallyjot::testing {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

int bound_socket(int* port) {
  int fd = loopback_socket(port);
  if (fd < 0) throw std::runtime_error("cannot bind a loopback port");
  return fd;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string http_date(std::int64_t epoch) {
  const std::time_t t = static_cast<std::time_t>(epoch);
  std::tm utc{};
  gmtime_r(&t, &utc);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return out;
}

// Notion keeps creation times to the minute.
std::string created_minute(std::int64_t epoch) {
  const std::time_t t = static_cast<std::time_t>(epoch - epoch % 60);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:00.000Z", &utc);
  return out;
}

// One text item of a rich-text value, as Notion gives it.
Json rich_text_item(const std::string& text) {
  Json item = notion_fixture("data_source")["title"][0];
  item["text"]["content"] = text;
  item["plain_text"] = text;
  return item;
}

Json rich_text(const std::string& text) {
  return Json::array({rich_text_item(text)});
}

// The joined text of a title or rich-text value.
std::string plain_text(const Json& items) {
  std::string text;
  if (!items.is_array()) return text;
  for (const Json& item : items) {
    if (item.contains("plain_text") && item["plain_text"].is_string())
      text += item["plain_text"].get<std::string>();
  }
  return text;
}

// A sent property value as a page shows it: its type named, texts as
// Notion's text items.
Json page_value(const Json& sent) {
  Json value = sent;
  if (!value.is_object()) return value;
  for (const char* type : {"title", "rich_text"}) {
    if (!value.contains(type) || !value[type].is_array()) continue;
    for (Json& item : value[type]) {
      if (!item.is_object() || !item.contains("text") || !item["text"].contains("content") ||
          !item["text"]["content"].is_string()) {
        continue;
      }
      Json shown = rich_text_item(item["text"]["content"].get<std::string>());
      if (item["text"].contains("link")) shown["text"]["link"] = item["text"]["link"];
      if (item.contains("annotations") && item["annotations"].is_object())
        shown["annotations"].update(item["annotations"]);
      item = std::move(shown);
    }
  }
  for (const auto& [key, member] : sent.items()) {
    static_cast<void>(member);
    value["type"] = key;
  }
  return value;
}

bool matches(const Json& page, const Json& condition) {
  if (!condition.is_object()) return true;
  if (condition.contains("and") && condition["and"].is_array()) {
    for (const Json& part : condition["and"]) {
      if (!matches(page, part)) return false;
    }
    return true;
  }
  if (condition.value("timestamp", "") == "created_time") {
    const Json& bound = condition["created_time"];
    if (bound.contains("on_or_after"))
      return page["created_time"].get<std::string>() >= bound["on_or_after"].get<std::string>();
    return true;
  }
  if (condition.contains("title") && condition.contains("property")) {
    const std::string name = condition["property"].get<std::string>();
    if (!page["properties"].contains(name)) return false;
    const std::string text = plain_text(page["properties"][name]["title"]);
    const Json& test = condition["title"];
    if (test.contains("equals")) return text == test["equals"].get<std::string>();
    if (test.contains("is_empty")) return text.empty();
  }
  return true;
}

// A schema as the older version gives it: relations name no data source.
Json older_properties(const std::string& properties) {
  Json schema = Json::parse(properties);
  for (auto& [name, entry] : schema.items()) {
    static_cast<void>(name);
    if (entry.is_object() && entry.contains("relation") && entry["relation"].is_object())
      entry["relation"].erase("data_source_id");
  }
  return schema;
}

}  // namespace

Json notion_fixture(const std::string& name) {
  const std::string path = std::string(TALLYJOT_NOTION_FIXTURES_DIR) + "/" + name + ".json";
  std::ifstream in(path);
  Json value = Json::parse(in, nullptr, false);
  if (value.is_discarded()) throw std::runtime_error("no fixture " + path);
  return value;
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(h.first);
  return names;
}

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (lower(h.first) == lower(name)) return h.second;
  }
  return "";
}

NotionStandin::NotionStandin(int port) : port_(port) {
  clock_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  listen_fd_ = bound_socket(&port_);
  if (::listen(listen_fd_, 64) != 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("stand-in could not listen");
  }
  acceptor_ = std::thread([this] { accept_loop(); });
}

NotionStandin::~NotionStandin() {
  char byte = 1;
  static_cast<void>(::write(stop_pipe_[1], &byte, 1));
  acceptor_.join();
  std::map<std::uint64_t, std::thread> open;
  {
    std::lock_guard lock(mutex_);
    open.swap(connections_);
  }
  for (auto& [id, t] : open) t.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string NotionStandin::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void NotionStandin::answer(StandinReply reply) {
  std::lock_guard lock(mutex_);
  default_reply_ = std::move(reply);
}

void NotionStandin::answer_next(StandinReply reply) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(reply));
}

NotionStandin::Route& NotionStandin::route(const std::string& method, const std::string& prefix) {
  for (auto& r : routes_) {
    if (r.method == method && r.prefix == prefix) return r;
  }
  routes_.push_back(Route{method, prefix, {}, std::nullopt});
  return routes_.back();
}

void NotionStandin::answer_path(const std::string& method, const std::string& prefix,
                                StandinReply reply) {
  std::lock_guard lock(mutex_);
  route(method, prefix).standing = std::move(reply);
}

void NotionStandin::answer_path_next(const std::string& method, const std::string& prefix,
                                     StandinReply reply) {
  std::lock_guard lock(mutex_);
  route(method, prefix).queued.push_back(std::move(reply));
}

StandinReply NotionStandin::reply_for(const RecordedRequest& request) {
  for (auto& r : routes_) {
    if (r.method != request.method || request.target.rfind(r.prefix, 0) != 0) continue;
    if (!r.queued.empty()) {
      StandinReply reply = std::move(r.queued.front());
      r.queued.pop_front();
      return reply;
    }
    if (r.standing) return *r.standing;
  }
  if (auto modelled = workspace_reply(request)) return std::move(*modelled);
  if (queued_.empty()) return default_reply_;
  StandinReply reply = std::move(queued_.front());
  queued_.pop_front();
  return reply;
}

void NotionStandin::set_clock(std::function<std::int64_t()> clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

void NotionStandin::keep_pages() {
  std::lock_guard lock(mutex_);
  keep_pages_ = true;
}

std::vector<std::string> NotionStandin::kept_pages() {
  std::lock_guard lock(mutex_);
  return pages_;
}

std::optional<std::string> NotionStandin::kept_answer(const RecordedRequest& request) {
  if (!keep_pages_ || request.method != "POST") return std::nullopt;
  const Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  if (request.target == "/v1/pages") {
    return make_page(body.value("parent", Json::object()),
                     body.value("properties", Json::object()));
  }
  for (const std::string kind : {"databases", "data_sources"}) {
    const std::string prefix = "/v1/" + kind + "/";
    const std::string suffix = "/query";
    const std::string& target = request.target;
    if (target.rfind(prefix, 0) != 0 || target.size() <= prefix.size() + suffix.size() ||
        target.compare(target.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string parent_id =
        target.substr(prefix.size(), target.size() - prefix.size() - suffix.size());
    const std::string parent_key = kind == "databases" ? "database_id" : "data_source_id";
    const std::size_t page_size = body.value("page_size", std::size_t{100});
    Json results = Json::array();
    for (auto it = pages_.rbegin(); it != pages_.rend() && results.size() < page_size; ++it) {
      Json page = Json::parse(*it);
      if (page["parent"].value(parent_key, "") != parent_id) continue;
      if (body.contains("filter") && !matches(page, body["filter"])) continue;
      results.push_back(std::move(page));
    }
    Json answer = kind == "data_sources"
                      ? notion_fixture("query_answer")
                      : Json{{"object", "list"}, {"has_more", false}, {"next_cursor", nullptr}};
    answer["results"] = std::move(results);
    return answer.dump();
  }
  return std::nullopt;
}

const std::string& NotionStandin::make_page(const Json& parent, const Json& properties) {
  Json page = notion_fixture("page");
  const std::string id = "page-" + std::to_string(pages_.size() + 1);
  page["id"] = id;
  page["url"] = "https://www.notion.so/" + id;
  page["created_time"] = created_minute(clock_());
  page["last_edited_time"] = page["created_time"];
  page["parent"] = parent;
  if (parent.contains("data_source_id")) {
    page["parent"]["type"] = "data_source_id";
    for (const auto& d : databases_) {
      for (const auto& source : d.sources) {
        if (Json(source.id) == parent["data_source_id"]) page["parent"]["database_id"] = d.id;
      }
    }
  } else {
    for (const auto& [key, member] : parent.items()) {
      static_cast<void>(member);
      page["parent"]["type"] = key;
    }
  }
  page["properties"] = Json::object();
  if (properties.is_object()) {
    for (const auto& [name, value] : properties.items()) {
      Json shown = page_value(value);
      if (shown.is_object()) shown["id"] = name;
      page["properties"][name] = std::move(shown);
    }
  }
  pages_.push_back(page.dump());
  return pages_.back();
}

void NotionStandin::add_page(const std::string& data_source_id, const std::string& title_property,
                             const std::string& title) {
  std::lock_guard lock(mutex_);
  make_page({{"type", "data_source_id"}, {"data_source_id", data_source_id}},
            {{title_property, {{"title", {{{"text", {{"content", title}}}}}}}}});
}

void NotionStandin::add_database(const std::string& id, const std::string& title,
                                 std::vector<DataSource> sources, const std::string& properties) {
  std::lock_guard lock(mutex_);
  keep_pages_ = true;
  databases_.push_back(Database{id, title, properties, std::move(sources)});
}

void NotionStandin::add_source(const std::string& database_id, DataSource source) {
  std::lock_guard lock(mutex_);
  for (auto& d : databases_) {
    if (d.id == database_id) d.sources.push_back(std::move(source));
  }
}

void NotionStandin::remove_source(const std::string& database_id, const std::string& source_id) {
  std::lock_guard lock(mutex_);
  for (auto& d : databases_) {
    if (d.id != database_id) continue;
    d.sources.erase(std::remove_if(d.sources.begin(), d.sources.end(),
                                   [&](const DataSource& s) { return s.id == source_id; }),
                    d.sources.end());
  }
}

namespace {

StandinReply error_reply(int status, const std::string& code, const std::string& message,
                         std::optional<Json> additional = std::nullopt) {
  Json body = {{"object", "error"}, {"status", status}, {"code", code}, {"message", message}};
  if (additional) body["additional_data"] = *additional;
  return {status, body.dump()};
}

// The path's id between the prefix and the rest ("" or "/query").
std::optional<std::pair<std::string, std::string>> path_id(const std::string& target,
                                                           const std::string& prefix) {
  if (target.rfind(prefix, 0) != 0) return std::nullopt;
  std::string rest = target.substr(prefix.size());
  auto slash = rest.find('/');
  if (slash == std::string::npos) return std::pair{rest, std::string()};
  return std::pair{rest.substr(0, slash), rest.substr(slash)};
}

}  // namespace

std::optional<StandinReply> NotionStandin::workspace_reply(const RecordedRequest& request) {
  if (databases_.empty()) return std::nullopt;
  const bool sources_version = request.header("Notion-Version") == "2025-09-03";
  const Json parent_of_database = {{"type", "workspace"}, {"workspace", true}};
  auto several = [](const Database& d) {
    Json ids = Json::array();
    for (const auto& s : d.sources) ids.push_back(s.id);
    return error_reply(400, "validation_error",
                       "Databases with multiple data sources are not supported in this API "
                       "version.",
                       Json{{"error_type", "multiple_data_sources_for_database"},
                            {"database_id", d.id},
                            {"child_data_source_ids", ids},
                            {"minimum_api_version", "2025-09-03"}});
  };
  auto no_source = [](const std::string& id) {
    return error_reply(404, "object_not_found",
                       "Could not find data_source with ID: " + id +
                           ". Make sure the relevant pages and databases are shared with your "
                           "integration.");
  };
  auto find_database = [&](const std::string& id) -> Database* {
    for (auto& d : databases_) {
      if (d.id == id) return &d;
    }
    return nullptr;
  };
  auto find_source = [&](const std::string& id) -> std::pair<Database*, const DataSource*> {
    for (auto& d : databases_) {
      for (const auto& s : d.sources) {
        if (s.id == id) return {&d, &s};
      }
    }
    return {nullptr, nullptr};
  };
  auto source_object = [&](const Database& d, const DataSource& s) {
    Json source = notion_fixture("data_source");
    source["id"] = s.id;
    source["title"] = rich_text(s.name);
    source["parent"]["database_id"] = d.id;
    source["database_parent"] = parent_of_database;
    source["properties"] = Json::parse(d.properties);
    source["url"] = "https://www.notion.so/" + s.id;
    return source;
  };
  const Json body = Json::parse(request.body, nullptr, false);

  if (request.method == "POST" && request.target == "/v1/search") {
    Json answer = sources_version
                      ? notion_fixture("search_answer")
                      : Json{{"object", "list"}, {"has_more", false}, {"next_cursor", nullptr}};
    Json results = Json::array();
    const std::string wanted =
        body.is_object() && body.contains("filter") ? body["filter"].value("value", "") : "";
    for (const auto& d : databases_) {
      if (sources_version && wanted == "data_source") {
        for (const auto& s : d.sources) results.push_back(source_object(d, s));
      } else if (!sources_version && wanted == "database" && d.sources.size() == 1) {
        results.push_back({{"object", "database"},
                           {"id", d.id},
                           {"title", rich_text(d.title)},
                           {"parent", parent_of_database},
                           {"properties", older_properties(d.properties)}});
      }
    }
    answer["results"] = std::move(results);
    return StandinReply{200, answer.dump()};
  }
  if (auto at = path_id(request.target, "/v1/databases/")) {
    Database* d = find_database(at->first);
    if (d == nullptr) return std::nullopt;
    if (sources_version) {
      if (request.method != "GET" || !at->second.empty())
        return error_reply(400, "invalid_request_url", "Invalid request URL.");
      Json listed = Json::array();
      for (const auto& s : d->sources) listed.push_back({{"id", s.id}, {"name", s.name}});
      Json database = notion_fixture("database");
      database["id"] = d->id;
      database["title"] = rich_text(d->title);
      database["parent"] = parent_of_database;
      database["data_sources"] = std::move(listed);
      database["url"] = "https://www.notion.so/" + d->id;
      return StandinReply{200, database.dump()};
    }
    if (d->sources.size() != 1) return several(*d);
    if (request.method == "GET" && at->second.empty()) {
      return StandinReply{200, Json{{"object", "database"},
                                    {"id", d->id},
                                    {"title", rich_text(d->title)},
                                    {"properties", older_properties(d->properties)}}
                                   .dump()};
    }
    return std::nullopt;  // the query: the kept pages
  }
  if (auto at = path_id(request.target, "/v1/data_sources/")) {
    if (!sources_version) return error_reply(400, "invalid_request_url", "Invalid request URL.");
    auto [d, s] = find_source(at->first);
    if (s == nullptr) return no_source(at->first);
    if (request.method == "GET" && at->second.empty())
      return StandinReply{200, source_object(*d, *s).dump()};
    return std::nullopt;  // the query: the kept pages
  }
  if (request.method == "POST" && request.target == "/v1/pages" && body.is_object()) {
    const Json parent = body.value("parent", Json::object());
    if (parent.contains("database_id")) {
      Database* d = find_database(parent["database_id"].get<std::string>());
      if (d != nullptr && d->sources.size() != 1) return several(*d);
    } else if (parent.contains("data_source_id")) {
      if (!sources_version) {
        return error_reply(400, "validation_error",
                           "body failed validation: body.parent.database_id should be defined.");
      }
      const std::string id = parent["data_source_id"].get<std::string>();
      if (find_source(id).second == nullptr) return no_source(id);
    }
  }
  return std::nullopt;
}

std::vector<RecordedRequest> NotionStandin::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t NotionStandin::request_count() {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool NotionStandin::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

// True when fd is readable; false on stop or when the limit passed.
bool NotionStandin::wait_readable(int fd, std::chrono::milliseconds limit) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  int n = ::poll(fds, 2, static_cast<int>(limit.count()));
  return n > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0;
}

// Sleeps for the delay; false when the stand-in is stopping.
bool NotionStandin::pause(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return true;
  pollfd stop = {stop_pipe_[0], POLLIN, 0};
  return ::poll(&stop, 1, static_cast<int>(delay.count())) == 0;
}

void NotionStandin::accept_loop() {
  while (wait_readable(listen_fd_, std::chrono::hours(1))) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    join_finished_locked();
    const std::uint64_t id = next_connection_++;
    connections_.emplace(id, std::thread([this, fd, id] {
                           serve(fd);
                           ::close(fd);
                           std::lock_guard done(mutex_);
                           finished_.push_back(id);
                         }));
  }
}

// A finished thread has left the lock behind, so joining it here waits at
// most for its last return.
void NotionStandin::join_finished_locked() {
  for (std::uint64_t id : finished_) {
    auto it = connections_.find(id);
    if (it == connections_.end()) continue;
    it->second.join();
    connections_.erase(it);
  }
  finished_.clear();
}

void NotionStandin::serve(int fd) {
  constexpr auto kReadLimit = std::chrono::seconds(60);
  std::string data;
  char buf[65536];
  std::size_t header_end = std::string::npos;
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!wait_readable(fd, kReadLimit)) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
  }

  RecordedRequest request;
  std::string_view head(data.data(), header_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  std::size_t sp1 = request_line.find(' ');
  std::size_t sp2 = request_line.rfind(' ');
  request.method = std::string(request_line.substr(0, sp1));
  request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t content_length = 0;
  while (line_end != std::string_view::npos && line_end < head.size()) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line =
        head.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    if (lower(line.substr(0, colon)) == "content-length")
      content_length = std::stoul(std::string(value));
  }
  std::string body = data.substr(header_end + 4);
  while (body.size() < content_length) {
    if (!wait_readable(fd, kReadLimit)) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    body.append(buf, static_cast<std::size_t>(n));
  }
  request.body = std::move(body);

  StandinReply reply;
  std::string date;
  {
    std::lock_guard lock(mutex_);
    reply = reply_for(request);
    if (reply.status >= 200 && reply.status <= 299) {
      if (auto kept = kept_answer(request)) reply.body = std::move(*kept);
    }
    date = http_date(clock_());
    requests_.push_back(std::move(request));
  }
  arrived_.notify_all();

  if (!pause(reply.delay)) return;
  switch (reply.broken) {
    case StandinReply::Break::none:
      break;
    case StandinReply::Break::reset: {
      linger abort{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      return;  // the close that follows sends RST
    }
    case StandinReply::Break::close:
      ::shutdown(fd, SHUT_WR);
      wait_readable(fd, std::chrono::seconds(5));
      return;
    case StandinReply::Break::cut_head:
      send_all(fd, "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                       "\r\nDate: " + date + "\r\nContent-Ty");
      ::shutdown(fd, SHUT_WR);
      wait_readable(fd, std::chrono::seconds(5));
      return;
  }
  if (reply.endless) {
    std::string head_out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                           "\r\nDate: " + date + "\r\nContent-Type: " + reply.content_type +
                           "\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", reply.body.size());
    const std::string chunk = size + reply.body + "\r\n";
    if (!send_all(fd, head_out)) return;
    while (!reply.body.empty() && send_all(fd, chunk)) {
    }
    return;
  }
  std::size_t announced = reply.body.size() + (reply.drop_mid_body ? 1000 : 0);
  std::string head_out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                         "\r\nDate: " + date + "\r\nContent-Type: " + reply.content_type +
                         "\r\nContent-Length: " + std::to_string(announced) +
                         "\r\nConnection: close\r\n\r\n";
  if (!send_all(fd, head_out)) return;
  send_all(fd, reply.body);
  ::shutdown(fd, SHUT_WR);
  // Let the client read what was sent before the socket goes.
  wait_readable(fd, std::chrono::seconds(60));
}

}  // namespace tallyjot::testing
