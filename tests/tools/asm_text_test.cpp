// The words of the assembly language: types, literals, quoted texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/asm/asm_text.h"

namespace asm_text_test {
namespace {

using tools::TypeSpec;

// Checks the conversions between the words of a source and the numbers of an image, mostly in both
// directions: a value is formatted, the text is parsed, and the result must be the value again.
// Type words need the tables of record names, literals are turned into 32-bit words, and quoted
// texts pass between UTF-8 source and Shift-JIS bytes. A last group covers names: when they need
// quotes, when they are unique enough to use, and how system calls are looked up.
TEST(AsmTextTest, TypeWordsBothWays) {
  // "Dup" is there twice, so it cannot stand for one struct: index 2 is written as struct@2, and
  // the bare word is refused.
  const std::vector<std::string> structs = {"Point", "Dup", "Dup"};
  const std::vector<std::string> functypes = {"Cmp"};
  const std::vector<std::string> delegates = {"Ev"};
  // Holds pointers to the three lists, which must outlive it.
  const tools::TypeNameTables tables{&structs, &functypes, &delegates};
  // The numbers are type, record index and array rank, with -1 for no record. An array without a
  // rank in its words has rank 1, so rank 0 must be written out. Combinations that no words
  // describe fall back to plain numbers, as an int with record 5 becomes "10:5".
  struct Case {
    const char* canonical;
    TypeSpec typeSpec;
  } cases[] = {
      {"void", {0, -1, 0}},
      {"int", {10, -1, 0}},
      {"float", {11, -1, 0}},
      {"string", {12, -1, 0}},
      {"bool", {47, -1, 0}},
      {"mainsystem", {26, -1, 0}},
      {"struct", {13, -1, 0}},
      {"struct@Point", {13, 0, 0}},
      {"struct@2", {13, 2, 0}},  // a shared name is written as a number
      {"array@int", {14, -1, 1}},
      {"array@int@2", {14, -1, 2}},
      {"array@struct@Point", {17, 0, 1}},
      {"array@struct@Point@3", {17, 0, 3}},
      {"array@struct@-1@2", {17, -1, 2}},
      {"ref int", {18, -1, 0}},
      {"ref struct@Point", {21, 0, 0}},
      {"ref array@string", {24, -1, 1}},
      {"functype@Cmp", {27, 0, 0}},
      {"array@functype", {30, -1, 1}},
      {"ref functype", {31, -1, 0}},
      {"ref array@bool", {52, -1, 1}},
      {"delegate@Ev", {63, 0, 0}},
      {"ref array@delegate@Ev", {68, 0, 1}},
      {"10:5", {10, 5, 0}},
      {"array@int@0", {14, -1, 0}},
      {"99", {99, -1, 0}},
      {"13:7:1", {13, 7, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::FormatTypeWords(c.typeSpec, tables), c.canonical);
    std::string text = c.canonical, error;
    // The parser takes "ref" as a flag and not as a word, so the four characters of "ref " are cut
    // off first.
    const bool isRef = text.rfind("ref ", 0) == 0;
    TypeSpec parsed;
    ASSERT_TRUE(tools::ParseTypeWords(isRef ? text.substr(4) : text, isRef, tables, parsed, error))
        << c.canonical << ": " << error;
    EXPECT_EQ(parsed.type, c.typeSpec.type) << c.canonical;
    EXPECT_EQ(parsed.structType, c.typeSpec.structType) << c.canonical;
    EXPECT_EQ(parsed.arrayRank, c.typeSpec.arrayRank) << c.canonical;
  }
  // Bare record names stand for the explicit forms.
  TypeSpec typeSpec;
  std::string error;
  ASSERT_TRUE(tools::ParseTypeWords("array@Point", false, tables, typeSpec, error));
  EXPECT_EQ(typeSpec.type, 17);
  EXPECT_EQ(typeSpec.structType, 0);
  ASSERT_TRUE(tools::ParseTypeWords("Ev", true, tables, typeSpec, error));
  EXPECT_EQ(typeSpec.type, 67);
  // Among them a rank on something that is no array (int@2), a shared name (Dup) and a fourth
  // number where three are the limit.
  for (const char* bad : {"intt", "array@", "array@void", "int@2", "array@int@x", "Dup", "1:2:3:4"})
    EXPECT_FALSE(tools::ParseTypeWords(bad, false, tables, typeSpec, error)) << bad;
}

// Integers may use the signed or the unsigned 32-bit range, from -2147483648 to 4294967295, which
// becomes -1; one step beyond either end is refused.
TEST(AsmTextTest, Literals) {
  struct Case {
    const char* text;
    bool ok;
    int32_t word;
  } integers[] = {
      {"0", true, 0},
      {"-2147483648", true, INT32_MIN},
      {"4294967295", true, -1},
      {"0x7f", true, 127},
      {"-0x10", true, -16},
      {"4294967296", false, 0},
      {"-2147483649", false, 0},
      {"12a", false, 0},
      {"", false, 0},
  };
  for (const auto& c : integers) {
    int32_t word = 0;
    EXPECT_EQ(tools::ParseIntegerLiteral(c.text, word), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(word, c.word) << c.text;
    }
  }
  // The canonical text is short but reads back to the same bits. 16777217 is 2^24 + 1, which a
  // float cannot hold, so it becomes 16777216. Infinity and NaN are written as their bits.
  struct FloatCase {
    const char* text;
    const char* canonical;
  } floats[] = {
      {"1.5", "1.5"},           {"1", "1"},    {"-0.0", "-0"},        {"0.1", "0.1"},
      {"1e10", "1e+10"},        {".5", "0.5"}, {"inf", "0x7F800000"}, {"0x7FC00001", "0x7FC00001"},
      {"16777217", "16777216"},
  };
  for (const auto& c : floats) {
    int32_t bits = 0, again = 0;
    ASSERT_TRUE(tools::ParseFloatLiteral(c.text, bits)) << c.text;
    const std::string text = tools::FormatFloatBits(bits);
    EXPECT_EQ(text, c.canonical) << c.text;
    ASSERT_TRUE(tools::ParseFloatLiteral(text, again));
    // Compares bits and not floats: a NaN never equals itself, and -0 equals 0.
    EXPECT_EQ(again, bits) << c.text;
  }
}

TEST(AsmTextTest, QuotedTextsSurviveTheTripToShiftJis) {
  // ASCII controls and bytes without a character become escapes; a character with
  // two codes (0xED40 reads back as 0xFA5C) keeps its bytes as escapes too.
  const std::string texts[] = {
      "plain", "\x82\xa0", "a\"b\\c\n\t\r", "\x80\xa0\xfd", "\x01\x7f", "\xed\x40",
      "\xb1",  // half-width katakana
      "\x82",  // a lone lead byte
  };
  for (const auto& sjis : texts) {
    const std::string quoted = tools::QuoteText(sjis);
    // Needed before the substr below: with fewer than two characters, size() - 2 would wrap
    // around.
    ASSERT_GE(quoted.size(), 2u);
    std::string back, error;
    ASSERT_TRUE(tools::DecodeQuotedText(quoted.substr(1, quoted.size() - 2), back, error))
        << quoted << ": " << error;
    EXPECT_EQ(back, sjis) << quoted;
  }
  EXPECT_EQ(tools::QuoteText("\x82\xa0"), "\"\xe3\x81\x82\"");
  // The second byte, 0x40, is the character @ by itself, so only the lead byte needs an escape.
  EXPECT_EQ(tools::QuoteText("\xed\x40"), "\"\\xED@\"");
}

TEST(AsmTextTest, Names) {
  EXPECT_EQ(tools::FormatName("Point@0"), "Point@0");
  // Without quotes this name would read as the number 0.
  EXPECT_EQ(tools::FormatName("0"), "\"0\"");
  EXPECT_EQ(tools::FormatName("a b"), "\"a b\"");
  // A colon marks an operand prefix such as fn:, so a name that has one is quoted.
  EXPECT_EQ(tools::FormatName("x:y"), "\"x:y\"");
  EXPECT_EQ(tools::FormatName("\x96\xbc"), "\xe5\x90\x8d");  // 名
  // "a" occurs twice, so the result is empty and no bare name stands for the entry.
  EXPECT_EQ(tools::UniqueBareName({"a", "b", "a"}, 0), "");
  EXPECT_EQ(tools::UniqueBareName({"a", "b", "a"}, 1), "b");
  // Found with or without the "system." prefix; the prefix alone names nothing and gives -1.
  EXPECT_EQ(tools::FindSystemCall("MsgBox"), 7);
  EXPECT_EQ(tools::FindSystemCall("system.CopySaveFile"), 28);
  EXPECT_EQ(tools::FindSystemCall("system."), -1);
  EXPECT_EQ(tools::SystemCallName(29), nullptr);
}

}  // namespace
}  // namespace asm_text_test
