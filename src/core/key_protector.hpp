#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tallyjot {

// Seals short secrets so that only the current user can open them again.
class KeyProtector {
 public:
  virtual ~KeyProtector() = default;
  // Opaque bytes that only unprotect() of the same user turns back.
  virtual Result<std::string> protect(std::string_view plain) = 0;
  // Fails for bytes that protect() of this user did not make.
  virtual Result<std::string> unprotect(std::string_view sealed) = 0;
};

}  // namespace tallyjot
