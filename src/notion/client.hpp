#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "notion/endpoint.hpp"

namespace tallyjot {

enum class Method { get, post };

struct NotionRequest {
  Method method = Method::get;
  std::string path;                 // appended to the base address
  std::optional<std::string> body;  // JSON text; POST only
  // When false a 2xx answer is taken as soon as its status line and headers
  // are in; the body is never read.
  bool read_body_on_success = true;
  // The Notion-Version header's value.
  const char* version = NOTION_VERSION;

  static NotionRequest get(std::string path) {
    return {Method::get, std::move(path), std::nullopt, true};
  }
  static NotionRequest post(std::string path, std::string json_body) {
    return {Method::post, std::move(path), std::move(json_body), true};
  }
};

struct NotionResponse {
  long status = 0;
  std::string body;
  // Set when the body could not be read in full (connection dropped,
  // deadline, larger than the endpoint allows).
  std::optional<std::string> body_error;
  // The body stopped at the endpoint's limit: `body` holds its start.
  bool cut = false;
  // The answer's Date header, in seconds since the Unix epoch: Notion's clock.
  std::optional<std::uint64_t> date;

  bool success() const { return status >= 200 && status <= 299; }
};

// The request recipe: one fresh HTTP client per call, one request, the
// deadline of the endpoint, and only the Authorization, Notion-Version and
// (for POST) Content-Type headers, in that order. A failure is the client's
// one-line description of why no response came.
class NotionClient {
 public:
  NotionClient(const NotionEndpoint& endpoint, std::string api_key)
      : endpoint_(endpoint), api_key_(std::move(api_key)) {}

  // may_have_arrived, when given, tells whether a failure came after the
  // request went out (the deadline passing, the connection reset or closed,
  // an answer cut short), so that it may still have been carried out.
  Result<NotionResponse> send(const NotionRequest& request, bool* may_have_arrived = nullptr) const;

 private:
  const NotionEndpoint& endpoint_;
  std::string api_key_;
};

enum class StatusForm { code, code_and_reason };

// The texts a command fails with: "{transport}{description}" when no answer
// came, "{api_prefix}{status}{api_middle}{body}" for a status outside 200-299,
// with `fallback` in place of a body that could not be read.
struct FailureTexts {
  std::string transport;
  std::string api_prefix;
  std::string api_middle;
  StatusForm form = StatusForm::code_and_reason;
  std::string fallback;
};

// Sends one request by the recipe: a 2xx response, or the command's failure
// text.
Result<NotionResponse> exchange(const NotionEndpoint& endpoint, const std::string& api_key,
                                const NotionRequest& request, const FailureTexts& texts,
                                bool* may_have_arrived = nullptr);

// The failure text of an answer outside 200-299.
std::string refusal_text(const NotionResponse& response, const FailureTexts& texts);

// A 2xx body decoded as JSON; a failure is the client's or the reader's
// description.
Result<Json> decode_body(const NotionResponse& response);

// "404" or "404 Not Found"; a code without a standard phrase gets
// "<unknown status code>".
std::string status_code_text(long status);
std::string status_reason_text(long status);

// Percent-encodes every byte but letters, digits, '-' and '_', so that the
// text stays one path segment ("." and ".." included).
std::string escape_path_segment(std::string_view text);

// Most of an error body that is shown.
inline constexpr std::size_t kShownErrorBodyBytes = 1000;

// The error body as text: the body, or the fallback when it was not read.
// A longer body is cut to its first kShownErrorBodyBytes with a note of its
// size; Notion's `code` and `message` in it are shown whole.
std::string error_body_text(const NotionResponse& response, const std::string& fallback);

}  // namespace tallyjot
