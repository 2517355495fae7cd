#pragma once

#include <string>
#include <string_view>

namespace tallyjot {

// Bytes as UTF-8 with each invalid sequence replaced by U+FFFD: the longest
// start of a valid sequence, or else one byte, becomes one replacement.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tallyjot
