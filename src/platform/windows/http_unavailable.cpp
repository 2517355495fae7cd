// The Windows build has no HTTP transport yet: every request fails at once.
#include "notion/client.hpp"

namespace tallyjot {

Result<NotionResponse> NotionClient::send(const NotionRequest&) const {
  return Error{"builder error: no HTTP client in the Windows build"};
}

}  // namespace tallyjot
