// The Windows build has no HTTP transport yet: every request fails at once.
#include "notion/client.hpp"

namespace tallyjot {

Result<NotionResponse> NotionClient::send(const NotionRequest&, bool* may_have_arrived) const {
  if (may_have_arrived != nullptr) *may_have_arrived = false;
  return Error{"builder error: no HTTP client in the Windows build"};
}

}  // namespace tallyjot
