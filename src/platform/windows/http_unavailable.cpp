// The Windows build has no HTTP transport yet: every request fails at once.
#include "notion/client.hpp"

namespace tallyjot {

Result<NotionResponse> NotionClient::send(const NotionRequest&, bool* timed_out) const {
  if (timed_out != nullptr) *timed_out = false;
  return Error{"builder error: no HTTP client in the Windows build"};
}

}  // namespace tallyjot
