#include "platform/text.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using testsupport::Bytes;

struct RoundTrip {
  std::string sjis;
  std::string utf8;
};

TEST(TextTest, RoundTrips) {
  const RoundTrip cases[] = {
      {"", ""},
      {"ABC def", "ABC def"},
      {"\\", "\\"},
      {Bytes({0x95, 0x5C}), "\xE8\xA1\xA8"},                          // 表: trail byte 0x5C
      {Bytes({0x82, 0xA0, 0x82, 0xA2}), "\xE3\x81\x82\xE3\x81\x84"},  // あい
      {Bytes({0xB1}), "\xEF\xBD\xB1"},                                // half-width ｱ
      {Bytes({0x81, 0x60}), "\xEF\xBD\x9E"},                          // ～ (CP932 mapping)
      {Bytes({0x87, 0x40}), "\xE2\x91\xA0"},                          // ① (NEC row 13)
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    std::string utf8, sjis;
    EXPECT_TRUE(platform::SjisToUtf8(c.sjis, utf8));
    EXPECT_EQ(utf8, c.utf8);
    EXPECT_TRUE(platform::Utf8ToSjis(c.utf8, sjis));
    EXPECT_EQ(sjis, c.sjis);
    EXPECT_EQ(platform::SjisToUtf8Lossy(c.sjis), c.utf8);
    EXPECT_EQ(platform::Utf8ToSjisLossy(c.utf8), c.sjis);
  }
}

struct Bad {
  std::string in;
  std::string lossy;
};

TEST(TextTest, InvalidShiftJis) {
  const Bad cases[] = {
      {Bytes({0x81}), "?"},                          // truncated two-byte character
      {Bytes({'a', 0x81, 0x20, 'b'}), "a? b"},       // bad trail byte
      {Bytes({'a', 0x85, 0x40, 'b'}), "a?@b"},       // unassigned row
      {Bytes({0xA0, 0x95, 0x5C}), "?\xE8\xA1\xA8"},  // bad byte, then a good one
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_FALSE(platform::SjisToUtf8(c.in, out));
    EXPECT_EQ(platform::SjisToUtf8Lossy(c.in), c.lossy);
  }
}

TEST(TextTest, UnrepresentableUtf8) {
  const Bad cases[] = {
      {"\xF0\x9F\x98\x80", "?"},  // emoji: one character, one "?"
      {"a\xFF"
       "b",
       "a?b"},                                                  // not UTF-8
      {"x\xC3\xA9y", "x?y"},                                    // é is not in CP932
      {"\xE8\xA1\xA8\xE3\x81", Bytes({0x95, 0x5C, '?', '?'})},  // cut-off sequence
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_FALSE(platform::Utf8ToSjis(c.in, out));
    EXPECT_EQ(platform::Utf8ToSjisLossy(c.in), c.lossy);
  }
}

}  // namespace
