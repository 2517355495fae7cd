// NotionClient::send over libcurl.
#include "notion/client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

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

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// The scheme and host of an address, in lower case.
std::pair<std::string, std::string> scheme_and_host(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos) return {};
  std::string scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    rest = rest.substr(1, rest.find(']') - 1);
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  return {scheme, lower(rest)};
}

const char* environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Whether a no_proxy list names the host: "*", or a name the host is or ends
// in ("example.com" and ".example.com" both cover "api.example.com").
bool no_proxy_names(std::string_view list, const std::string& host) {
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find_first_of(", ", at);
    if (end == std::string_view::npos) end = list.size();
    std::string entry = lower(list.substr(at, end - at));
    at = end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    // An address range: the proxy may or may not be taken; the text does not say it is.
    if (entry.find('/') != std::string::npos) return true;
    if (entry.front() == '.') entry.erase(0, 1);
    if (host == entry) return true;
    if (host.size() > entry.size() &&
        host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
        host[host.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

struct EnvironmentProxy {
  std::string variable;
  std::string address;  // without a user name or password
};

// The proxy the HTTP library takes from the environment for this address,
// by its own order: no_proxy / NO_PROXY, then <scheme>_proxy (for http in
// lower case only), <SCHEME>_PROXY, all_proxy, ALL_PROXY.
std::optional<EnvironmentProxy> environment_proxy(std::string_view url) {
  auto [scheme, host] = scheme_and_host(url);
  if (scheme.empty()) return std::nullopt;
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* list = environment(name)) {
      if (no_proxy_names(list, host)) return std::nullopt;
      break;
    }
  }
  std::vector<std::string> names = {scheme + "_proxy"};
  if (scheme != "http") {
    std::string upper = names.front();
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    names.push_back(upper);
  }
  names.push_back("all_proxy");
  names.push_back("ALL_PROXY");
  for (const std::string& name : names) {
    const char* value = environment(name);
    if (value == nullptr) continue;
    std::string address(value);
    // A password in it is not shown.
    auto start = address.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    auto at = address.find('@', start);
    if (at != std::string::npos && address.find('/', start) > at)
      address.erase(start, at + 1 - start);
    return EnvironmentProxy{name, address};
  }
  return std::nullopt;
}

// Failures that, with a proxy in use, are the proxy's: the library then
// connects to the proxy only.
bool proxy_failure(CURLcode rc, std::string_view line) {
  return rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT || rc == CURLE_PROXY ||
         line.find("CONNECT tunnel failed") != std::string_view::npos;
}

using SteadyClock = std::chrono::steady_clock;

struct Transfer {
  CURL* handle = nullptr;
  bool read_body_on_success = true;
  bool headers_complete = false;
  std::size_t header_bytes = 0;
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
  t->header_bytes += line.size();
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

// Why no answer came, in words the user can act on: a cut-short answer and
// an unreachable proxy are named as such; a new page whose request went out
// whole may exist all the same.
std::string describe_no_answer(const NotionRequest& request, CURLcode rc, std::size_t header_bytes,
                               const std::string& line, const std::string& url, CURL* h) {
  std::string text;
  if (rc == CURLE_OK || (header_bytes > 0 && rc != CURLE_OPERATION_TIMEDOUT)) {
    text = "Notion's answer broke off before it was complete";
  } else if (auto proxy = environment_proxy(url); proxy && proxy_failure(rc, line)) {
    return "the proxy " + proxy->address + " (from " + proxy->variable +
           ") cannot be reached: " + line;
  } else {
    text = line;
  }
  curl_off_t sent = 0;
  curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
  const bool creates_page = request.method == Method::post && request.path == "/v1/pages";
  const bool body_went = request.body && sent == static_cast<curl_off_t>(request.body->size());
  if (creates_page && body_went && rc != CURLE_COULDNT_CONNECT && rc != CURLE_COULDNT_RESOLVE_HOST)
    text += "; the page may exist in Notion all the same";
  return text;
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
               append(headers, std::string("Notion-Version: ") + request.version);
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
    return fail(describe_no_answer(request, rc, transfer.header_bytes, describe(), url, h));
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
