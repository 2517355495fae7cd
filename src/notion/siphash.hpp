#pragma once

#include <cstdint>
#include <string_view>

namespace tallyjot {

// SipHash with `c` compression and `d` finalisation rounds, 64-bit result,
// under the 128-bit key (k0, k1).
std::uint64_t siphash(int c, int d, std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

inline std::uint64_t siphash13(std::string_view bytes) {
  return siphash(1, 3, 0, 0, bytes);
}

}  // namespace tallyjot
