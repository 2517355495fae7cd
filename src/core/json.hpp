#pragma once

#include <nlohmann/json.hpp>

#include <charconv>
#include <string>

namespace tallyjot {

// nlohmann::json keeps object keys in ascending byte order, which is the order
// every JSON text of the core must have.
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A number in its shortest decimal form: 620, 259.5.
inline std::string shortest_decimal(double value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

}  // namespace tallyjot
