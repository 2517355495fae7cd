#include "core/text/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tallyjot {
namespace {

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string long_list(std::size_t n) {
  std::string text = "[";
  for (std::size_t i = 0; i < n; ++i)
    text += (i ? ",{\"a\":" : "{\"a\":") + std::to_string(i) + "}";
  return text + "]";
}

// Lists of any length are read; nesting past the limit is refused before
// anything is built, and brackets inside strings are not nesting.
TEST(ReadJson, ReadsListsOfAnyLengthAndRefusesDeepNesting) {
  const std::string too_deep = "recursion limit exceeded: more than 128 nested arrays or objects";
  struct Case {
    std::string text;
    std::string error;  // empty: taken
  };
  const Case cases[] = {
      {long_list(100000), ""},
      {"[[1,2],[3,4,5,6]]", ""},
      {nested(kMaxJsonDepth), ""},
      {nested(kMaxJsonDepth + 1), too_deep},
      {std::string(200, '['), too_deep},
      {"[\"" + std::string(500, '[') + "\"]", ""},
      {R"({"k": "\\", "l": [)" + nested(kMaxJsonDepth - 1) + "]}", too_deep},
      {R"({"k": "\"[[[", "l": [)" + nested(kMaxJsonDepth - 2) + "]}", ""},
  };
  for (const auto& c : cases) {
    auto parsed = read_json(c.text);
    EXPECT_EQ(parsed.ok(), c.error.empty()) << c.text.substr(0, 80);
    if (!c.error.empty()) {
      EXPECT_EQ(parsed.error(), c.error) << c.text.substr(0, 80);
    }
  }
  EXPECT_EQ(read_json(long_list(100000)).value().size(), 100000u);
}

}  // namespace
}  // namespace tallyjot
