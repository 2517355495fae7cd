#pragma once

#include <nlohmann/json.hpp>

namespace tallyjot {

// nlohmann::json keeps object keys in ascending byte order, which is the order
// every JSON text of the core must have.
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

}  // namespace tallyjot
