#include "core/window_sizes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace tallyjot {
namespace {

// The pages' opening size for a prompt style, from their own table.
WindowSize pages_size(const std::string& style) {
  std::ifstream in(TALLYJOT_WEB_SOURCE_DIR "/quickadd/promptSizes.ts");
  std::stringstream text;
  text << in.rdbuf();
  std::smatch m;
  const std::string source = text.str();
  const std::regex entry(style + R"(: \{ width: (\d+), height: (\d+),)");
  if (!std::regex_search(source, m, entry)) return {0, 0};
  return {std::stod(m[1]), std::stod(m[2])};
}

TEST(WindowSizes, ThePromptsOpenAtThePagesSizes) {
  for (const auto& [style, size] :
       {std::pair{"default", kDefaultPromptSize}, std::pair{"minimal", kMinimalPromptSize}}) {
    WindowSize pages = pages_size(style);
    EXPECT_EQ(pages.width, size.width) << style;
    EXPECT_EQ(pages.height, size.height) << style;
  }
}

}  // namespace
}  // namespace tallyjot
