#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/app.hpp"

namespace tallyjot {

inline constexpr const char* NOTION_VERSION = "2022-06-28";
inline constexpr int NOTION_REQUEST_TIMEOUT_SECS = 15;
// The most of one answer's body that is read. The largest real answer, 100
// pages of a wide database's query, is about 5 MB (100 properties).
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{32} * 1024 * 1024;
// An error answer is read no further than this; only its start is shown.
inline constexpr std::size_t kMaxErrorAnswerBytes = std::size_t{4} * 1024 * 1024;

// The base address the program ships with: the public Notion API.
const char* shipped_notion_base();

// Where the Notion commands send their requests, how long one may take, and
// the clock the schema cache reads.
struct NotionEndpoint {
  std::string base_url = shipped_notion_base();
  std::chrono::milliseconds timeout = std::chrono::seconds(NOTION_REQUEST_TIMEOUT_SECS);
  std::size_t answer_limit = kMaxAnswerBytes;
  std::size_t error_answer_limit = kMaxErrorAnswerBytes;
  // Whole seconds since the Unix epoch; empty means the system clock.
  std::function<std::uint64_t()> clock;
};

// The application's endpoint, or the shipped one when none is wired.
const NotionEndpoint& notion_endpoint(App& app);

// Reads the endpoint's clock; a system clock before the epoch reads 0.
std::uint64_t read_clock(const NotionEndpoint& endpoint);

}  // namespace tallyjot
