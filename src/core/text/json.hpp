#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tallyjot {

// Deeper texts are refused: copying, printing and freeing a JSON tree
// recurse once per level.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses a JSON text; a failure is the reader's one-line description. A text
// nested deeper than kMaxJsonDepth is refused before anything is built.
Result<Json> read_json(std::string_view text);

// No whitespace, keys in ascending byte order. Fails on text that is not UTF-8.
Result<std::string> compact_json(const Json& value);

// Two-blank indent, one member per line; the empty text when it cannot be
// printed.
std::string pretty_json(const Json& value);

}  // namespace tallyjot
