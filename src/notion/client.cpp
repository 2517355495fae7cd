// NotionClient::send over libcurl.
#include "notion/client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <memory>

namespace tallyjot {
namespace {

// The library's global set-up, done once on the main thread before main()
// runs, as the library asks: it is not safe to race with other threads. It
// reads the environment; the shipped program cleans that first.
const bool curl_is_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
bool curl_ready() {
  return curl_is_ready;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Control characters other than tab cannot stand in a header value; letting
// them through would split the header.
bool valid_header_value(std::string_view value) {
  for (unsigned char ch : value) {
    if ((ch < 0x20 && ch != '\t') || ch == 0x7f) return false;
  }
  return true;
}

std::string one_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& ch : text) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  return text;
}

using SteadyClock = std::chrono::steady_clock;

struct Transfer {
  CURL* handle = nullptr;
  bool read_body_on_success = true;
  bool headers_complete = false;
  bool stopped_after_headers = false;
  long status = 0;
  std::string body;
  std::size_t limit = 0;        // of a 2xx body
  std::size_t error_limit = 0;  // of any other
  SteadyClock::time_point deadline;
  bool over_limit = false;
  bool past_deadline = false;
  std::optional<std::uint64_t> date;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The library checks its own deadline only between reads; a server that
  // never pauses would keep it from doing so.
  if (SteadyClock::now() >= t->deadline) {
    t->past_deadline = true;
    return 0;
  }
  const std::size_t limit = t->status >= 200 && t->status <= 299 ? t->limit : t->error_limit;
  if (t->body.size() + n > limit) {
    t->body.append(data, limit - t->body.size());
    t->over_limit = true;
    return 0;  // stops the transfer
  }
  t->body.append(data, n);
  return n;
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1024} * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The value of a header line of that name (any case), or nothing.
std::optional<std::string> header_value(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
  }
  std::string value(line.substr(name.size() + 1));
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
  std::size_t start = 0;
  while (start < value.size() && std::isspace(static_cast<unsigned char>(value[start]))) ++start;
  return value.substr(start);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (auto date = header_value(line, "date")) {
    const time_t at = curl_getdate(date->c_str(), nullptr);
    if (at > 0) t->date = static_cast<std::uint64_t>(at);
  }
  if (line != "\r\n" && line != "\n") return size * count;
  long code = 0;
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200) {
    t->date.reset();
    return size * count;  // an interim answer; the real one follows
  }
  t->headers_complete = true;
  t->status = code;
  if (code <= 299 && !t->read_body_on_success) {
    t->stopped_after_headers = true;
    return 0;  // stops the transfer: the body is not wanted
  }
  return size * count;
}

bool append(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  static_cast<void>(list.release());
  list.reset(grown);
  return true;
}

}  // namespace

Result<NotionResponse> NotionClient::send(const NotionRequest& request,
                                          bool* may_have_arrived) const {
  if (may_have_arrived != nullptr) *may_have_arrived = false;
  const std::string authorization = "Bearer " + api_key_;
  if (!valid_header_value(authorization)) {
    return fail("builder error: invalid value for header Authorization");
  }

  if (!curl_ready()) return fail("builder error: the HTTP library could not start");
  Easy easy(curl_easy_init());
  if (!easy) return fail("builder error: could not create the HTTP client");
  CURL* h = easy.get();

  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Without the deadline the call goes on with the library's defaults.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(endpoint_.timeout.count()));

  const std::string url = endpoint_.base_url + request.path;
  if (curl_easy_setopt(h, CURLOPT_URL, url.c_str()) != CURLE_OK) {
    return fail("builder error: invalid address");
  }

  HeaderList headers;
  bool built = append(headers, "Authorization: " + authorization) &&
               append(headers, std::string("Notion-Version: ") + NOTION_VERSION);
  if (request.method == Method::post)
    built = built && append(headers, "Content-Type: application/json");
  // Headers the library would add on its own.
  built = built && append(headers, "Accept:") && append(headers, "Expect:");
  if (!built) return fail("builder error: out of memory");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  if (request.method == Method::post) {
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  Transfer transfer;
  transfer.handle = h;
  transfer.read_body_on_success = request.read_body_on_success;
  transfer.limit = endpoint_.answer_limit;
  transfer.error_limit = endpoint_.error_answer_limit;
  transfer.deadline = SteadyClock::now() + endpoint_.timeout;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

  CURLcode rc = curl_easy_perform(h);
  auto describe = [&] {
    if (transfer.past_deadline) {
      return "Operation timed out after " + std::to_string(endpoint_.timeout.count()) +
             " milliseconds with " + std::to_string(transfer.body.size()) + " bytes received";
    }
    return one_line(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc));
  };
  if (!transfer.headers_complete) {
    if (may_have_arrived != nullptr) {
      // Some of the request went out: the connection broke, or the answer
      // did not come in full, after the server may have acted on it.
      long sent = 0;
      curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &sent);
      *may_have_arrived = sent > 0 || rc == CURLE_OPERATION_TIMEDOUT || transfer.past_deadline;
    }
    return fail(describe());
  }

  NotionResponse response;
  response.status = transfer.status;
  response.date = transfer.date;
  if (!transfer.over_limit && rc != CURLE_OK && !transfer.stopped_after_headers) {
    response.body_error = describe();
  }
  response.body = std::move(transfer.body);
  if (transfer.over_limit) {
    response.cut = true;
    response.body_error =
        "the answer is larger than " +
        size_text(response.success() ? endpoint_.answer_limit : endpoint_.error_answer_limit) +
        "; reading stopped there";
  }
  return response;
}

}  // namespace tallyjot
