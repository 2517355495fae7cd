#pragma once

#include <string>
#include <string_view>

namespace tallyjot {

// A log line's pattern with its one "{}" replaced.
inline std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace tallyjot
