#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notion/schema_cache.hpp"
#include "notion/siphash.hpp"

namespace tallyjot {
namespace {

std::string counting_bytes(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i & 0xff));
  return s;
}

TEST(SipHash, MatchesThePublishedTwoFourVector) {
  // The reference vector: key 00..0f, message 00..0e.
  std::uint64_t k0 = 0x0706050403020100ULL;
  std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  EXPECT_EQ(siphash(2, 4, k0, k1, counting_bytes(15)), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, OneThreeUnderTheZeroKeyAcrossBlockBoundaries) {
  // SipHash-1-3 with the zero key, computed independently (CPython's
  // siphash13 with PYTHONHASHSEED=0) over the bytes 00, 01, 02, ...
  struct Case {
    std::size_t length;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {1, 0x68a914128e01e473ULL},   {7, 0x2f098ab0c751325aULL},   {8, 0xead411e67ebe2eeaULL},
      {9, 0x75927f9d95124362ULL},   {15, 0xf30eb725bb91c9eaULL},  {16, 0x8972188433a5c5b7ULL},
      {17, 0x4883c49a2c009c1dULL},  {255, 0x5dc1f93ea135eb43ULL}, {256, 0x31ae646afba70308ULL},
      {300, 0x4a3ee92cf03a1ab4ULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(siphash13(counting_bytes(c.length)), c.hash) << "length " << c.length;
  }
}

TEST(SchemaCacheKey, HashesTheSeparatedStreamOfSortedNames) {
  struct Case {
    const char* api_key;
    const char* database_id;
    std::vector<std::string> selection;
    const char* key;
  };
  const Case cases[] = {
      // K FF D FF 02 00.. 61 FF 62 FF
      {"secret", "db1", {"b", "a"}, "773726b1939ba8a2"},
      {"secret", "db1", {"a", "b"}, "773726b1939ba8a2"},
      // the count 0 as eight zero bytes
      {"secret", "db1", {}, "cecc0a9ffe371ef5"},
      {"", "", {}, "9404e2e53be38806"},
      // byte order: upper case before lower case before non-ASCII
      {"secret", "db1", {"Étape", "name", "Name"}, "77cfc48841be4522"},
      // a repeated name counts
      {"secret", "db1", {"b", "a", "a"}, "2e54ff751a88fb1e"},
      // no leading zeros
      {"k644", "db", {}, "d12dc0b39e3e03"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(schema_cache_key(c.api_key, c.database_id, c.selection), c.key)
        << c.api_key << "/" << c.database_id;
  }
}

TEST(SchemaCacheKey, SeparatorsKeepFieldsApart) {
  // Moving a byte from the key into the id must change the fingerprint.
  EXPECT_NE(schema_cache_key("ab", "c", {}), schema_cache_key("a", "bc", {}));
  EXPECT_NE(schema_cache_key("k", "d", {"ab"}), schema_cache_key("k", "d", {"a", "b"}));
}

}  // namespace
}  // namespace tallyjot
