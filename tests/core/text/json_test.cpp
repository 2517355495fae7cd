#include "core/text/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tallyjot {
namespace {

// Entries are counted per array or object, at its own level; what strings
// hold does not count.
TEST(ReadJson, RefusesAListOfMoreEntriesThanAllowed) {
  struct Case {
    std::string text;
    bool taken;
  };
  const Case cases[] = {
      {"[1,2,3]", true},
      {"[1,2,3,4]", false},
      {R"({"a":1,"b":2,"c":3})", true},
      {R"({"a":1,"b":2,"c":3,"d":4})", false},
      {"[[1,2,3],[4,5,6],{\"a\":[7,8,9]}]", true},
      {"[[1,2],[3,4,5,6]]", false},
      {R"(["a,b,c,d,e", "\",\",\",", "[,,,]"])", true},
      {R"({"k": "\\", "l": 1, "m": 2})", true},
      {R"([{"a":[]},{"b":{}},{}])", true},
      {"[1,2,3]" + std::string(2000, ' '), true},
  };
  for (const auto& c : cases) {
    auto parsed = read_json(c.text, 3);
    EXPECT_EQ(parsed.ok(), c.taken) << c.text;
    if (!c.taken) {
      EXPECT_EQ(parsed.error(), "more than 3 entries in one array or object") << c.text;
    }
    // without a limit, every one is read
    EXPECT_TRUE(read_json(c.text).ok()) << c.text;
  }
  // the nesting limit still holds
  EXPECT_EQ(read_json(std::string(200, '['), 3).error(),
            "recursion limit exceeded: more than 128 nested arrays or objects");
}

}  // namespace
}  // namespace tallyjot
