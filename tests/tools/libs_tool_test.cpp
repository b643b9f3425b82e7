// zorna-tool libs: the shell's library table as the binder holds it, checked against
// the counts the README states and against function numbers scripts rely on.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"

namespace libs_tool_test {
namespace {

// Runs zorna-tool libs with and without a library name and checks the text it prints. Without a
// name the output is one "LIBRARY COUNT" line per library, with a name it is that library's
// functions as "NUMBER NAME" lines. The counts are held against README.md, read from the source
// tree when the test runs, so a change to the library table must go together with a change to that
// text. Lines splits the output for all the tests, and NumberBefore picks counts out of the
// README's prose.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A closing newline adds no empty entry: "a\nb\n" gives two lines and an empty text gives none,
  // so the size can be used as a count.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The number just before `at` in `text`; empty when none.
std::string NumberBefore(const std::string& text, size_t at) {
  // Walks back over the digits that end at `at`: with `at` on the space after 304 in "all 304
  // functions", the result is "304". The cast matters because isdigit is undefined for negative
  // char values, which UTF-8 text can hold.
  size_t start = at;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
  return text.substr(start, at - start);
}

// A README that cannot be opened gives an empty text, which then fails the assertion on the total.
std::string ReadReadme() {
  std::ifstream in(std::string(ZORNA_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LibsToolTest, EveryLibraryWithTheCountTheReadmeStates) {
  const tooltest::Outcome o = tooltest::RunTool(tools::Libs, {"libs"});
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(o.err, "");
  std::map<std::string, std::string> counts;
  const std::vector<std::string> lines = Lines(o.out);
  for (const std::string& line : lines) {
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    counts[line.substr(0, space)] = line.substr(space + 1);
  }
  // The map folds a repeated name into one entry, so it would be smaller than the list of lines.
  EXPECT_EQ(counts.size(), lines.size()) << "a library twice";
  // ORDER: the binder's; its first and last names.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "MainSystem 0");
  EXPECT_EQ(lines.back(), "Clipboard 2");

  const std::string readme = ReadReadme();
  const size_t total = readme.find(" built-in script libraries");
  ASSERT_NE(total, std::string::npos);
  EXPECT_EQ(NumberBefore(readme, total), std::to_string(lines.size()));
  // ("GUIEngine", all 304 functions) and the like.
  std::map<std::string, std::string> readmeCounts;
  for (size_t at = readme.find(" functions)"); at != std::string::npos;
       at = readme.find(" functions)", at + 1)) {
    // When there is no opening, open + 2 wraps round to 1, which is still a valid place to search
    // from; the test below then drops the match.
    const size_t open = readme.rfind("(\"", at);
    const size_t close = readme.find('"', open + 2);
    const std::string count = NumberBefore(readme, at);
    if (open == std::string::npos || count.empty() || close > at) continue;
    // For ("GUIEngine", all 304 functions) this is ", all ". Other text in between means that the
    // nearest quoted name does not belong to the number. The length cannot wrap below zero, since
    // the quote lies before `at` and outside the digits.
    const std::string between = readme.substr(close + 1, at - count.size() - close - 1);
    if (between != ", " && between != ", all ") continue;
    readmeCounts[readme.substr(open + 2, close - open - 2)] = count;
  }
  // Without this a reworded README could leave the map empty, and the loop below would pass
  // without comparing anything.
  for (const char* engine : {"GUIEngine", "PartsEngine", "FennoSpriteEngine", "PirraSoundEngine"})
    EXPECT_TRUE(readmeCounts.count(engine)) << engine << " has no count in the README";
  // A name that only the README has gets an empty count from operator[] and so fails the
  // comparison.
  for (const auto& [library, count] : readmeCounts) EXPECT_EQ(counts[library], count) << library;
}

// Numbers scripts are bound to: each library's list in dispatcher order.
TEST(LibsToolTest, OneLibraryListsItsFunctionsByNumber) {
  struct Case {
    const char* library;
    size_t count;
    const char* line;  // one line the list must hold; nullptr: none
  } const cases[] = {
      {"FennoSpriteEngine", 88, "30 SP_GetPosY"},
      {"MainEXFile", 45, "40 RA2String"},
      {"DunloModelEngine", 2, "0 Update"},
      {"Clipboard", 2, "1 GetText"},
      {"MainSystem", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    const tooltest::Outcome o = tooltest::RunTool(tools::Libs, {"libs", c.library});
    ASSERT_EQ(o.rc, 0) << o.err;
    const std::vector<std::string> lines = Lines(o.out);
    ASSERT_EQ(lines.size(), c.count);
    // Numbers start at 0 and have no gaps. MainSystem has no functions: its output is empty, yet
    // the exit code is still 0.
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].substr(0, lines[i].find(' ')), std::to_string(i));
    }
    if (c.line != nullptr) {
      // The newlines on both sides make this a match of a whole line; a bare "0 Update" would also
      // be found inside a line such as "10 UpdateAll".
      EXPECT_NE(("\n" + o.out).find(std::string("\n") + c.line + "\n"), std::string::npos);
    }
  }
}

TEST(LibsToolTest, RefusalsAreOneLine) {
  struct Case {
    std::vector<std::string> args;
    int rc;
    // nullptr leaves the wording open; the exit code, the empty stdout and the single line are
    // still checked.
    const char* err;
  } const cases[] = {
      {{"libs", "Nowhere"}, 1, "zorna-tool libs: no built-in library 'Nowhere'\n"},
      // The binder compares names in their case.
      {{"libs", "math"}, 1, "zorna-tool libs: no built-in library 'math'\n"},
      {{"libs", "Math", "Clipboard"}, 2, "usage: zorna-tool libs [NAME]\n"},
      {{"libs", "--all"}, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const tooltest::Outcome o = tooltest::RunTool(tools::Libs, c.args);
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Lines(o.err).size(), 1u) << o.err;
    if (c.err != nullptr) {
      EXPECT_EQ(o.err, c.err);
    }
  }
}

}  // namespace
}  // namespace libs_tool_test
