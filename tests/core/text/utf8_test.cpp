#include "core/text/utf8.hpp"

#include <gtest/gtest.h>

namespace tallyjot {
namespace {

TEST(LossyUtf8, ReplacesEachBrokenSequenceOnce) {
  EXPECT_EQ(lossy_utf8("plain"), "plain");
  EXPECT_EQ(lossy_utf8("\xE2\x82\xAC"), "\xE2\x82\xAC");  // euro sign kept
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");  // stray byte
  EXPECT_EQ(lossy_utf8("\xE2\x82"
                       "x"),
            "\xEF\xBF\xBD"
            "x");  // truncated sequence
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
  EXPECT_EQ(lossy_utf8("\xF0\x9F\x98"), "\xEF\xBF\xBD");                          // cut at the end
}

}  // namespace
}  // namespace tallyjot
