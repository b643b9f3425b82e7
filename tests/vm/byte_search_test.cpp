// The byte search under S_FIND against a naive search, on every path (memchr, memmem,
// two-way) and at the needle lengths where the choice between them switches: windows of
// a few places, so that short texts cross many window edges (matches across an edge,
// needles longer than a window, a two-way search resumed in the middle of its
// memory of a periodic needle), then the real window on texts of a few megabytes; and
// S_FIND's rule on Shift-JIS text, where a match from a trail byte does not count.
#include "vm/exec/instructions/byte_search.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/sjis_text_model.h"
#include "vm/exec/instructions/string_ops.h"

namespace byte_search_test {
namespace {

using trov3vm::ByteSearchPath;
using trov3vm::ByteSearchPathFor;
using trov3vm::CByteSearch;
using trov3vm::FindCharIndexBy;
using trov3vm::kByteSearchWindow;

constexpr size_t kNone = std::string_view::npos;
constexpr size_t kWindow = kByteSearchWindow;

std::vector<size_t> NaiveMatches(std::string_view text, std::string_view needle) {
  std::vector<size_t> places;
  for (size_t at = 0; at + needle.size() <= text.size(); ++at) {
    if (std::memcmp(text.data() + at, needle.data(), needle.size()) == 0) places.push_back(at);
  }
  return places;
}

// Every match in order. The stop answers true at ask `stopAt` (0: never).
struct Matches {
  std::vector<size_t> places;
  bool stopped = false;
  int asks = 0;
  // Per call of Next: the asks it took and the places it passed over (from the one after
  // the last match to the match, or to the last place).
  std::vector<std::pair<int, size_t>> callAsks;
};
Matches AllMatches(std::string_view text, std::string_view needle, ByteSearchPath path,
                   size_t window, int stopAt = 0) {
  CByteSearch search(text, needle, path, window);
  Matches found;
  const std::function<bool()> stop = [&] { return ++found.asks == stopAt; };
  const size_t lastPlace = text.size() - std::min(text.size(), needle.size());
  size_t from = 0;
  for (size_t at = 0;;) {
    const int asksBefore = found.asks;
    if (!search.Next(stop, at)) {
      found.stopped = true;
      return found;
    }
    const size_t to = at == kNone ? lastPlace : at;
    found.callAsks.emplace_back(found.asks - asksBefore, to >= from ? to - from + 1 : 0);
    if (at == kNone) return found;
    found.places.push_back(at);
    from = at + 1;
  }
}

std::string PathName(ByteSearchPath path) {
  switch (path) {
    case ByteSearchPath::kMemchr:
      return "memchr";
    case ByteSearchPath::kMemmem:
      return "memmem";
    case ByteSearchPath::kTwoWay:
      break;
  }
  return "two-way";
}

constexpr ByteSearchPath kPaths[] = {ByteSearchPath::kMemchr, ByteSearchPath::kMemmem,
                                     ByteSearchPath::kTwoWay};

// The path a forced search of this needle takes: memchr takes one byte only, two-way
// no empty needle.
ByteSearchPath TakenPath(ByteSearchPath path, size_t needleLength) {
  if (path == ByteSearchPath::kMemchr && needleLength != 1) return ByteSearchPath::kMemmem;
  if (path == ByteSearchPath::kTwoWay && needleLength == 0) return ByteSearchPath::kMemmem;
  return path;
}

TEST(ByteSearchTest, PathsSwitchAtOneByteAndAt257) {
  const struct {
    size_t length;
    ByteSearchPath path;
  } kCases[] = {{0, ByteSearchPath::kMemmem},          {1, ByteSearchPath::kMemchr},
                {2, ByteSearchPath::kMemmem},          {256, ByteSearchPath::kMemmem},
                {257, ByteSearchPath::kTwoWay},        {kWindow, ByteSearchPath::kTwoWay},
                {kWindow + 1, ByteSearchPath::kTwoWay}};
  for (const auto& c : kCases) {
    EXPECT_EQ(ByteSearchPathFor(c.length), c.path) << c.length;
    const std::string needle(c.length, 'x');
    EXPECT_EQ(CByteSearch("text", needle).Path(), c.path) << c.length;
    for (const ByteSearchPath path : kPaths) {
      EXPECT_EQ(CByteSearch("text", needle, path).Path(), TakenPath(path, c.length))
          << c.length << " by " << PathName(path);
    }
  }
}

// ---- Small windows against the naive search ----

// Bytes a text is made of: two, or four, or a few at both ends of the byte range (the
// needle's cut compares bytes as unsigned), or any byte.
const std::vector<std::string> kAlphabets = {"ab", "abcd", std::string("\x00\x7F\x80\xFF", 4),
                                             "ab\xFE\xFF\x81"};

std::string RandomBytes(std::mt19937& random, const std::string& alphabet, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text.push_back(alphabet.empty() ? static_cast<char>(random() % 256)
                                    : alphabet[random() % alphabet.size()]);
  }
  return text;
}

// A short piece repeated (periodic texts and needles, whose two-way search keeps a
// memory of the period across places), a byte out of place now and then.
std::string Periodic(std::mt19937& random, const std::string& alphabet, size_t size,
                     double errors) {
  const std::string piece = RandomBytes(random, alphabet, 1 + random() % 6);
  std::bernoulli_distribution error(errors);
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text.push_back(error(random) ? alphabet[random() % alphabet.size()] : piece[i % piece.size()]);
  }
  return text;
}

// Lengths on both sides of each switch, short ones, the whole text and one byte more.
size_t NeedleLength(std::mt19937& random, size_t textSize) {
  static constexpr size_t kLengths[] = {1, 2, 3, 255, 256, 257, 258};
  switch (random() % 5) {
    case 0:
      return kLengths[random() % std::size(kLengths)];
    case 1:
      return 1 + random() % 12;
    case 2:
      return textSize + random() % 2;
    default:
      return 1 + random() % 700;
  }
}

class ByteSearchOnEveryPath : public testing::TestWithParam<ByteSearchPath> {};

INSTANTIATE_TEST_SUITE_P(Paths, ByteSearchOnEveryPath, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<ByteSearchPath>& info) {
                           const std::string name = PathName(info.param);
                           return name == "two-way" ? std::string("TwoWay") : name;
                         });

// Random and periodic texts of up to 1,500 bytes, needles cut from them (whole, or with a
// byte changed), periodic or random, searched in windows of 1 place to more than the
// text: the same places as the naive search, every one; and the stop asked between
// windows, about once a window (each window tries at least its places, and passes at
// most the needle's length beyond them).
TEST_P(ByteSearchOnEveryPath, EveryMatchInWindowsOfEverySizeMatchesTheNaiveSearch) {
  std::mt19937 random(20270105);
  for (int round = 0; round < 2500; ++round) {
    const std::string& alphabet = kAlphabets[random() % kAlphabets.size()];
    const size_t size = random() % 1500;
    const std::string text = random() % 2 == 0 ? RandomBytes(random, alphabet, size)
                                               : Periodic(random, alphabet, size, 0.01);
    const size_t m = NeedleLength(random, size);
    std::string needle;
    switch (random() % 4) {
      case 0:
        needle = RandomBytes(random, alphabet, m);
        break;
      case 1:
        needle = Periodic(random, alphabet, m, random() % 2 == 0 ? 0.0 : 0.003);
        break;
      default:
        if (m <= size) {
          needle = text.substr(random() % (size - m + 1), m);
          if (random() % 3 == 0) needle[random() % m] = alphabet[random() % alphabet.size()];
        } else {
          needle = text + RandomBytes(random, alphabet, m - size);
        }
        break;
    }
    const std::vector<size_t> want = NaiveMatches(text, needle);
    const size_t windows[] = {1, 2, 3, 1 + random() % 40, m - 1, m, m + 1, kWindow};
    for (const size_t window : windows) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", " << m << "-byte needle in "
                                      << size << " bytes, windows of " << window);
      const Matches found = AllMatches(text, needle, GetParam(), window);
      ASSERT_FALSE(found.stopped);
      ASSERT_EQ(found.places, want);
      const size_t w = std::max<size_t>(window, 1);
      for (const auto& [asks, places] : found.callAsks) {
        ASSERT_LE(static_cast<size_t>(asks), places / w) << "asks for " << places << " places";
        const size_t passed = places > m ? places - m : 0;
        ASSERT_GE(static_cast<size_t>(asks) + 1, (passed + w + m - 1) / (w + m))
            << "asks for " << places << " places";
      }
    }
  }
}

// A stop answered true ends the search there, on the ask it answered.
TEST_P(ByteSearchOnEveryPath, AStopBetweenWindowsEndsTheSearch) {
  const std::string text = std::string(400, 'a') + "b";
  for (const size_t m : {size_t{1}, size_t{2}, size_t{300}}) {
    const std::string needle = m == 1 ? "b" : std::string(m - 1, 'a') + "b";
    const Matches all = AllMatches(text, needle, GetParam(), 16);
    ASSERT_EQ(all.places, std::vector<size_t>{400 - (m - 1)}) << m;
    ASSERT_GE(all.asks, 3) << m;
    const Matches cut = AllMatches(text, needle, GetParam(), 16, 3);
    EXPECT_TRUE(cut.stopped) << m;
    EXPECT_TRUE(cut.places.empty()) << m;
    EXPECT_EQ(cut.asks, 3) << m;
  }
}

// Empty needles match at every place, the end included; needles longer than the text
// nowhere, nor in an empty text.
TEST_P(ByteSearchOnEveryPath, EmptyNeedlesAndNeedlesLongerThanTheText) {
  EXPECT_EQ(AllMatches("abc", "", GetParam(), 2).places, (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_EQ(AllMatches("", "", GetParam(), 2).places, std::vector<size_t>{0});
  for (const std::string& needle : {std::string("a"), std::string("abcd"), std::string(300, 'a')}) {
    EXPECT_TRUE(AllMatches("", needle, GetParam(), 2).places.empty()) << needle.size();
    EXPECT_TRUE(AllMatches(needle.substr(1), needle, GetParam(), 2).places.empty())
        << needle.size();
    EXPECT_EQ(AllMatches(needle, needle, GetParam(), 1).places, std::vector<size_t>{0})
        << needle.size();
  }
}

// ---- The real window ----

// "a…ab" in a text of "a" with one "b": the one match ends at the "b". It starts just
// before, on and after the windows' edges (straddling them), or ends the text; needles
// of one byte, both sides of 256, and about a window or two long.
TEST_P(ByteSearchOnEveryPath, MatchesAtTheEdgesOfMegabyteWindows) {
  for (const size_t m : {size_t{1}, size_t{2}, size_t{256}, size_t{257}, kWindow - 1, kWindow,
                         kWindow + 1, 2 * kWindow + 3}) {
    if (TakenPath(GetParam(), m) != GetParam()) continue;
    std::string needle(m, 'a');
    needle.back() = 'b';
    const size_t length = 3 * kWindow + m;
    std::vector<size_t> starts = {0, length - m};
    for (const size_t edge : {kWindow, 2 * kWindow}) {
      for (const size_t near : {edge - 1, edge, edge + 1}) starts.push_back(near);
      if (edge >= m + 1) starts.push_back(edge - m - 1);
      if (edge >= m) starts.push_back(edge - m);
      if (edge + 1 >= m) starts.push_back(edge - m + 1);
    }
    std::string text(length, 'a');
    for (const size_t start : starts) {
      SCOPED_TRACE(testing::Message() << m << "-byte needle at " << start);
      text[start + m - 1] = 'b';
      const Matches found = AllMatches(text, needle, GetParam(), kWindow);
      EXPECT_EQ(found.places, std::vector<size_t>{start});
      // Asked between windows: about one window a megabyte of places.
      EXPECT_GE(found.asks + 1, static_cast<int>((length - m) / (kWindow + m)));
      EXPECT_LE(found.asks, static_cast<int>((length - m + 1) / kWindow));
      text[start + m - 1] = 'a';
    }
  }
}

// ---- S_FIND: character starts only ----

// S_FIND's rule on every path: the naive byte walk's first match that starts a
// character, or -1. Texts of script text, long runs of lead bytes, any byte; needles cut
// from them on lead and trail bytes alike, of every length where the path switches.
TEST_P(ByteSearchOnEveryPath, FindCharIndexMatchesTheByteWalk) {
  const sjistest::Mix kMixes[] = {
      {"script text", {4, 1, 4, 1, 0, 0, 0}, 24},
      {"runs of lead bytes", {1, 1, 0, 0, 3, 0, 0}, 300},
      {"lead pairs", {1, 0, 1, 3, 1, 0, 0}, 40},
      {"any byte", {0, 0, 0, 0, 0, 1, 0}, 1},
  };
  std::mt19937 random(20270106);
  for (int round = 0; round < 1500; ++round) {
    const sjistest::Mix& mix = kMixes[random() % std::size(kMixes)];
    const std::string text = sjistest::MixedText(mix, random() % 3000, random);
    const sjistest::CByteWalk walk(text);
    for (int i = 0; i < 6; ++i) {
      const size_t m = i == 0 ? 0 : NeedleLength(random, text.size());
      const std::string needle =
          m <= text.size() ? text.substr(random() % (text.size() - m + 1), m) : text + "a";
      ASSERT_EQ(FindCharIndexBy(GetParam(), text, needle), walk.Find(needle))
          << mix.name << ", round " << round << ", " << m << " bytes of " << text.size();
    }
  }
}

// A needle matches from every trail byte of "\x81a\x81a…" and once from a character
// start after them: only that one counts. Periodic needles of both sides of 256 bytes.
TEST_P(ByteSearchOnEveryPath, FindCharIndexPassesMatchesFromTrailBytes) {
  for (const size_t pairs : {size_t{0}, size_t{1}, size_t{127}, size_t{128}, size_t{300}}) {
    std::string needle = "a";
    for (size_t k = 0; k < pairs; ++k)
      needle +=
          "\x81"
          "a";
    std::string trails;
    for (int k = 0; k < 2000; ++k)
      trails +=
          "\x81"
          "a";
    const std::string after = trails + "a" + trails;
    SCOPED_TRACE(testing::Message() << needle.size() << "-byte needle");
    EXPECT_EQ(FindCharIndexBy(GetParam(), trails, needle), -1);
    EXPECT_EQ(FindCharIndexBy(GetParam(), after, needle), 2000);
    EXPECT_EQ(FindCharIndexBy(GetParam(), after, needle), sjistest::CByteWalk(after).Find(needle));
  }
}

// At the megabyte windows' edges: a match from a trail byte just before, across or after
// an edge does not count, the real match after it does, in characters.
TEST_P(ByteSearchOnEveryPath, FindCharIndexPassesATrailMatchAtAWindowEdge) {
  for (const size_t m : {size_t{1}, size_t{2}, size_t{257}, kWindow + 1}) {
    if (TakenPath(GetParam(), m) != GetParam()) continue;
    std::string needle(m, 'a');
    needle.back() = 'b';
    const size_t length = 3 * kWindow + 2 * m;
    const size_t real = length - m;
    const auto signedM = static_cast<ptrdiff_t>(m);
    for (const ptrdiff_t fromEdge :
         {-signedM, 1 - signedM, ptrdiff_t{-1}, ptrdiff_t{0}, ptrdiff_t{1}}) {
      if (-fromEdge >= static_cast<ptrdiff_t>(kWindow)) continue;  // a trail byte needs a lead
      const size_t start = static_cast<size_t>(static_cast<ptrdiff_t>(kWindow) + fromEdge);
      SCOPED_TRACE(testing::Message() << m << "-byte needle from a trail byte at " << start);
      std::string text(length, 'a');
      text[start - 1] = '\x81';  // "\x81a": start is a trail byte
      text[start + m - 1] = 'b';
      EXPECT_EQ(FindCharIndexBy(GetParam(), text, needle), -1);
      text[real + m - 1] = 'b';
      // One two-byte character before it.
      EXPECT_EQ(FindCharIndexBy(GetParam(), text, needle), static_cast<int32_t>(real - 1));
    }
  }
}

}  // namespace
}  // namespace byte_search_test
