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

std::string RandomText(std::mt19937& random) {
  const size_t length = std::uniform_int_distribution<size_t>(0, 300)(random);
  // From texts with few leads to texts that are almost all leads (long runs).
  std::bernoulli_distribution lead(std::uniform_real_distribution<double>(0.0, 0.95)(random));
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = lead(random) ? kLeads[random() % std::size(kLeads)]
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

}  // namespace
