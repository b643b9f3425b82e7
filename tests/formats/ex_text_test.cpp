// Definition texts: tokens, preprocessing, expressions, values, arrays, trees and
// tables, each case a text with its exact dump and load log. The cases live in
// tests/data/definitions/ as UTF-8 and are turned into Shift-JIS here.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "formats/definition/ex_dump.h"
#include "formats/definition/ex_expression.h"
#include "formats/definition/ex_parser.h"
#include "formats/definition/ex_store.h"
#include "formats/definition/ex_tokenizer.h"
#include "platform/debug_output.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace ex_text_test {
namespace {

using namespace exfile;

// From the build's source folder: __FILE__ is relative when ccache rewrites paths.
const std::filesystem::path kData =
    std::filesystem::path(ZORNA_SOURCE_DIR) / "tests" / "data" / "definitions";

// UTF-8 -> Shift-JIS; "{{xNN}}" stands for one raw byte (a lone lead byte, a tab).
std::string Sjis(std::string_view utf8) {
  // Converts the text between marks piece by piece, because a lone lead byte has no UTF-8 form and
  // must bypass the conversion. "A = {{x82}}" converts "A = ", reads the two digits at index 7,
  // appends the byte 0x82 and goes on at index 11, the end.
  std::string out;
  size_t at = 0;
  while (at < utf8.size()) {
    const size_t mark = utf8.find("{{x", at);
    const size_t end = mark == std::string_view::npos ? utf8.size() : mark;
    std::string piece;
    // A piece that cannot be converted marks the test as failed but does not end the loop.
    EXPECT_TRUE(platform::Utf8ToSjis(utf8.substr(at, end - at), piece)) << utf8;
    out += piece;
    // Without a further mark the piece has reached the end of the text and there is no byte to
    // append.
    if (mark == std::string_view::npos) break;
    out.push_back(static_cast<char>(std::stoi(std::string(utf8.substr(mark + 3, 2)), nullptr, 16)));
    // A mark is seven characters long: two braces, the x, two hex digits and two braces.
    at = mark + 7;
  }
  return out;
}

// Logs and token texts come out in Shift-JIS; as UTF-8 they can be compared with the fixture files
// and the literals here.
std::string Utf8(std::string_view sjis) {
  return platform::SjisToUtf8Lossy(sjis);
}

std::vector<uint8_t> Bytes(std::string_view sjis) {
  return {sjis.begin(), sjis.end()};
}

// One case of a fixture file:
//   === title
//   the text (its lines joined by line feeds, no final one)
//   --- tokens | dump | log | log-nolf      (a section's lines)
//   --- ok | fails
struct Case {
  std::string title;
  std::vector<std::string> textLines;
  // Keyed by the word after "--- ". A heading without lines still makes an entry and so expects
  // empty output, while a dump section that is left out is not checked.
  std::map<std::string, std::string> sections;
  // Tells a case without a result line from one that expects success. Only when this is set are
  // the result and, if no log is given, an empty log checked.
  bool hasResult = false;
  bool ok = true;

  // Adds no final line feed, so a text can end in the middle of a token. A blank line before the
  // first section does give one: the lines "A = 1" and "" join to "A = 1" and a line feed.
  std::string Text() const {
    std::string text;
    for (size_t i = 0; i < textLines.size(); ++i) text += (i ? "\n" : "") + textLines[i];
    return text;
  }
};

// Goes line by line with at most one section open. A heading opens it and the lines after go
// there; while none is open they belong to the case's text.
std::vector<Case> ReadCases(const std::string& name) {
  std::ifstream in(kData / name);
  // A file that cannot be opened gives no cases, and RunCases then stops on the empty list.
  EXPECT_TRUE(in) << name;
  std::vector<Case> cases;
  std::string line;
  std::string* section = nullptr;
  while (std::getline(in, line)) {
    if (line.starts_with("=== ")) {
      cases.emplace_back();
      cases.back().title = line.substr(4);
      // The pointer still leads into the case before; without the reset the new case's text would
      // be added to that case's section.
      section = nullptr;
    } else if (cases.empty()) {
      continue;  // the file's own comments
    } else if (line == "--- ok" || line == "--- fails") {
      // This branch must come before the general "--- " one, which would open a section named "ok"
      // instead. It closes the open section, so lines that follow count as text again.
      cases.back().hasResult = true;
      cases.back().ok = line == "--- ok";
      section = nullptr;
    } else if (line.starts_with("--- ")) {
      // A map keeps its entries in place when others are added, so the pointer holds while this
      // section is being filled.
      section = &cases.back().sections[line.substr(4)];
    } else if (section) {
      *section += line + "\n";
    } else {
      cases.back().textLines.push_back(line);
    }
  }
  return cases;
}

// The memory load's steps into a store.
struct Outcome {
  bool ok = false;
  std::string log;   // UTF-8
  std::string dump;  // UTF-8
};

// The memory load; without the end marker (the parser meeting the end of the list
// itself: the reports that have no token) its steps run one by one.
Outcome LoadText(std::string_view sjis, bool withEndMarker = true) {
  CEXStore store;
  std::string log;
  Outcome out;
  if (withEndMarker) {
    out.ok = store.ParseTextMemory(Bytes(sjis), &log);
  } else {
    CEXTokenizer tokenizer(&log);
    tokenizer.Tokenize(Bytes(sjis));
    // A copy, so that its last token, the end marker, can be taken away before the parser sees the
    // list.
    std::vector<CEXToken> tokens = tokenizer.Tokens();
    tokens.pop_back();
    // Each step runs only if the one before succeeded, so a text with bad numerals or defines does
    // not reach the parser.
    out.ok = tokenizer.CheckNumerals() && tokenizer.ApplyDefines() &&
             CEXParser(store, &log).Parse(tokens);
  }
  out.log = Utf8(log);
  // The dump is taken whether or not the load succeeded, so a failing case can also state which
  // nodes the store holds at that point.
  out.dump = DumpStore(store);
  return out;
}

// Prints line, kind and text of each token, the end marker included. The load log plays no part
// here, so the tokenizer gets null for it.
std::string TokenLines(std::string_view sjis) {
  CEXTokenizer tokenizer(nullptr);
  tokenizer.Tokenize(Bytes(sjis));
  std::string out;
  for (const CEXToken& t : tokenizer.Tokens()) {
    std::string text = Utf8(t.text);
    // A line feed inside a token would split its line in the fixture's section, so it is written
    // as a backslash and an n. The step of 2 passes over the two characters just written: a line
    // feed at index 1 is replaced and the search goes on at 3.
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
      text.replace(at, 1, "\\n");
    }
    out += std::to_string(t.line) + " " + std::to_string(t.kind) + " " + text + "\n";
  }
  return out;
}

void RunCases(const std::string& file) {
  const std::vector<Case> cases = ReadCases(file);
  // An empty list would let the test pass without having checked anything.
  ASSERT_FALSE(cases.empty()) << file;
  for (const Case& c : cases) {
    SCOPED_TRACE(file + ": " + c.title);
    const std::string sjis = Sjis(c.Text());
    // Tokens are checked apart from the load, so a text that does not parse can still have its
    // tokens compared.
    if (auto tokens = c.sections.find("tokens"); tokens != c.sections.end()) {
      EXPECT_EQ(TokenLines(sjis), tokens->second);
    }
    // The start of the title chooses the load: these cases let the parser run into the bare end of
    // the list.
    const Outcome out = LoadText(sjis, !c.title.starts_with("[no #EOF]"));
    if (c.hasResult) {
      EXPECT_EQ(out.ok, c.ok);
    }
    if (auto dump = c.sections.find("dump"); dump != c.sections.end()) {
      EXPECT_EQ(out.dump, dump->second);
    }
    // A "log" section takes precedence over "log-nolf". With neither, a case that has a result
    // line must leave the log empty, so an unexpected report makes it fail.
    if (auto log = c.sections.find("log"); log != c.sections.end()) {
      EXPECT_EQ(out.log, log->second);
    } else if (auto nolf = c.sections.find("log-nolf"); nolf != c.sections.end()) {
      // Section lines are stored with a line feed after each; dropping the last one describes a
      // log whose final line has none.
      EXPECT_EQ(out.log, nolf->second.substr(0, nolf->second.size() - 1));
    } else if (c.hasResult) {
      EXPECT_EQ(out.log, "");
    }
  }
}

TEST(ExTextTest, Tokens) {
  RunCases("tokens.txt");
}
TEST(ExTextTest, Syntax) {
  RunCases("syntax.txt");
}
TEST(ExTextTest, Tables) {
  RunCases("tables.txt");
}

// The expression as a value's tokens, from its "(" to the end.
bool Evaluate(std::string_view text, CEXValue& value) {
  // Runs without the numeral check and the defines, so a name such as N stays a name and its
  // expression fails. The value has a meaning only when the result is true.
  CEXTokenizer tokenizer(nullptr);
  tokenizer.Tokenize(Bytes(text));
  std::vector<CEXToken> tokens = tokenizer.Tokens();
  tokens.pop_back();  // the end marker
  CEXExpression expression;
  return expression.Build(tokens) && expression.Evaluate(value);
}

TEST(ExTextTest, Expressions) {
  constexpr int32_t kIntMin = INT32_MIN;
  // A value carries an integer and a float image whatever its type: 7.0 / 2 is the float 3.5 with
  // the integer 3. The type is 1 for an integer and 2 for a float.
  struct Row {
    const char* text;
    bool ok;
    int32_t type;
    int32_t intValue;
    float floatValue;
  };
  // In 2 ^ 3 & 1 the & goes first, 3 & 1 = 1 and 2 ^ 1 = 3; from left to right it would be 1. A
  // shift by 33 counts as a shift by 1, so 1 << 33 is 2. Integer overflow wraps, and a remainder
  // takes the sign of the dividend. Division by zero fails for floats too instead of giving
  // infinity.
  const Row rows[] = {
      {"(1 + 2 * 3)", true, 1, 7, 7.0f},
      {"(1 << 4 | 1)", true, 1, 17, 17.0f},
      {"(2 ^ 3 & 1)", true, 1, 3, 3.0f},
      {"(7 / 2)", true, 1, 3, 3.0f},
      {"(7.0 / 2)", true, 2, 3, 3.5f},
      {"(7 % -3)", true, 1, 1, 1.0f},
      {"(-7 % 3)", true, 1, -1, -1.0f},
      {"(-5)", true, 1, -5, -5.0f},
      {"(-2.5)", true, 2, -2, -2.5f},
      {"(~0)", true, 1, -1, -1.0f},
      {"(int 2.9)", true, 1, 2, 2.0f},
      {"(float 3)", true, 2, 3, 3.0f},
      {"(+4)", true, 1, 4, 4.0f},
      {"(1.0 / 0.5)", true, 2, 2, 2.0f},
      {"(8 >> 1)", true, 1, 4, 4.0f},
      {"(-8 >> 1)", true, 1, -4, -4.0f},
      {"(1 << 33)", true, 1, 2, 2.0f},
      {"(((2)))", true, 1, 2, 2.0f},
      {"((1 + 2) * (3 + 4))", true, 1, 21, 21.0f},
      {"(2147483647 + 1)", true, 1, kIntMin, -2147483648.0f},
      {"(- 2 * 3)", true, 1, -6, -6.0f},
      {"(1 + 2))", true, 1, 3, 3.0f},  // an unmatched ")" only empties the stack
      // No trap anywhere: the quotient and remainder of INT_MIN by -1, shifts of
      // negative values, float images outside int32 and of NaN.
      {"(-2147483648 / -1)", true, 1, kIntMin, -2147483648.0f},
      {"(-2147483648 % -1)", true, 1, 0, 0.0f},
      {"(-2147483648 * -1)", true, 1, kIntMin, -2147483648.0f},
      {"(-1 << 31)", true, 1, kIntMin, -2147483648.0f},
      {"(int 3000000000.0)", true, 1, kIntMin, -2147483648.0f},
      // Infinity less infinity is NaN.
      {"(int (9999999999999999999999999999999999999999.0 - "
       "9999999999999999999999999999999999999999.0))",
       true, 1, kIntMin, -2147483648.0f},
      {"(1 < 2)", false, 0, 0, 0.0f},
      {"(3 4)", false, 0, 0, 0.0f},
      {"()", false, 0, 0, 0.0f},
      {"(5 % 0.5)", false, 0, 0, 0.0f},
      {"(1 / 0)", false, 0, 0, 0.0f},
      {"(1.0 / 0)", false, 0, 0, 0.0f},
      {"(5 % 0)", false, 0, 0, 0.0f},
      {"(1 + a.b)", false, 0, 0, 0.0f},
      {"(1 + N)", false, 0, 0, 0.0f},
      {"(*)", false, 0, 0, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    CEXValue value;
    ASSERT_EQ(Evaluate(row.text, value), row.ok);
    // A failed evaluation promises nothing about the value, and the zeros in such rows are only
    // fillers.
    if (!row.ok) continue;
    EXPECT_EQ(value.type, row.type);
    EXPECT_EQ(value.intValue, row.intValue);
    EXPECT_EQ(value.floatValue, row.floatValue);
  }
}

// Cuts towards zero. 2147483520 is the largest float below 2^31 and still converts, while 2^31
// itself, the infinities and NaN give INT32_MIN. C++ leaves a plain cast of those undefined. -2^31
// fits exactly, so its INT32_MIN is the true value and not the fallback.
TEST(ExTextTest, FloatToIntNeverTraps) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, int32_t> rows[] = {
      {2.9f, 2},
      {-2.9f, -2},
      {2147483520.0f, 2147483520},
      {-2147483648.0f, INT32_MIN},
      {2147483648.0f, INT32_MIN},
      {nan, INT32_MIN},
      {inf, INT32_MIN},
      {-inf, INT32_MIN},
  };
  for (const auto& [value, expected] : rows) EXPECT_EQ(FloatToInt(value), expected) << value;
}

TEST(ExTextTest, NumeralTexts) {
  // wrapped reports an integer past 32 bits, of which the low 32 are kept: 4294967297 is 2^32 + 1
  // and gives 1, and -4294967295 is 1 - 2^32 and gives 1 as well. -2147483648 still fits and does
  // not set it. A float may end in its full stop, but an exponent is not accepted.
  struct Row {
    const char* text;
    bool integer;
    bool isFloat;
    int32_t intValue;
    bool wrapped;
    float floatValue;
  };
  const Row rows[] = {
      {"007", true, false, 7, false, 0.0f},
      {"+12", true, false, 12, false, 0.0f},
      {"-2147483648", true, false, INT32_MIN, false, 0.0f},
      {"2147483648", true, false, INT32_MIN, true, 0.0f},
      {"4294967297", true, false, 1, true, 0.0f},
      {"-4294967295", true, false, 1, true, 0.0f},
      {"1.", false, true, 0, false, 1.0f},
      {"10.25", false, true, 0, false, 10.25f},
      {"-0.5", false, true, 0, false, -0.5f},
      {"1.2.3", false, false, 0, false, 0.0f},
      {"1e3", false, false, 0, false, 0.0f},
      {"5a", false, false, 0, false, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(IsIntegerText(row.text), row.integer);
    EXPECT_EQ(IsFloatText(row.text), row.isFloat);
    int32_t i = 0;
    bool wrapped = false;
    EXPECT_EQ(ReadIntegerText(row.text, i, &wrapped), row.integer);
    // The outputs are compared only where the read succeeds; the values in the other rows are
    // fillers.
    if (row.integer) {
      EXPECT_EQ(i, row.intValue);
      EXPECT_EQ(wrapped, row.wrapped);
    }
    float f = 0.0f;
    EXPECT_EQ(ReadFloatText(row.text, f), row.isFloat);
    if (row.isFloat) {
      EXPECT_EQ(f, row.floatValue);
    }
  }
  // A sign alone is integer text that reads as nothing; a float past the range is
  // infinite, a tiny one 0.
  int32_t i = 0;
  EXPECT_TRUE(IsIntegerText("-"));
  // The text test and the read can disagree, so a caller has to look at the result of the read and
  // not only at IsIntegerText.
  EXPECT_FALSE(ReadIntegerText("-", i));
  float f = 0.0f;
  // Sixty nines are about 10^60, while the largest float is about 3.4 * 10^38. The read still
  // reports success.
  EXPECT_TRUE(ReadFloatText(std::string(60, '9') + ".0", f));
  EXPECT_EQ(f, std::numeric_limits<float>::infinity());
  // This is 10^-81, far below the smallest float above zero, about 1.4 * 10^-45.
  EXPECT_TRUE(ReadFloatText("0." + std::string(80, '0') + "1", f));
  EXPECT_EQ(f, 0.0f);
}

}  // namespace

namespace {

// The file load's steps (without the repeated-name check) on a file of the game
// folder, with the load's include root.
class ExIncludeTest : public testsupport::GameFolderTest {
 protected:
  // The observer goes in after the base set-up, so lines written during that step do not reach
  // debug_, which one test compares as a whole.
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetDebugOutputObserver([this](std::string_view line) { debug_.emplace_back(line); });
  }
  void TearDown() override {
    // The observer holds a pointer to this fixture, so it must be removed before the fixture is
    // destroyed.
    platform::SetDebugOutputObserver(nullptr);
    GameFolderTest::TearDown();
  }

  void Write(const std::string& relative, std::string_view utf8) {
    game_.Write(relative, Sjis(utf8));
  }

  // The root folder is set before the file is opened. Includes are expanded first, so that the
  // numeral check and the defines also cover the tokens of included files, and the parser then
  // takes the finished list. The chain ends at the first step that fails, and the dump shows what
  // the store holds by then.
  Outcome LoadFile(std::string_view path, std::string_view root = {}) {
    CEXStore store;
    std::string log;
    CEXTokenizer tokenizer(&log);
    tokenizer.SetRootFolder(root);
    tokenizer.Open(path);
    std::vector<std::string> includes;
    Outcome out;
    out.ok = tokenizer.ExpandIncludes(includes) && tokenizer.CheckNumerals() &&
             tokenizer.ApplyDefines() && CEXParser(store, &log).Parse(tokenizer.Tokens());
    out.log = Utf8(log);
    out.dump = DumpStore(store);
    return out;
  }

  // Debug lines in the order they came, still in Shift-JIS. A test that runs several loads and
  // compares each one clears it in between.
  std::vector<std::string> debug_;
};

TEST_F(ExIncludeTest, IncludedTokensSpliceInWithTheirOwnLines) {
  Write("main.txtex", "A = 1\n#include \"common.txt\"\nB = N\n");
  // The include of "common.txt" opens this file: the extension given is replaced by .inc, and
  // "sub\deep", which has none, gets it added.
  Write("common.inc", "\n\nC = N\n#include \"sub\\deep\"\n");
  Write("sub/deep.inc", "#define N = 7 D = N");
  CEXTokenizer tokenizer(nullptr);
  tokenizer.Open("main.txtex");
  std::vector<std::string> includes;
  ASSERT_TRUE(tokenizer.ExpandIncludes(includes));
  std::string lines;
  for (const CEXToken& t : tokenizer.Tokens()) lines += std::to_string(t.line) + ":" + t.text + " ";
  EXPECT_EQ(lines,
            "1:A 1:= 1:1 2:#include 2:common.txt 3:C 3:= 3:N 4:#include 4:sub\\deep 1:#define 1:N "
            "1:= 1:7 1:D 1:= 1:N 1:#EOF 5:#EOF 3:B 3:= 3:N 4:#EOF ");
  EXPECT_EQ(includes.size(), 3u);

  const Outcome out = LoadFile("main.txtex");
  EXPECT_TRUE(out.ok) << out.log;
  // N is defined in the innermost file, after C = N in the token list and before B = N, yet both
  // get 7. Defines apply to the whole list, not only to what follows them.
  EXPECT_EQ(out.dump, "1\t1\tA\t1\n2\t1\tC\t7\n3\t1\tD\t7\n4\t1\tB\t7\n");
}

// The preprocessing reports: the load log gets the token's line alone, the debug
// log the message and then that line.
TEST_F(ExIncludeTest, PreprocessingReports) {
  struct Row {
    const char* title;
    std::vector<std::pair<std::string, std::string>> files;  // main.txtex first
    // Messages and token lines alternate in the order they are written; the expected load log is
    // derived from this list.
    std::vector<std::string> debug;                          // each line of the load log
                                                             // follows its message here
  };
  const std::string noString = "#includの次は 必ず文字列を記述してください\n";
  const std::string missing = "#includに指定されたファイルが存在しません\n";
  const std::string recursive = "#includの再帰宣言が検出されました\n";
  // An enclosing #include adds this report after the one from inside, so a nested failure reads
  // from the inner file outwards. A failure directly in main.txtex has no such second report.
  const std::string failed = "#includの反映に失敗しました\n";
  // A second include of one file is reported like a recursion even when the two stand side by
  // side. In the climb row, cutting "..\x" at its first full stop would leave ".inc", a file that
  // row writes, and the include would then be found instead of reported missing.
  const Row rows[] = {
      {"no string after #include",
       {{"main.txtex", "#include x"}},
       {noString, "　【Line：1】【Name：x】【Type：TOKEN_DATANAME】\n"}},
      {"a missing file",
       {{"main.txtex", "A = 1\n#include \"nothere\""}},
       {missing, "　【Line：2】【Name：nothere】【Type：TOKEN_STRING】\n"}},
      {"a file that includes itself",
       {{"main.txtex", "#include \"a\""}, {"a.inc", "X = 1\n#include \"a.txt\""}},
       {recursive, "　【Line：2】【Name：a.txt】【Type：TOKEN_STRING】\n", failed,
        "　【Line：1】【Name：a】【Type：TOKEN_STRING】\n"}},
      {"the same file twice",
       {{"main.txtex", "#include \"c\" #include \"c\""}, {"c.inc", "C = 1"}},
       {recursive, "　【Line：1】【Name：c】【Type：TOKEN_STRING】\n"}},
      // Two spellings of one file are one entry of the list: without that, ".\a"
      // would name a new path at every level and never end.
      {"a file that includes itself through .\\",
       {{"main.txtex", "#include \"a\""}, {"a.inc", "#include \".\\a\""}},
       {recursive, "　【Line：1】【Name：.\\a】【Type：TOKEN_STRING】\n", failed,
        "　【Line：1】【Name：a】【Type：TOKEN_STRING】\n"}},
      // Only the last component loses its extension, so the climb stays a climb,
      // which the resolver refuses.
      {"a climb to the parent folder",
       {{"main.txtex", "#include \"..\\x\""}, {"x.inc", "X = 1"}, {".inc", "X = 1"}},
       {missing, "　【Line：1】【Name：..\\x】【Type：TOKEN_STRING】\n"}},
      {"numerals that are neither integer nor float",
       {{"main.txtex", "A = 5a\nB = 1.2.3"}},
       {"数字トークンを数値に変換できませんでした\n",
        "　【Line：1】【Name：5a】【Type：TOKEN_NUMERAL】\n",
        "数字トークンを数値に変換できませんでした\n",
        "　【Line：2】【Name：1.2.3】【Type：TOKEN_NUMERAL】\n"}},
      {"a #define with a minus sign",
       {{"main.txtex", "#define N = -1"}},
       {"#defineの記述が不正です 必ず 【#define 名前 = 数字】の形にしてください\n",
        "　【Line：1】【Name：#define】【Type：TOKEN_SYSTEM】\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    // Each row gets a new folder, so a file left by one row cannot satisfy an include of the next.
    testsupport::TempFolder folder;
    platform::Paths().Reset();
    platform::Paths().SetBaseFolder(folder.path().string());
    for (const auto& [name, text] : row.files) folder.Write(name, Sjis(text));
    debug_.clear();
    const Outcome out = LoadFile("main.txtex");
    EXPECT_FALSE(out.ok);
    std::string log;
    std::vector<std::string> reports;  // the resolver logs its refusals too
    // Keeps just the lines the row names, with their repeats and order. Other debug lines do not
    // disturb the comparison, while a missing or misplaced report does.
    for (const std::string& line : debug_) {
      const std::string text = Utf8(line);
      if (std::find(row.debug.begin(), row.debug.end(), text) != row.debug.end()) {
        reports.push_back(text);
      }
    }
    for (const std::string& line : row.debug) {
      // Token lines begin with a full-width space and messages do not, so this picks out the part
      // that the load log must hold.
      if (line.starts_with("　")) log += line;
    }
    EXPECT_EQ(out.log, log);
    EXPECT_EQ(reports, row.debug);
  }
}

TEST_F(ExIncludeTest, FolderNamesKeepTheirFullStops) {
  // Cutting at the last full stop of the whole path would leave "dir" and look for dir.inc. The
  // extension is sought only in the last component, "common", which has none.
  Write("main.txtex", "#include \"dir.v2\\common\" A = C");
  Write("dir.v2/common.inc", "#define C = 4");
  const Outcome out = LoadFile("main.txtex");
  EXPECT_TRUE(out.ok) << out.log;
  EXPECT_EQ(out.dump, "1\t1\tA\t4\n");
}

TEST_F(ExIncludeTest, AnIncludeThatLeadsOutsideTheRootIsRefused) {
  Write("sub/main.txtex", "#include \"inside\" #include \"link\"");
  Write("sub/inside.inc", "I = 1");
  Write("outside.inc", "O = 1");
  // By its path link.inc lies inside the sub folder, but its target lies one level above. This
  // form of create_symlink throws if the link cannot be made, so the test does not go on without
  // it.
  std::filesystem::create_symlink(game_.path() / "outside.inc", game_.path() / "sub" / "link.inc");
  const std::string root = (game_.path() / "sub").string();
  const Outcome refused = LoadFile("sub\\main.txtex", root);
  EXPECT_FALSE(refused.ok);
  // "inside" passes and only link is reported, so the root check goes by the link's target and not
  // by its path.
  EXPECT_EQ(refused.log, "　【Line：1】【Name：link】【Type：TOKEN_STRING】\n");
  // The same text with the game folder as the root.
  const Outcome accepted = LoadFile("sub\\main.txtex", game_.path().string());
  EXPECT_TRUE(accepted.ok) << accepted.log;
  // With the wider root the same link loads, so the place of the target decides, not the fact that
  // it is a link.
  EXPECT_EQ(accepted.dump, "1\t1\tI\t1\n2\t1\tO\t1\n");
}

TEST_F(ExIncludeTest, AFileThatCannotBeReadGivesNoTokens) {
  CEXTokenizer tokenizer(nullptr);
  tokenizer.Open("missing.txtex");
  // Not even an end marker is there, so code that drops the last token must not run on this list.
  EXPECT_TRUE(tokenizer.Tokens().empty());
  std::vector<std::string> includes;
  // An empty list has nothing to expand and counts as success, so this result does not tell
  // whether the file was read.
  EXPECT_TRUE(tokenizer.ExpandIncludes(includes));
  EXPECT_TRUE(includes.empty());
}

// Hostile texts end in false with the text's message, or load, never crash, and
// take memory in proportion to their size.
TEST_F(ExIncludeTest, HostileTexts) {
  // At this depth a parser or evaluator that called itself for each parenthesis could run out of
  // stack.
  const std::string deepOpen(100000, '(');
  const std::string deepClose(100000, ')');
  std::string deepTree = "G";
  // The number of stars gives the level, so the text runs "G * n ** n *** n" and so on. The 1000
  // levels take 500500 stars in all.
  for (int depth = 1; depth <= 1000; ++depth) deepTree += " " + std::string(depth, '*') + " n";
  struct Row {
    std::string title;
    std::string sjis;
    bool ok;
    std::string firstLogLine;  // UTF-8, empty when the log is
  };
  // A comment may run to the end of the text, so "A = 1 // no end" loads. With only a comment
  // after the "=", the value is missing and the report names the end marker. The lone lead byte is
  // reported the same way, as if nothing stood there.
  const Row rows[] = {
      {"an unterminated string", "A = \"abc", false,
       "定義の右辺が不正です　【Line：1】【Name：\"abc】【Type：TOKEN_DATANAME】"},
      {"an unterminated comment", "A = 1 // no end", true, ""},
      {"a comment where a value belongs", "A = // none", false,
       "定義の右辺が不正です　【Line：1】【Name：#EOF】【Type：TOKEN_SYSTEM】"},
      {"a lead byte at the end", "A = \x82", false,
       "定義の右辺が不正です　【Line：1】【Name：#EOF】【Type：TOKEN_SYSTEM】"},
      {"10^5 nested parentheses", "A = " + deepOpen + "1" + deepClose, true, ""},
      {"10^5 parentheses that never close", "A = " + deepOpen + "1", false,
       "式の構文が正しくありません　【Line：1】【Name：(】【Type：TOKEN_BLOCK_DEFINE_S】"},
      {"a numeral of 10^4 digits", "A = " + std::string(10000, '7'), true, ""},
      {"a float numeral of 10^4 digits", "A = " + std::string(10000, '7') + ".5", true, ""},
      {"a tree 1000 levels deep", deepTree, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    const Outcome out = LoadText(row.sjis);
    EXPECT_EQ(out.ok, row.ok);
    // For a log without a line feed find gives npos and substr takes it whole, so an empty log
    // compares as an empty string.
    EXPECT_EQ(out.log.substr(0, out.log.find('\n')), row.firstLogLine);
  }
}

TEST_F(ExIncludeTest, NestedFormatsStopAt64Levels) {
  // Builds a format with the given number of further formats inside it and a value to match:
  // table(1) is "T(a(int x)) { { 1; }; }". The outer format counts as a level too, so
  // kMaxTableDepth - 1 nested ones just fit.
  auto table = [](int nested) {
    std::string format = "T(";
    std::string data = "{ ";
    for (int i = 0; i < nested; ++i) {
      format += "a(";
      data += "{ ";
    }
    format += "int x" + std::string(nested + 1, ')');
    data += "1;";
    for (int i = 0; i < nested; ++i) data += " };";
    return format + " " + data + " }";
  };
  const Outcome deepest = LoadText(table(CEXParser::kMaxTableDepth - 1));
  EXPECT_TRUE(deepest.ok) << deepest.log;
  // One more nested format goes past the limit, and the load fails at the innermost parenthesis.
  const Outcome refused = LoadText(table(CEXParser::kMaxTableDepth));
  EXPECT_FALSE(refused.ok);
  std::string expected =
      "フォーマットの宣言が不正です　【Line：1】【Name：(】【Type：TOKEN_BLOCK_DEFINE_S】\n";
  // The failure travels outwards: after the refused format comes one line for each of the
  // kMaxTableDepth - 1 nested formats around it, then the message of the table itself.
  for (int i = 0; i < CEXParser::kMaxTableDepth - 1; ++i) {
    expected += "フォーマット内のフォーマット定義に失敗しました\n";
  }
  expected +=
      "２次元配列定義の解析に失敗しました　【Line：1】【Name：(】【Type：TOKEN_BLOCK_DEFINE_S】\n";
  EXPECT_EQ(refused.log, expected);
}

// The debug log gets every report as data, and a numeral past 32 bits one line.
TEST_F(ExIncludeTest, DebugLogLinesAreData) {
  // The quoted text stands where a column name belongs, so the report repeats it. Its percent
  // signs must come out unchanged; taken as a printf format they would be read as directives. The
  // numeral past 32 bits gives a debug line but is no failure in itself.
  const Outcome out = LoadText("A = 99999999999 T(int \"%s%n%d\")");
  EXPECT_FALSE(out.ok);
  std::vector<std::string> lines;
  for (const std::string& line : debug_) lines.push_back(Utf8(line));
  const std::vector<std::string> expected = {
      "32ビット整数の範囲を超える数字は下位32ビットで扱います　【Line：1】【Name：99999999999】【Ty"
      "pe：TOKEN_"
      "NUMERAL】\n",
      "フォーマット名がありませんでした\n",
      "　【Line：1】【Name：%s%n%d】【Type：TOKEN_STRING】\n",
      "２次元配列定義の解析に失敗しました\n",
      "　【Line：1】【Name：(】【Type：TOKEN_BLOCK_DEFINE_S】\n",
  };
  // Compares everything captured, without a filter, so an extra line fails the test as well as a
  // missing one.
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace ex_text_test
