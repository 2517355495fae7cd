#pragma once

// A stand-in for the Notion API: a real HTTP/1.1 server on 127.0.0.1 with an
// ephemeral port. It records every request as it arrived and answers with
// the replies a test chose.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace tallyjot::testing {

// A fixture of tests/support/notion/ by its name ("data_source", "page"):
// Notion's objects and the program's bodies on the data-source paths, typed
// against Notion's SDK in web/test/notion/standinFixtures.ts.
Json notion_fixture(const std::string& name);

struct RecordedRequest {
  std::string method;
  std::string target;                                        // path and query, exactly as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::string body;

  std::vector<std::string> header_names() const;
  // The first header of that name (any case), or "" when absent.
  std::string header(std::string_view name) const;
};

struct StandinReply {
  int status = 200;
  std::string body = "{}";
  std::string reason = "Stand-in";     // the server's own phrase, not the standard one
  std::chrono::milliseconds delay{0};  // before the status line goes out
  bool drop_mid_body = false;          // announce more body than is sent, then close
  bool endless = false;                // chunked: the body over and over until the client goes
  std::string content_type = "application/json";
  // After the request is read (and a kept page made): no answer at all.
  enum class Break { none, reset, close, cut_head };
  Break broken = Break::none;  // reset: RST; close: FIN; cut_head: part of the head, then FIN
};

class NotionStandin {
 public:
  // On a free port, or on the one given.
  explicit NotionStandin(int port = 0);
  ~NotionStandin();
  NotionStandin(const NotionStandin&) = delete;
  NotionStandin& operator=(const NotionStandin&) = delete;

  std::string base_url() const;

  // The reply for every request after the queued ones.
  void answer(StandinReply reply);
  // The reply for one request, in the order queued.
  void answer_next(StandinReply reply);
  // Replies by path: a request of this method whose target begins with the
  // prefix takes the path's queued replies first, then its standing one,
  // before any of the replies above.
  void answer_path(const std::string& method, const std::string& prefix, StandinReply reply);
  void answer_path_next(const std::string& method, const std::string& prefix, StandinReply reply);

  // The stand-in's clock, whole seconds since the epoch: every answer's Date
  // header and the creation time of kept pages. The system clock by default.
  void set_clock(std::function<std::int64_t()> clock);

  // From now on a POST /v1/pages answered with a 2xx status makes a page,
  // answered in full, and a 2xx answer to POST /v1/databases/{id}/query
  // lists the pages made under that parent, newest first, by the filter on
  // the title (equals, is_empty) and on created_time (on_or_after).
  void keep_pages();
  // The pages made, oldest first, as Notion's page objects.
  std::vector<std::string> kept_pages();

  // A database of the workspace, answered as Notion does in both versions
  // (2022-06-28 and 2025-09-03): the searches, the database and its data
  // sources read and queried, and pages made under a source. A database
  // with several sources refuses the older version's database paths and
  // database parents with Notion's documented error, and the older search
  // leaves it out. Keeps pages. `properties` (a JSON object) is every
  // source's schema.
  struct DataSource {
    std::string id;
    std::string name;
  };
  void add_database(const std::string& id, const std::string& title,
                    std::vector<DataSource> sources, const std::string& properties = "{}");
  void add_source(const std::string& database_id, DataSource source);
  // The source is gone: its paths answer 404 object_not_found.
  void remove_source(const std::string& database_id, const std::string& source_id);
  // A page made in Notion under a source of a database added above, with
  // this title in its title property `title_property`.
  void add_page(const std::string& data_source_id, const std::string& title_property,
                const std::string& title);

  std::vector<RecordedRequest> requests();
  std::size_t request_count();
  // Waits up to `limit` until `count` requests have arrived.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit);

 private:
  void accept_loop();
  void join_finished_locked();
  void serve(int fd);
  bool wait_readable(int fd, std::chrono::milliseconds limit);
  bool pause(std::chrono::milliseconds delay);

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<RecordedRequest> requests_;
  std::deque<StandinReply> queued_;
  StandinReply default_reply_;
  struct Route {
    std::string method, prefix;
    std::deque<StandinReply> queued;
    std::optional<StandinReply> standing;
  };
  std::vector<Route> routes_;
  std::function<std::int64_t()> clock_;
  bool keep_pages_ = false;
  std::vector<std::string> pages_;  // page objects as JSON texts
  struct Database {
    std::string id, title, properties;
    std::vector<DataSource> sources;
  };
  std::vector<Database> databases_;
  // The answer of the workspace's databases to this request; mutex_ held.
  std::optional<StandinReply> workspace_reply(const RecordedRequest& request);
  // The body of a kept page or a query of kept pages, when the request is
  // one; mutex_ held.
  std::optional<std::string> kept_answer(const RecordedRequest& request);
  // Keeps a page under this parent (a request's parent object) with these
  // sent property values and gives it; mutex_ held.
  const std::string& make_page(const Json& parent, const Json& properties);
  Route& route(const std::string& method, const std::string& prefix);
  // The reply for this request; mutex_ held.
  StandinReply reply_for(const RecordedRequest& request);
  // One thread per open connection; a finished one is joined at the next
  // accept, so threads never pile up however many requests come.
  std::map<std::uint64_t, std::thread> connections_;
  std::vector<std::uint64_t> finished_;
  std::uint64_t next_connection_ = 0;
  std::thread acceptor_;
};

// `count` copies of an entry, as a JSON array; or as an object's members
// "k0", "k1", ... when `keyed`.
inline std::string listing(std::size_t count, const std::string& entry, bool keyed = false) {
  std::string text(1, keyed ? '{' : '[');
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    if (keyed) text += "\"k" + std::to_string(i) + "\":";
    text += entry;
  }
  return text + (keyed ? '}' : ']');
}

}  // namespace tallyjot::testing
