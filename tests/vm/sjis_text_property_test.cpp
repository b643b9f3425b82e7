// The block-wise character walks against the byte-by-byte definitions they
// replaced, on random Shift-JIS text: runs of lead bytes, trail bytes that read as
// ASCII letters or "\", lone lead bytes at the end, texts across 64-byte blocks,
// texts of every size the count folds at up to 70,000 bytes, with both of the
// count's bit counts whichever this build takes, on every vector path the
// processor has (the AVX2 walk splits texts of 16 blocks and more into stretches,
// the AVX-512 walk takes groups of 8 blocks).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/sjis.h"
#include "tests/vm/page_fixture.h"
#include "tests/vm/sjis_text_model.h"
#include "vm/exec/instructions/string_ops.h"
#include "vm/memory/memory_manager.h"
#include "vm/memory/sjis_text.h"
#include "vm/memory/sjis_text_blocks.h"

namespace sjis_text_property_test {
namespace {

using namespace trov3vm;
using namespace sjistest;
using platform::sjis::CharLength;
using LaneTotal = sjis_text::blocks::CLaneTotal;
using PopcountTotal = sjis_text::blocks::CPopcountTotal;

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

// Runs each test on one vector path, and puts the processor's best back after.
class SjisTextPropertyOnEveryPath : public ::testing::TestWithParam<platform::SimdLevel> {
 protected:
  void SetUp() override {
    if (platform::UseSimdLevel(GetParam()) != GetParam()) {
      GTEST_SKIP() << "the processor lacks this path";
    }
  }
  void TearDown() override { platform::UseSimdLevel(platform::BestSimdLevel()); }
};

INSTANTIATE_TEST_SUITE_P(EveryPath, SjisTextPropertyOnEveryPath,
                         ::testing::Values(platform::SimdLevel::kSse2, platform::SimdLevel::kAvx2,
                                           platform::SimdLevel::kAvx512),
                         [](const ::testing::TestParamInfo<platform::SimdLevel>& info) {
                           switch (info.param) {
                             case platform::SimdLevel::kAvx512:
                               return "Avx512";
                             case platform::SimdLevel::kAvx2:
                               return "Avx2";
                             case platform::SimdLevel::kSse2:
                               break;
                           }
                           return "Sse2";
                         });

TEST_P(SjisTextPropertyOnEveryPath, FindCountAndSubstringMatchTheByteWalk) {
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

// ---- Every length up to 70,000 bytes ----

constexpr Mix kMixes[] = {
    {"script text", {4, 1, 4, 1, 0, 0, 0}, 24},
    {"long runs of each", {1, 1, 1, 1, 1, 1, 0}, 3000},
    {"two-byte characters only", {0, 0, 3, 1, 0, 0, 0}, 1},
    {"lead bytes only", {0, 0, 0, 1, 0, 0, 0}, 1},
    {"runs of lead bytes", {1, 1, 0, 0, 3, 0, 0}, 300},
    {"any byte", {0, 0, 0, 0, 0, 1, 0}, 1},
    {"any byte and NUL", {0, 0, 0, 0, 0, 0, 1}, 1},
};

// Every length up to 1,100 (blocks of 64 and groups of four blocks at every
// remainder), a stride of 1,021 up to 70,000 (every remainder of 64 on the way),
// and both sides of the edges: the byte lanes' fold every 31 groups (7,936 bytes),
// the sizes where counts went wrong (2,048, 4,096, 65,536), the longest text.
std::vector<size_t> Lengths() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 1100; ++n) lengths.push_back(n);
  for (size_t n = 1100; n <= 70000; n += 1021) lengths.push_back(n);
  for (const size_t edge : {2048, 4096, 7936, 15872, 63488, 65536, 69888}) {
    for (const int d : {-257, -65, -64, -63, -1, 0, 1, 63, 64, 65, 257}) {
      lengths.push_back(edge + static_cast<size_t>(static_cast<ptrdiff_t>(d)));
    }
  }
  lengths.push_back(70000);
  return lengths;
}

// npos reads as -1.
std::string Describe(const char* what, uint64_t at, uint64_t got, uint64_t want) {
  return std::string(what) + " " + std::to_string(at) + ": " +
         std::to_string(static_cast<int64_t>(got)) + ", the byte walk " +
         std::to_string(static_cast<int64_t>(want));
}

// Up to `n` values in [low, high], sorted, with both ends.
std::vector<uint64_t> SortedPicks(uint64_t low, uint64_t high, int n, std::mt19937& random) {
  std::vector<uint64_t> picks = {low, high};
  std::uniform_int_distribution<uint64_t> pick(low, high);
  for (int i = 0; i < n; ++i) picks.push_back(pick(random));
  std::sort(picks.begin(), picks.end());
  picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
  return picks;
}

// Characters `index` and `index + gap` (none when 0) asked of one walk, by a
// plain walk and then by one to the NUL; the first difference, empty when none.
std::string CheckPairOf(sjis_text::CForwardWalk walk, const CByteWalk& model, uint64_t index,
                        uint64_t gap) {
  const auto [begin, end] = walk.OffsetsOfIndices(index, gap);
  if (begin != model.OffsetOf(index)) {
    return Describe("first of a pair, character", index, begin, model.OffsetOf(index));
  }
  const size_t want = gap == 0 ? kNone : model.OffsetOf(index + gap);
  if (end != want) return Describe("second of a pair, character", index + gap, end, want);
  return {};
}

std::string CheckPair(std::string_view text, const CByteWalk& model, uint64_t index, uint64_t gap) {
  std::string got = CheckPairOf(sjis_text::CForwardWalk(text), model, index, gap);
  if (got.empty() && text.find('\0') == std::string_view::npos) {
    got = CheckPairOf(sjis_text::CForwardWalk::BeforeNul(text), model, index, gap);
  }
  return got;
}

// The first difference between the text functions and the byte walk; empty when none.
std::string CheckTextFunctions(std::string_view text, const CByteWalk& model,
                               std::mt19937& random) {
  const uint64_t count = model.Count();
  if (const uint64_t got = sjis_text::CountChars(text); got != count) {
    return Describe("count of bytes", text.size(), got, count);
  }
  // Both bit counts, whichever this build's count takes.
  if (const uint64_t got = sjis_text::blocks::CountChars<PopcountTotal>(text); got != count) {
    return Describe("count by popcount of bytes", text.size(), got, count);
  }
  if (const uint64_t got = sjis_text::blocks::CountChars<LaneTotal>(text); got != count) {
    return Describe("count by byte lanes of bytes", text.size(), got, count);
  }
  // One walk in increasing steps, and one straight to the last characters.
  sjis_text::CForwardWalk walk(text);
  for (const uint64_t index : SortedPicks(0, count + 1, 6, random)) {
    if (const size_t got = walk.OffsetOfIndex(index); got != model.OffsetOf(index)) {
      return Describe("offset of character", index, got, model.OffsetOf(index));
    }
  }
  sjis_text::CForwardWalk jump(text);
  for (uint64_t index = count < 2 ? 0 : count - 2; index <= count; ++index) {
    if (const size_t got = jump.OffsetOfIndex(index); got != model.OffsetOf(index)) {
      return Describe("offset of last character", index, got, model.OffsetOf(index));
    }
  }
  // Both ends of a part in one walk.
  for (const uint64_t index : SortedPicks(0, count + 1, 3, random)) {
    const uint64_t gap = std::uniform_int_distribution<uint64_t>(0, count + 2 - index)(random);
    if (const std::string got = CheckPair(text, model, index, gap); !got.empty()) return got;
  }
  if (!text.empty()) {
    sjis_text::CCharStarts starts(text);
    for (const uint64_t offset : SortedPicks(0, text.size() - 1, 8, random)) {
      if (const bool got = starts.At(offset); got != model.StartsAt(offset)) {
        return Describe("start at byte", offset, got, !got);
      }
    }
    // Asked first at the last byte, as S_POPBACK asks: a look back from the end only.
    const size_t last = text.size() - 1;
    if (const bool got = sjis_text::CCharStarts(text).At(last); got != model.StartsAt(last)) {
      return Describe("start at the last byte", last, got, !got);
    }
  }
  // Needles at the end (the whole text is walked), cut anywhere, and most likely absent.
  std::vector<std::string> needles = {"\x7F\x01\x7F"};
  for (size_t size = 1; size <= 3 && size <= text.size(); ++size) {
    needles.emplace_back(text.substr(text.size() - size));
    needles.emplace_back(text.substr(random() % text.size(), size));
  }
  for (const std::string& needle : needles) {
    if (const int32_t got = FindCharIndex(text, needle); got != model.Find(needle)) {
      return Describe("find, needle of bytes", needle.size(), static_cast<uint64_t>(got),
                      static_cast<uint64_t>(model.Find(needle)));
    }
  }
  return {};
}

// The same through string pages, whose text ends at a NUL: S_LENGTH, S_GETPART, S_ERASE.
// The part as S_GETPART makes it, into a page of its own; empty when it matches.
std::string CheckPartPage(const VMPage& page, VMPage& part, int32_t start, int32_t length,
                          const std::string& want) {
  if (!part.AssignSubstring(page, start, length)) return "part not stored";
  if (part.GetString() != want) {
    return "part page " + std::to_string(start) + "+" + std::to_string(length) + ", " +
           std::to_string(want.size()) + " bytes";
  }
  return {};
}

std::string CheckPage(std::string_view bytes, std::string_view text, const CByteWalk& model,
                      VMPage& page, VMPage& part, std::mt19937& random) {
  const int32_t count = static_cast<int32_t>(model.Count());
  if (!page.AssignText(bytes)) return "text not stored";
  if (const int32_t got = page.GetCharCount(); got != count) {
    return Describe("page count of bytes", text.size(), static_cast<uint64_t>(got),
                    static_cast<uint64_t>(count));
  }
  std::uniform_int_distribution<int32_t> index(-2, count + 2);
  // A part as long as the bytes left to the buffer's end runs to the text's end
  // unwalked: lengths on both sides of that.
  const int32_t third = count / 3;
  const auto left =
      static_cast<int32_t>(page.data.size - std::min(model.OffsetOf(third), text.size()));
  const std::pair<int32_t, int32_t> parts[] = {
      {third, left - 1},
      {third, left},
      {third, left + 1},
      {count - 1, 1},
      {count - 2, std::numeric_limits<int32_t>::max()},
      {count / 2, count / 2},
      {0, count},
      {count, 1},
      {index(random), index(random)},
      {index(random), -index(random)},
  };
  for (const auto& [start, length] : parts) {
    const std::string want = model.Part(start, length);
    if (page.GetSubstring(start, length) != want) {
      return "part " + std::to_string(start) + "+" + std::to_string(length) + " of " +
             std::to_string(count) + " characters";
    }
    if (std::string got = CheckPartPage(page, part, start, length, want); !got.empty()) {
      return got;
    }
  }
  for (const int32_t erase : {count - 1, index(random), count}) {
    page.EraseChar(erase);
    if (page.GetString() != model.Erase(erase)) {
      return "erase " + std::to_string(erase) + " of " + std::to_string(count) + " characters";
    }
    if (!page.AssignText(bytes)) return "text not stored";
  }
  return {};
}

TEST_P(SjisTextPropertyOnEveryPath, EveryLengthTo70000MatchesTheByteWalk) {
  pagetest::FakeHost host;
  CMemoryFrameManager memory(host);
  VMPage* page = memory.GetPage(memory.NewEmptyStringPage());
  VMPage* part = memory.GetPage(memory.NewEmptyStringPage());
  ASSERT_NE(page, nullptr);
  ASSERT_NE(part, nullptr);
  std::mt19937 random(70000);
  const std::vector<size_t> lengths = Lengths();
  const size_t longest = *std::max_element(lengths.begin(), lengths.end());
  for (const Mix& mix : kMixes) {
    std::string whole = MixedText(mix, longest, random);
    const CByteWalk wholeModel(whole);
    for (size_t i = 0; i < lengths.size(); ++i) {
      const std::string_view text(whole.data(), lengths[i]);
      // Every third text ends on a lead byte: alone, or the trail of a pair.
      const char last = text.empty() ? 0 : text.back();
      if (i % 3 == 0 && !text.empty()) whole[text.size() - 1] = static_cast<char>(LeadByte(random));
      const CByteWalk model(text, wholeModel);
      if (text.size() <= 1100) {
        // The prefix model against a fresh walk, where one is cheap.
        const CByteWalk fresh(text);
        ASSERT_EQ(model.Count(), fresh.Count()) << mix.name << ", " << text.size() << " bytes";
        for (uint64_t k = 0; k < fresh.Count(); ++k)
          ASSERT_EQ(model.OffsetOf(k), fresh.OffsetOf(k));
      }
      ASSERT_EQ(CheckTextFunctions(text, model, random), "")
          << mix.name << ", " << text.size() << " bytes";
      // A page's text ends at a NUL.
      const std::string_view cut = text.substr(0, text.find('\0'));
      const std::optional<CByteWalk> cutModel =
          cut.size() == text.size() ? std::nullopt
                                    : std::optional<CByteWalk>(std::in_place, cut, model);
      ASSERT_EQ(CheckPage(text, cut, cutModel ? *cutModel : model, *page, *part, random), "")
          << mix.name << ", " << text.size() << " bytes";
      if (!text.empty()) whole[text.size() - 1] = last;
    }
  }
}

// Every length from 0 to 70,000 bytes, not a sample: each prefix of one text is
// counted, counted to its NUL and walked to its last character, so every block,
// stretch and fold boundary meets every remainder and every byte as the last
// (a lead byte alone there, a pair cut in two, a NUL).
TEST_P(SjisTextPropertyOnEveryPath, EveryPrefixTo70000CountsAndWalksLikeTheByteWalk) {
  std::mt19937 random(70001);
  // Pairs, runs of lead bytes of up to 24 and a NUL about every 25,000 bytes.
  const Mix mix = {"script text, lead runs, NULs", {40, 10, 40, 10, 10, 0, 1}, 24};
  std::string whole = MixedText(mix, 70000, random);
  const CByteWalk model(whole);
  const size_t firstNul = whole.find('\0');
  ASSERT_LT(firstNul, 60000u) << "the text needs a NUL with text after it";
  uint64_t before = 0;  // starts below the prefix's end: its count
  uint64_t beforeNul = 0;
  for (size_t n = 0; n <= whole.size(); ++n) {
    if (n > 0 && model.StartsAt(n - 1)) {
      ++before;
      if (n - 1 < firstNul) ++beforeNul;
    }
    const std::string_view text(whole.data(), n);
    ASSERT_EQ(sjis_text::CountChars(text), before) << n << " bytes";
    ASSERT_EQ(sjis_text::CountCharsBeforeNul(text), beforeNul) << n << " bytes";
    if (before == 0) continue;
    // The last character starts where the whole text's does: cutting can only
    // part its lead from its trail.
    sjis_text::CForwardWalk walk(text);
    ASSERT_EQ(walk.OffsetOfIndex(before - 1), model.OffsetOf(before - 1)) << n << " bytes";
    ASSERT_EQ(walk.OffsetOfIndex(before), kNone) << n << " bytes";
  }
}

// A walk that finds the text's end as it goes, over bytes with a NUL at the
// edges of blocks, groups of blocks and checked stretches, after a run of lead
// bytes that would take the NUL for a trail, with text (stale bytes) behind it.
TEST_P(SjisTextPropertyOnEveryPath, WalkBeforeNulStopsAtTheFirstNul) {
  std::mt19937 random(1999);
  const Mix kLeadRuns = {"lead runs", {1, 1, 0, 0, 3, 0, 0}, 300};
  const std::string tail = MixedText(kLeadRuns, 9000, random);
  const std::string before[] = {std::string(9000, '\x82'), "a" + std::string(8999, '\x82'),
                                MixedText(kLeadRuns, 9000, random)};
  std::vector<size_t> nuls;
  for (const size_t edge : {0, 64, 128, 512, 1024, 4096, 4160, 8192}) {
    for (const int d : {-2, -1, 0, 1, 2}) {
      if (edge + d <= 8999 && static_cast<ptrdiff_t>(edge) + d >= 0) nuls.push_back(edge + d);
    }
  }
  nuls.push_back(std::string::npos);  // no NUL: the text is all the bytes
  // More NULs behind the first, in its block and the next, must not move the end.
  const size_t laterNuls[] = {0, 1, 37, 70};
  for (const std::string& text : before) {
    for (const size_t nul : nuls) {
      for (const size_t later : laterNuls) {
        if (later != 0 && nul == std::string::npos) continue;
        std::string bytes = text + tail;
        if (nul != std::string::npos) bytes[nul] = 0;
        if (later != 0) {
          bytes[nul + later] = 0;
          bytes[nul + later + 2] = 0;
        }
        const std::string_view cut(bytes.data(), std::min(nul, bytes.size()));
        const CByteWalk model(cut);
        const uint64_t count = model.Count();
        for (const uint64_t first : {uint64_t{0}, count / 2, count, count + 1}) {
          auto walk = sjis_text::CForwardWalk::BeforeNul(bytes);
          for (const uint64_t index : {first, count - std::min<uint64_t>(count, 1), count}) {
            if (index < first) continue;
            ASSERT_EQ(walk.OffsetOfIndex(index), model.OffsetOf(index))
                << "NUL at " << nul << " and " << later << " after, character " << index;
          }
          ASSERT_EQ(walk.Size(), cut.size()) << "NUL at " << nul;
        }
        ASSERT_EQ(sjis_text::CForwardWalk::BeforeNul(bytes).Size(), cut.size()) << nul;
      }
    }
  }
}

// Walks over texts whose characters change width part way, so that a step sized
// by the bytes per character so far lands short (narrow, then wide) or past the
// character sought (wide, then narrow), with the change and the text's end at
// block, group and stretch edges past 64 KiB.
TEST_P(SjisTextPropertyOnEveryPath, WalksAcrossAChangeOfWidthMatchTheByteWalk) {
  pagetest::FakeHost host;
  CMemoryFrameManager memory(host);
  VMPage* page = memory.GetPage(memory.NewEmptyStringPage());
  ASSERT_NE(page, nullptr);
  std::mt19937 random(4242);
  const Mix kWide = {"two-byte", {0, 0, 1, 0, 0, 0, 0}, 1};
  const Mix kNarrow = {"one-byte", {1, 1, 0, 0, 0, 0, 0}, 8};
  for (const bool wideFirst : {true, false}) {
    for (const size_t change : {600, 4095, 4096, 33001, 65536, 69000}) {
      for (const size_t size : {65536, 70001}) {
        if (change >= size) continue;
        const Mix& first = wideFirst ? kWide : kNarrow;
        const Mix& second = wideFirst ? kNarrow : kWide;
        const std::string text =
            MixedText(first, change, random) + MixedText(second, size - change, random);
        const CByteWalk model(text);
        const uint64_t count = model.Count();
        const std::string stale = text + '\0' + MixedText(kWide, 700, random);
        sjis_text::CForwardWalk walk(text);
        auto open = sjis_text::CForwardWalk::BeforeNul(stale);
        for (const uint64_t index : SortedPicks(0, count + 1, 12, random)) {
          ASSERT_EQ(walk.OffsetOfIndex(index), model.OffsetOf(index))
              << wideFirst << " " << change << " " << size << ": character " << index;
          ASSERT_EQ(open.OffsetOfIndex(index), model.OffsetOf(index))
              << wideFirst << " " << change << " " << size << ": character " << index;
        }
        ASSERT_EQ(open.Size(), text.size());
        ASSERT_TRUE(page->AssignText(text));
        const std::vector<uint64_t> starts = SortedPicks(256, count / 2, 4, random);
        for (const uint64_t start : starts) {
          for (const uint64_t length : {count / 2, count - start - 1, count - start}) {
            const auto s32 = static_cast<int32_t>(start);
            const auto l32 = static_cast<int32_t>(length);
            ASSERT_EQ(page->GetSubstring(s32, l32), model.Part(s32, l32))
                << wideFirst << " " << change << " " << size << ": " << start << "+" << length;
          }
        }
      }
    }
  }
}

// Texts of every mix a few 512-byte groups long, each with its text up to the NUL
// and that text's model, given to `check` with a line that names the text.
template <class Check>
void ForEachGroupsText(uint32_t seed, Check check) {
  std::mt19937 random(seed);
  for (const Mix& mix : kMixes) {
    for (const size_t size : {1536, 2623, 4700}) {
      const std::string text = MixedText(mix, size, random);
      const std::string_view cut(text.data(), std::min(text.find('\0'), text.size()));
      check(text, cut, CByteWalk(cut),
            std::string(mix.name) + ", " + std::to_string(size) + " bytes");
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Every character of texts a few 512-byte groups long, by a walk from the start
// and by one walk through them all: the character lies in every block of a group
// and at every distance from the walk's start, near and far past 512 characters
// and past the four groups from which whole groups are counted unlooked-at, with
// carries into groups (lead-byte runs), a NUL, and a text end inside a group.
TEST_P(SjisTextPropertyOnEveryPath, WalkToEveryIndexMatchesTheByteWalk) {
  ForEachGroupsText(512, [](const std::string& text, std::string_view, const CByteWalk& model,
                            const std::string& what) {
    auto through = sjis_text::CForwardWalk::BeforeNul(text);
    for (uint64_t index = 0; index <= model.Count() + 1; ++index) {
      auto fresh = sjis_text::CForwardWalk::BeforeNul(text);
      ASSERT_EQ(fresh.OffsetOfIndex(index), model.OffsetOf(index))
          << what << ": character " << index;
      ASSERT_EQ(through.OffsetOfIndex(index), model.OffsetOf(index))
          << what << ", one walk: character " << index;
    }
  });
}

// Both ends of a part in one walk, from every index, the second near and far past
// the first: in the same block or group, the next ones, past a run of groups
// counted unlooked-at, and past the text's end; then pairs asked in turn of one walk.
TEST_P(SjisTextPropertyOnEveryPath, PairsOfIndicesInOneWalkMatchTheByteWalk) {
  constexpr uint64_t kGaps[] = {0, 1, 2, 3, 63, 64, 65, 200, 511, 512, 513, 1100, 2100, 3000, 4600};
  ForEachGroupsText(2, [&](const std::string& text, std::string_view cut, const CByteWalk& model,
                           const std::string& what) {
    const uint64_t count = model.Count();
    for (uint64_t index = 0; index <= count + 1; ++index) {
      for (const uint64_t gap : kGaps) {
        ASSERT_EQ(CheckPairOf(sjis_text::CForwardWalk::BeforeNul(text), model, index, gap), "")
            << what;
        if (index % 5 == 0) {
          ASSERT_EQ(CheckPairOf(sjis_text::CForwardWalk(cut), model, index, gap), "")
              << what << ", no NUL";
        }
      }
    }
    auto through = sjis_text::CForwardWalk::BeforeNul(text);
    uint64_t index = 0;
    for (size_t turn = 0; index <= count + 1; ++turn) {
      const uint64_t gap = kGaps[turn % std::size(kGaps)] % 700;
      const auto [begin, end] = through.OffsetsOfIndices(index, gap);
      ASSERT_EQ(begin, model.OffsetOf(index)) << what << ", one walk: character " << index;
      ASSERT_EQ(end, gap == 0 ? kNone : model.OffsetOf(index + gap))
          << what << ", one walk: character " << index + gap;
      index += gap + turn % 3;
    }
  });
}

// Texts that start at every place in a cache line: the walk takes the bytes up to
// the next line one block step, then whole groups; characters in that first step,
// pairs across its end, and the rest of the text after it.
TEST_P(SjisTextPropertyOnEveryPath, WalksFromEveryPlaceInALineMatchTheByteWalk) {
  std::mt19937 random(64);
  struct alignas(64) Lines {
    char bytes[64 + 1400];
  };
  const auto lines = std::make_unique<Lines>();
  for (const Mix& mix : kMixes) {
    const std::string text = MixedText(mix, 1300, random);
    const std::string_view cut(text.data(), std::min(text.find('\0'), text.size()));
    const CByteWalk model(cut);
    const uint64_t count = model.Count();
    for (size_t shift = 0; shift < 64; ++shift) {
      std::memcpy(lines->bytes + shift, text.data(), text.size());
      const std::string_view placed(lines->bytes + shift, text.size());
      auto through = sjis_text::CForwardWalk::BeforeNul(placed);
      for (uint64_t index = 0; index <= count + 1; ++index) {
        if (index > 80 && index + 80 < count && index % 37 != 0) continue;
        auto fresh = sjis_text::CForwardWalk::BeforeNul(placed);
        ASSERT_EQ(fresh.OffsetOfIndex(index), model.OffsetOf(index))
            << mix.name << ", at " << shift << ": character " << index;
        ASSERT_EQ(through.OffsetOfIndex(index), model.OffsetOf(index))
            << mix.name << ", at " << shift << ", one walk: character " << index;
      }
    }
  }
}

// The walk's copy of a part, into a buffer at every place in a line (its copy
// stores whole lines, the first taking bytes before the group it starts at): the
// bytes it says it copied are the text's, and it writes no other byte, in or
// outside the buffer, whose room is the least a part of that many characters
// may need.
TEST_P(SjisTextPropertyOnEveryPath, PartsCopiedByTheWalkMatchTheText) {
  constexpr size_t kGuard = 128;
  struct alignas(64) Lines {
    unsigned char bytes[2 * kGuard + 4800];
  };
  const auto lines = std::make_unique<Lines>();
  const auto want = std::make_unique<Lines>();
  size_t copies = 0;
  ForEachGroupsText(78, [&](const std::string& text, std::string_view, const CByteWalk& model,
                            const std::string& what) {
    const uint64_t count = model.Count();
    // Only the AVX-512 walk copies: the others are asked from one place.
    const size_t shifts = GetParam() == platform::SimdLevel::kAvx512 ? 64 : 1;
    for (size_t shift = 0; shift < shifts; shift += 5) {
      for (uint64_t index = 0; index <= std::min<uint64_t>(count, 700); ++index) {
        if (index > 40 && index % 13 != 0) continue;
        for (const uint64_t gap : {600, 1100, 3000}) {
          std::memset(lines->bytes, 0xEE, sizeof lines->bytes);
          unsigned char* const out = lines->bytes + kGuard + shift;
          const size_t room =
              std::min<size_t>(text.size() - std::min<size_t>(index, text.size()), 2 * gap);
          sjis_text::PartCopy copy{out, room};
          auto walk = sjis_text::CForwardWalk::BeforeNul(text);
          const auto [begin, end] = walk.OffsetsOfIndices(index, gap, &copy);
          ASSERT_EQ(begin, model.OffsetOf(index)) << what << ": character " << index;
          ASSERT_EQ(end, model.OffsetOf(index + gap)) << what << ": character " << index + gap;
          ASSERT_LE(copy.from, copy.to) << what;
          copies += copy.from < copy.to ? 1 : 0;
          ASSERT_LE(copy.to, room) << what;
          std::memset(want->bytes, 0xEE, sizeof want->bytes);
          if (copy.from < copy.to) {
            std::memcpy(want->bytes + kGuard + shift + copy.from, text.data() + begin + copy.from,
                        copy.to - copy.from);
          }
          const auto differ = std::mismatch(std::begin(lines->bytes), std::end(lines->bytes),
                                            std::begin(want->bytes));
          ASSERT_EQ(differ.first, std::end(lines->bytes))
              << what << ": " << index << "+" << gap << " at " << shift << ", byte "
              << differ.first - out;
        }
      }
    }
  });
  // The AVX-512 walk copies as it goes; the others leave the copy to the caller.
  if (GetParam() == platform::SimdLevel::kAvx512) {
    EXPECT_NE(copies, 0u);
  }
}

// Parts copied as the walk reads them, into a page of their own: the part begins
// at every place in a line and across a group's edge (the copy's lines then start
// in the group after), and its end lies in the first groups copied, far past
// them, at the text's end or at a NUL; the page holds at most two bytes a
// character, so a part of two-byte characters only fills it.
TEST_P(SjisTextPropertyOnEveryPath, PartPagesCopiedByTheWalkMatchTheByteWalk) {
  pagetest::FakeHost host;
  CMemoryFrameManager memory(host);
  VMPage* page = memory.GetPage(memory.NewEmptyStringPage());
  ASSERT_NE(page, nullptr);
  ForEachGroupsText(77, [&](const std::string& text, std::string_view, const CByteWalk& model,
                            const std::string& what) {
    ASSERT_TRUE(page->AssignText(text));
    const auto count = static_cast<int32_t>(model.Count());
    for (int32_t start = 0; start <= std::min(count, 600); ++start) {
      if (start > 40 && start % 7 != 0) continue;
      for (const int32_t length : {1100, 1400, 2000, count - start, count - start - 1,
                                   std::numeric_limits<int32_t>::max()}) {
        // A new page each time, as S_GETPART makes it.
        const int32_t number = memory.NewSubstringPage(*page, start, length);
        const VMPage* part = memory.GetPage(number);
        ASSERT_NE(part, nullptr) << what;
        const std::string want = model.Part(start, length);
        ASSERT_TRUE(part->GetString() == want) << what << ": " << start << "+" << length;
        ASSERT_EQ(part->data.size, want.size() + 1) << what << ": " << start << "+" << length;
        ASSERT_TRUE(memory.ReleasePage(number));
      }
    }
  });
}

// Both bit counts against a plain one, over word counts across several folds of
// the byte lanes, with totals taken in between: full words (the most a lane is
// given), random and sparse words.
TEST(SjisTextProperty, BothBitTotalsMatchAPlainCount) {
  std::mt19937_64 random(64);
  const char* const kWords[] = {"full", "random", "sparse"};
  for (int kind = 0; kind < 3; ++kind) {
    LaneTotal lanes;
    PopcountTotal popcounts;
    uint64_t plain = 0;
    for (int word = 1; word <= 200; ++word) {
      const uint64_t bits = kind == 0   ? ~uint64_t{0}
                            : kind == 1 ? random()
                                        : random() & random() & random();
      lanes.Add(bits);
      popcounts.Add(bits);
      for (int bit = 0; bit < 64; ++bit) plain += (bits >> bit) & 1;
      if (word == 31 || word == 32 || word % 47 == 0 || word == 200) {
        ASSERT_EQ(lanes.Total(), plain) << kWords[kind] << " words: " << word;
        ASSERT_EQ(popcounts.Total(), plain) << kWords[kind] << " words: " << word;
      }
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

// S_FIND searches a long text in windows of a megabyte, or of the needle's length when
// that is longer, asking between them whether to stop. A match that starts just before,
// on or after a window's edge, or that ends the text, is found as one search finds it,
// and one that starts on a trail byte is still skipped; a stop between windows gives -1.
TEST(SjisTextProperty, FindAcrossTheWindowsOfALongText) {
  constexpr size_t kWindow = size_t{1} << 20;
  for (const size_t m :
       {size_t{1}, size_t{2}, size_t{7}, size_t{300}, kWindow - 1, kWindow, kWindow + 3}) {
    // "a…ab": in a text of "a" with one "b", the only match ends at the "b".
    std::string needle(m, 'a');
    needle.back() = 'b';
    const size_t window = std::max(kWindow, m);
    const size_t length = 3 * window + m;
    std::vector<size_t> starts = {0, length - m};
    for (const size_t edge : {window, 2 * window}) {
      for (const size_t near : {edge - 1, edge, edge + 1}) starts.push_back(near);
      if (edge >= m + 1) starts.push_back(edge - m - 1);
      if (edge >= m) starts.push_back(edge - m);
      starts.push_back(edge - m + 1);
    }
    for (const size_t start : starts) {
      SCOPED_TRACE(std::to_string(m) + "-byte needle at " + std::to_string(start));
      std::string text(length, 'a');
      text[start + m - 1] = 'b';
      EXPECT_EQ(FindCharIndex(text, needle), static_cast<int32_t>(start));
      // A lead byte before it: the match starts on a trail byte and does not count.
      if (start > 0 && m > 1) {
        text[start - 1] = '\x81';
        EXPECT_EQ(FindCharIndex(text, needle), -1);
      }
    }
  }

  std::string text(8 * kWindow, 'a');
  text += "ab";
  int asks = 0;
  EXPECT_EQ(FindCharIndex(text, "ab", [&] { return ++asks > 1000; }),
            static_cast<int32_t>(8 * kWindow));
  EXPECT_GE(asks, 7);  // between every two windows
  asks = 0;
  EXPECT_EQ(FindCharIndex(text, "ab", [&] { return ++asks == 3; }), -1);
  EXPECT_EQ(asks, 3);
}

}  // namespace
}  // namespace sjis_text_property_test
