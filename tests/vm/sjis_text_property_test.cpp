// The block-wise character walks against the byte-by-byte definitions they
// replaced, on random Shift-JIS text: runs of lead bytes, trail bytes that read as
// ASCII letters or "\", lone lead bytes at the end, texts across 64-byte blocks.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/sjis.h"
#include "tests/vm/page_fixture.h"
#include "vm/exec/instructions/string_ops.h"
#include "vm/memory/memory_manager.h"

namespace {

using namespace trov3vm;
using platform::sjis::CharLength;

int32_t OldFindCharIndex(std::string_view hay, std::string_view needle) {
  if (hay.empty()) return -1;
  int32_t index = 0;
  for (size_t p = 0; p < hay.size(); p += CharLength(hay, p), ++index) {
    if (hay.size() - p >= needle.size() &&
        (needle.empty() || std::memcmp(hay.data() + p, needle.data(), needle.size()) == 0)) {
      return index;
    }
  }
  return -1;
}

int32_t OldCharCount(std::string_view text) {
  int32_t count = 0;
  for (size_t offset = 0; offset < text.size(); offset += CharLength(text, offset)) ++count;
  return count;
}

std::string OldSubstring(std::string_view text, int32_t start, int32_t length) {
  const int64_t endIndex = int64_t{start} + length;
  size_t begin = std::string_view::npos;
  size_t end = text.size();
  int64_t i = 0;
  for (size_t offset = 0; offset < text.size(); offset += CharLength(text, offset), ++i) {
    if (i == start) begin = offset;
    if (i == endIndex) {
      end = offset;
      break;
    }
  }
  if (begin == std::string_view::npos || end <= begin) return {};
  return std::string(text.substr(begin, end - begin));
}

// Lead bytes at both ends of both ranges, one-byte characters next to them
// (0x80, 0xA0, katakana) and trail bytes that are also ASCII.
constexpr unsigned char kLeads[] = {0x81, 0x82, 0x9F, 0xE0, 0xEA, 0xFC, 0xFF};
constexpr unsigned char kOthers[] = {'a', 'Z', '\\', '@', '~', 0x7F, 0x80, 0xA0, 0xA1, 0xDF, 0x40};

// Up to 700 bytes: several whole 64-byte blocks and a short one. One text in
// eight takes any byte but NUL, so every byte value meets the lead-byte test.
std::string RandomText(std::mt19937& random) {
  const size_t length = std::uniform_int_distribution<size_t>(0, 700)(random);
  // From texts with few leads to texts that are almost all leads (long runs).
  std::bernoulli_distribution lead(std::uniform_real_distribution<double>(0.0, 0.99)(random));
  const bool anyByte = random() % 8 == 0;
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = anyByte        ? static_cast<unsigned char>(1 + random() % 255)
                               : lead(random) ? kLeads[random() % std::size(kLeads)]
                                              : kOthers[random() % std::size(kOthers)];
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

TEST(SjisTextProperty, FindCountAndSubstringMatchTheByteWalk) {
  pagetest::FakeHost host;
  CMemoryFrameManager memory(host);
  const int32_t number = memory.NewEmptyStringPage();
  VMPage* page = memory.GetPage(number);
  ASSERT_NE(page, nullptr);
  std::mt19937 random(20261212);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomText(random);
    ASSERT_TRUE(page->AssignText(text));
    const int32_t count = OldCharCount(text);
    ASSERT_EQ(page->GetCharCount(), count) << round;

    // Needles cut from the text itself start on lead and trail bytes alike.
    std::uniform_int_distribution<size_t> at(0, text.size());
    for (int i = 0; i < 8; ++i) {
      const size_t from = at(random);
      const size_t size = std::uniform_int_distribution<size_t>(0, 4)(random);
      const std::string needle =
          i == 0 ? RandomText(random).substr(0, size) : text.substr(from, size);
      ASSERT_EQ(FindCharIndex(text, needle), OldFindCharIndex(text, needle))
          << round << " needle at " << from;
    }

    std::uniform_int_distribution<int32_t> index(-2, count + 2);
    for (int i = 0; i < 8; ++i) {
      const int32_t start = index(random);
      const int32_t length = i == 0 ? INT32_MAX : index(random);
      ASSERT_EQ(page->GetSubstring(start, length), OldSubstring(text, start, length))
          << round << " " << start << "+" << length;
    }
  }
}

// Matches that begin on a trail byte are skipped, even where the byte search
// meets them first; the parity of the lead-byte run before a match decides.
TEST(SjisTextProperty, FindSkipsMatchesThatStartOnATrailByte) {
  const std::string leads64(64, '\x81');
  const struct {
    std::string hay;
    std::string needle;
    int32_t index;
  } kCases[] = {
      {"", "", -1},
      {"", "z", -1},
      {"z", "", 0},
      {"\x82z", "z", -1},
      {"\x82zz", "z", 1},
      {"\x95\\", "\\", -1},
      {"\x95\\\\", "\\", 1},
      {"\xB1\x82\xA0", "\xA0", -1},
      {"\x82\xB1\xB1", "\xB1", 1},
      {"z\x82", "\x82", 1},
      {"\x81\x81\x81z", "\x81z", 1},
      {"\x81\x81\x81\x81z", "\x81z", -1},
      {"\x81\x81\x81\x81z", "\x81\x81", 0},
      // Runs across 64-byte blocks: even; a block of leads only that opens on a
      // trail; odd; odd before a second match.
      {leads64 + leads64 + "z", "z", 64},
      {"y" + leads64 + leads64 + "xz", "z", 66},
      {leads64 + leads64 + "\x81z", "z", -1},
      {leads64 + "\x81z" + leads64 + "z", "z", 65},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FindCharIndex(c.hay, c.needle), c.index) << c.hay.size() << " " << c.needle;
    EXPECT_EQ(OldFindCharIndex(c.hay, c.needle), c.index) << c.hay.size() << " " << c.needle;
  }
}

}  // namespace
