#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallyjot {

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);
// Nothing unless text is canonical standard Base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tallyjot
