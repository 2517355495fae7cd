// The request recipe's texts and the exchange around NotionClient::send,
// which the HTTP transport of each build provides.
#include <map>

#include "core/text/json.hpp"
#include "core/text/utf8.hpp"
#include "notion/client.hpp"

namespace tallyjot {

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

namespace {

// The first `max` bytes, not ending inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
       ++back) {
    --end;
  }
  return text.substr(0, end);
}

}  // namespace

std::string error_body_text(const NotionResponse& response, const std::string& fallback) {
  if (response.body_error && !response.cut) return fallback;
  const std::string& body = response.body;
  if (!response.cut && body.size() <= kShownErrorBodyBytes) return lossy_utf8(body);
  const std::string note = response.cut
                               ? " [cut: more than " + std::to_string(body.size()) + " bytes]"
                               : " [cut: " + std::to_string(body.size()) + " bytes in all]";
  if (!response.cut) {
    // Notion's error object: its own code and message, whole.
    auto parsed = read_json(body);
    if (parsed && parsed->is_object()) {
      Json kept = Json::object();
      for (const char* key : {"code", "message"}) {
        auto it = parsed->find(key);
        if (it != parsed->end() && it->is_string()) kept[key] = *it;
      }
      if (!kept.empty()) {
        auto text = compact_json(kept);
        if (text) return *text + note;
      }
    }
  }
  return lossy_utf8(utf8_prefix(body, kShownErrorBodyBytes)) + note;
}

}  // namespace tallyjot

namespace tallyjot {

Result<NotionResponse> exchange(const NotionEndpoint& endpoint, const std::string& api_key,
                                const NotionRequest& request, const FailureTexts& texts,
                                bool* may_have_arrived) {
  auto response = NotionClient(endpoint, api_key).send(request, may_have_arrived);
  if (!response) return fail(texts.transport + response.error());
  if (response->success()) return response;
  return fail(refusal_text(*response, texts));
}

std::string refusal_text(const NotionResponse& response, const FailureTexts& texts) {
  const std::string status = texts.form == StatusForm::code ? status_code_text(response.status)
                                                            : status_reason_text(response.status);
  return texts.api_prefix + status + texts.api_middle + error_body_text(response, texts.fallback);
}

Result<Json> decode_body(const NotionResponse& response) {
  if (response.body_error) return fail(*response.body_error);
  return read_json(response.body);
}

}  // namespace tallyjot
