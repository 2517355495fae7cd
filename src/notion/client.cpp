#include "notion/client.hpp"

#include <curl/curl.h>

#include <map>
#include <memory>

#include "notion/json_text.hpp"

namespace tallyjot {
namespace {

// The library's global set-up, done once on the main thread before main()
// runs, as the library asks: it is not safe to race with other threads.
const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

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

struct Transfer {
  CURL* handle = nullptr;
  bool read_body_on_success = true;
  bool headers_complete = false;
  bool stopped_after_headers = false;
  long status = 0;
  std::string body;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->body.append(data, size * count);
  return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line != "\r\n" && line != "\n") return size * count;
  long code = 0;
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200) return size * count;  // an interim answer; the real one follows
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

Result<NotionResponse> NotionClient::send(const NotionRequest& request) const {
  const std::string authorization = "Bearer " + api_key_;
  if (!valid_header_value(authorization)) {
    return fail("builder error: invalid value for header Authorization");
  }

  if (!curl_ready) return fail("builder error: the HTTP library could not start");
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
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

  CURLcode rc = curl_easy_perform(h);
  auto describe = [&] { return one_line(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc)); };
  if (!transfer.headers_complete) return fail(describe());

  NotionResponse response;
  response.status = transfer.status;
  response.body = std::move(transfer.body);
  if (rc != CURLE_OK && !transfer.stopped_after_headers) response.body_error = describe();
  return response;
}

std::string status_reason_text(long status) {
  static const std::map<long, const char*> phrases = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  auto it = phrases.find(status);
  return status_code_text(status) + " " +
         (it == phrases.end() ? "<unknown status code>" : it->second);
}

std::string status_code_text(long status) {
  return std::to_string(status);
}

std::string escape_path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char ch : text) {
    bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                ch == '-' || ch == '_';
    if (keep) {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back('%');
      out.push_back(kHex[ch >> 4]);
      out.push_back(kHex[ch & 0x0f]);
    }
  }
  return out;
}

std::string error_body_text(const NotionResponse& response, const std::string& fallback) {
  if (response.body_error) return fallback;
  return lossy_utf8(response.body);
}

}  // namespace tallyjot

namespace tallyjot {

Result<NotionResponse> exchange(const NotionEndpoint& endpoint, const std::string& api_key,
                                const NotionRequest& request, const FailureTexts& texts) {
  auto response = NotionClient(endpoint, api_key).send(request);
  if (!response) return fail(texts.transport + response.error());
  if (response->success()) return response;
  const std::string status = texts.form == StatusForm::code ? status_code_text(response->status)
                                                            : status_reason_text(response->status);
  return fail(texts.api_prefix + status + texts.api_middle +
              error_body_text(*response, texts.fallback));
}

Result<Json> decode_body(const NotionResponse& response) {
  if (response.body_error) return fail(*response.body_error);
  return read_json(response.body);
}

}  // namespace tallyjot
