/*
 * Checks the text operations of string pages, where positions and lengths count Shift-JIS
 * characters while the storage is sized in bytes. Each test builds pages through the fixture's
 * page manager, runs one operation and compares the resulting text, often with the used size as
 * well, since some operations keep that size and others set it exactly. The inputs lean on the
 * places where the two counts part: two-byte characters, a lead byte with no trail byte, positions
 * outside the text, and text with no NUL.
 */
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/page_fixture.h"

namespace string_page_test {
namespace {

using namespace trov3vm;
using pagetest::PageTest;

// Shift-JIS: あ い う, and a half-width katakana ｱ.
const std::string kA = "\x82\xA0";
const std::string kI = "\x82\xA2";
const std::string kU = "\x82\xA4";
const std::string kAIU = kA + kI + kU;
const std::string kMixed = "a" + kA + "b";  // a, あ, b
const std::string kLoneLead = "a\x82";      // a pair cut short by the NUL

class StringPageTest : public PageTest {
 protected:
  // The manager owns the page; callers get only a reference. Several tests hold one across further
  // Make calls, so they depend on page records staying put while new ones are added. EXPECT is
  // used because gtest's ASSERT macros need a function returning void.
  VMPage& Make(const std::string& text) {
    const int32_t n = memory_.NewEmptyStringPage();
    VMPage* page = memory_.GetPage(n);
    EXPECT_NE(page, nullptr);
    EXPECT_TRUE(page->AssignText(text));
    return *page;
  }
};

TEST_F(StringPageTest, CountsCharactersNotBytes) {
  struct Case {
    std::string text;
    int32_t count;
  };
  const Case cases[] = {
      {"", 0},        {"abc", 3},          {kAIU, 3},
      {kMixed, 3},    {"\x80\xA0\xB1", 3},  // 0x80, 0xA0 and half-width kana are one byte each
      {kLoneLead, 2}, {"\x82", 1},         {"\xE0\x40\xFC\xFC", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Make(c.text).GetCharCount(), c.count) << c.text;
}

TEST_F(StringPageTest, Substrings) {
  struct Case {
    std::string text;
    int32_t start, length;
    std::string expected;
  };
  // A length running past the end is cut to what is left, so start 1, length 10 on three
  // characters gives the last two. A negative start gives nothing, not the part that would overlap
  // the text.
  const Case cases[] = {
      {kAIU, 1, 1, kI},          {kAIU, 3, 1, ""},
      {kAIU, 1, 10, kI + kU},    {kAIU, 1, INT_MAX, kI + kU},  // start + length must not wrap
      {kAIU, 1, 0, ""},          {kAIU, 2, -1, ""},            // the end comes before the start
      {kAIU, -1, 2, ""},         {kMixed, 1, 2, kA + "b"},
      {kLoneLead, 1, 1, "\x82"}, {kLoneLead, 0, 5, kLoneLead},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Make(c.text).GetSubstring(c.start, c.length), c.expected)
        << c.text << " " << c.start << " " << c.length;
  }
}

TEST_F(StringPageTest, GetCharCode) {
  struct Case {
    std::string text;
    int32_t position, code;
  };
  // The trail byte goes in the high half: 82 A0 reads as 0x82 | 0xA0 << 8 = 0xA082. A negative
  // position reads the first character, unlike SetCharCode and EraseChar, which ignore it; a
  // position at the end gives 0. Byte 0xB1 must come back as 177, not sign-extended.
  const Case cases[] = {
      {kA, 0, 0xA082},  // lead byte in the low 8 bits
      {kA, 1, 0},       {"", 0, 0},           {kMixed, -1, 'a'}, {kMixed, 1, 0xA082},
      {kMixed, 2, 'b'}, {kLoneLead, 1, 0x82}, {kLoneLead, 2, 0}, {"\xB1", 0, 0xB1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Make(c.text).GetCharCode(c.position), c.code) << c.text << " " << c.position;
  }
}

TEST_F(StringPageTest, SetCharCodeChangesWidthBothWays) {
  VMPage& page = Make("ab");
  // One byte becomes two, so the tail has to move: 61 62 turns into 82 A0 62.
  ASSERT_TRUE(page.SetCharCode(0, 0xA082));
  EXPECT_EQ(page.GetString(), kA + "b");
  EXPECT_EQ(page.GetCharCount(), 2);
  ASSERT_TRUE(page.SetCharCode(0, 0x63));
  EXPECT_EQ(page.GetString(), "cb");
  ASSERT_TRUE(page.SetCharCode(1, 0xA282));  // the last character, grown
  EXPECT_EQ(page.GetString(), "c" + kI);
  ASSERT_TRUE(page.SetCharCode(1, 0xA482));  // two bytes for two bytes
  EXPECT_EQ(page.GetString(), "c" + kU);
  ASSERT_TRUE(page.SetCharCode(0, 0x10041));  // only the low 16 bits count
  EXPECT_EQ(page.GetString(), "A" + kU);
}

TEST_F(StringPageTest, SetCharCodeOutsideTheTextChangesNothing) {
  // Position 3 is one past the last character but still a valid byte index (61 82 A0 62), so a
  // mix-up of the two would change the b. The call still returns true.
  for (int32_t position : {-1, 3, INT_MIN}) {
    VMPage& page = Make(kMixed);
    const uint32_t size = page.data.size;
    EXPECT_TRUE(page.SetCharCode(position, 0xA282)) << position;
    EXPECT_EQ(page.GetString(), kMixed);
    EXPECT_EQ(page.data.size, size);
  }
}

TEST_F(StringPageTest, ALoneLeadByteIsOneCharacterForEveryWalk) {
  VMPage& page = Make(kLoneLead);
  ASSERT_TRUE(page.SetCharCode(1, 'z'));
  EXPECT_EQ(page.GetString(), "az");

  VMPage& grown = Make(kLoneLead);
  // The lone byte 82 is replaced as a whole and the text grows by one byte, to 61 82 A2.
  ASSERT_TRUE(grown.SetCharCode(1, 0xA282));
  EXPECT_EQ(grown.GetString(), "a" + kI);

  VMPage& erased = Make(kLoneLead);
  erased.EraseChar(1);
  EXPECT_EQ(erased.GetString(), "a");
}

TEST_F(StringPageTest, ATextWithoutItsNulStopsAtTheUsedSize) {
  VMPage& page = Make("");
  // As a library could leave it through the page's memory wrapper.
  ASSERT_TRUE(page.ResizeBytes(2));
  // Both used bytes are filled, so only the used size can end the walk. Writing 82 A2 over the
  // lone 82 then needs 61 82 A2 and a NUL, four bytes.
  std::memcpy(page.data.data, kLoneLead.data(), 2);
  EXPECT_EQ(page.GetCharCount(), 2);
  EXPECT_EQ(page.GetString(), kLoneLead);
  EXPECT_EQ(page.GetCharCode(1), 0x82);
  ASSERT_TRUE(page.SetCharCode(1, 0xA282));
  EXPECT_EQ(page.GetString(), "a" + kI);
  EXPECT_GE(page.data.size, 4u);  // room for the NUL it lacked
}

TEST_F(StringPageTest, EraseChar) {
  struct Case {
    std::string text;
    int32_t position;
    std::string expected;
  };
  const Case cases[] = {
      {kMixed, 1, "ab"},   {kMixed, 0, kA + "b"}, {kMixed, 2, "a" + kA},
      {kMixed, 3, kMixed}, {kMixed, -1, kMixed},  {"", 0, ""},
  };
  for (const Case& c : cases) {
    VMPage& page = Make(c.text);
    // Erasing shortens the text but not the used size: kMixed without its middle character is two
    // letters in a page still five bytes long.
    const uint32_t size = page.data.size;
    page.EraseChar(c.position);
    EXPECT_EQ(page.GetString(), c.expected) << c.text << " " << c.position;
    EXPECT_EQ(page.data.size, size);
  }
}

TEST_F(StringPageTest, AssignKeepsALargerBufferAndAppendSizesExactly) {
  VMPage& page = Make("abcdef");
  ASSERT_TRUE(page.AssignText("xy"));
  EXPECT_EQ(page.GetString(), "xy");
  // Still the 7 bytes of "abcdef" and its NUL, though "xy" needs only 3.
  EXPECT_EQ(page.data.size, 7u);

  VMPage& tail = Make(kA);
  ASSERT_TRUE(page.AppendString(tail));
  EXPECT_EQ(page.GetString(), "xy" + kA);
  // Append sets the size to the joined text plus NUL, 2 + 2 + 1 = 5, even when that is below the
  // old 7.
  EXPECT_EQ(page.data.size, 5u);

  // Source and target share one buffer here, so growing it must not lose the text being appended:
  // 4 + 4 + 1 = 9 bytes.
  ASSERT_TRUE(page.AppendString(page));  // itself
  EXPECT_EQ(page.GetString(), "xy" + kA + "xy" + kA);
  EXPECT_EQ(page.data.size, 9u);

  ASSERT_TRUE(page.AssignString(page));
  EXPECT_EQ(page.GetString(), "xy" + kA + "xy" + kA);
}

// Short texts are scanned and copied in blocks: every used size around the block
// sizes and past 64 KiB, the NUL anywhere or missing. The source's buffer is
// exactly its used size, so a read past it is caught; the target's bytes past
// the copied NUL must stay as they were.
TEST_F(StringPageTest, ACopyTakesTheTextUpToItsFirstNulAtEverySize) {
  std::vector<uint32_t> sizes;
  for (uint32_t size = 0; size <= 130; ++size) sizes.push_back(size);
  for (uint32_t size : {65535u, 65536u, 65537u}) sizes.push_back(size);
  for (const uint32_t size : sizes) {
    std::vector<uint32_t> nuls;  // size itself: no NUL in the used bytes
    for (uint32_t at = 0; at <= size; ++at) {
      // Small sizes try every NUL position. The large ones try the first three, the last 70 and
      // multiples of 4093, which is odd and so lands at varying offsets within power-of-two
      // blocks.
      if (size <= 130 || at < 3 || at % 4093 == 0 || size - at < 70) nuls.push_back(at);
    }
    for (const uint32_t nul : nuls) {
      VMPage source(nullptr);
      ASSERT_TRUE(source.ResizeBytes(size));
      ASSERT_EQ(source.data.capacity, size);
      // Values run from 0x81 to 0xF8 and are never zero, so the only NUL is the one placed below.
      for (uint32_t i = 0; i < size; ++i)
        source.data.data[i] = static_cast<uint8_t>(0x81 + i % 120);
      if (nul < size) source.data.data[nul] = 0;
      const std::string model(reinterpret_cast<const char*>(source.data.data), nul);

      // With size 4 and nul 2, the target has 12 Z's and a NUL, 13 bytes. The copy may write bytes
      // 0 to 2; bytes 3 to 11 must still be Z.
      const int32_t filled = memory_.NewStringPage(std::string(size + 8, 'Z'));
      VMPage& target = *memory_.GetPage(filled);
      ASSERT_TRUE(target.AssignString(source));
      ASSERT_EQ(target.GetString(), model) << size << " " << nul;
      ASSERT_EQ(target.data.size, size + 9);
      for (uint32_t i = nul + 1; i < size + 8; ++i) ASSERT_EQ(target.data.data[i], 'Z') << i;

      const int32_t empty = memory_.NewEmptyStringPage();
      VMPage& fresh = *memory_.GetPage(empty);
      ASSERT_TRUE(fresh.AssignString(source));
      ASSERT_EQ(fresh.GetString(), model) << size << " " << nul;
      // A fresh page gets room for the NUL even when the source has none: 16 used bytes without
      // one give 17.
      ASSERT_EQ(fresh.data.size, nul + 1);
      ASSERT_EQ(fresh.GetCharCount(), source.GetCharCount());
      ASSERT_TRUE(memory_.ReleasePage(empty));
      ASSERT_TRUE(memory_.ReleasePage(filled));
    }
  }
}

TEST_F(StringPageTest, Comparisons) {
  VMPage& a = Make(kMixed);
  VMPage& b = Make(kMixed);
  // "a" is a prefix of kMixed, so a comparison that stops at the shorter text would wrongly call
  // them equal.
  VMPage& c = Make("a");
  EXPECT_TRUE(StringPagesEqual(a, kMixed));
  EXPECT_FALSE(StringPagesEqual(a, "a"));
  EXPECT_FALSE(StringPagesDiffer(a, b));
  EXPECT_TRUE(StringPagesDiffer(a, c));
}

TEST_F(StringPageTest, NewStringPagesAreTemporaryCopies) {
  const int32_t made = memory_.NewStringPage(kAIU);
  ASSERT_GE(made, 0);
  EXPECT_TRUE(memory_.GetPage(made)->temporary);
  EXPECT_EQ(memory_.GetPage(made)->GetString(), kAIU);

  const int32_t copy = memory_.NewStringPageFrom(made);
  ASSERT_GE(copy, 0);
  EXPECT_NE(copy, made);
  EXPECT_TRUE(memory_.GetPage(copy)->temporary);
  // Changing the original afterwards shows that the copy has text of its own.
  memory_.GetPage(made)->AssignText("x");
  EXPECT_EQ(memory_.GetPage(copy)->GetString(), kAIU);

  const int32_t array = memory_.NewArrayPage(VT_ARRAY_INT, -1);
  // The array page exists but is of the wrong kind; it is refused with -1 just like a missing
  // page, and without a message.
  for (int32_t bad : {-1, 9999, array}) EXPECT_EQ(memory_.NewStringPageFrom(bad), -1) << bad;
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
}  // namespace string_page_test
