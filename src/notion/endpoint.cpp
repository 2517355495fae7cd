#include "notion/endpoint.hpp"

#ifndef TALLYJOT_NOTION_API_BASE
#define TALLYJOT_NOTION_API_BASE "https://api.notion.com"
#endif

namespace tallyjot {

const char* shipped_notion_base() {
  return TALLYJOT_NOTION_API_BASE;
}

const NotionEndpoint& notion_endpoint(App& app) {
  static const NotionEndpoint shipped;
  const NotionEndpoint* wired = app.platform().notion;
  return wired != nullptr ? *wired : shipped;
}

std::uint64_t read_clock(const NotionEndpoint& endpoint) {
  if (endpoint.clock) return endpoint.clock();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace tallyjot
