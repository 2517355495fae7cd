#pragma once

#include <string>
#include <string_view>

#include "core/key_protector.hpp"

namespace tallyjot {

// The system's data protection (DPAPI) in the current user's scope: only
// this user, on this system, opens what it seals. No prompt is ever shown.
class DpapiKeyProtector : public KeyProtector {
 public:
  Result<std::string> protect(std::string_view plain) override;
  Result<std::string> unprotect(std::string_view sealed) override;
};

}  // namespace tallyjot
