#include "core/text/base64.hpp"

#include <gtest/gtest.h>

namespace tallyjot {
namespace {

TEST(Base64, IsStrictAndCanonical) {
  for (const std::string& raw :
       {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
        std::string("\x00\xff\x10", 3), std::string(1000, '\xfe')}) {
    EXPECT_EQ(base64_decode(base64_encode(raw)), raw);
  }
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  // The decoders of the libraries skip blanks and line breaks and let
  // padding stand inside the text; none of that is canonical.
  for (const char* bad :
       {"Zm8", "Zm9=v", "Zm9=", "Zm==", "Z===", "====", "Zm8_", "secret_abc", "ntn_1234",
        "Zm 8=", "    Zm8=", "Zm8=    ", "Zm8=\r\n\r\n", "Zm8=Zm8=", "Zm\n9v"}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tallyjot
