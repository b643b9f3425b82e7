// The log windows' text rules: appending, the saved bytes, the 80 % selection of a
// cell, the copied text and the page's rows with the selection shown.
#include "debugger/log_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sjis.h"
#include "tests/support/test_support.h"

namespace {

using debugger::LogSelection;
using debugger::LogView;
using testsupport::Bytes;
using Lines = std::vector<std::string>;

TEST(LogText, AppendSplitsAtOneByteLineFeedsAndAnswersTheLongestLine) {
  const struct {
    Lines start;
    std::vector<std::string> texts;
    Lines lines;
    size_t longest;  // of the last text
  } cases[] = {
      {{""}, {"x"}, {"x"}, 1},  // a fresh script log
      {{}, {"x"}, {"x"}, 1},    // a tab without lines
      {{}, {"a", "b\nc"}, {"ab", "c"}, 2},
      {{""}, {"a\n"}, {"a", ""}, 1},  // a trailing line feed leaves an empty last line
      {{"abc"}, {"\ndef"}, {"abc", "def"}, 3},
      {{""}, {Bytes({0x81, 0x0A}) + "\n"}, {Bytes({0x81, 0x0A}), ""}, 2},
      {{""}, {"a" + Bytes({0x82})}, {"a" + Bytes({0x82})}, 2},  // a lead byte at the end
      {{""}, {std::string(70000, 'a') + "\nb"}, {std::string(70000, 'a'), "b"}, 70000},
      {{"keep"}, {""}, {"keep"}, 4},
  };
  for (const auto& c : cases) {
    debugger::LogLines lines = c.start;
    size_t longest = 0;
    for (const std::string& text : c.texts) longest = debugger::AppendLogText(lines, text);
    EXPECT_EQ(lines, c.lines) << c.texts.back().substr(0, 8);
    EXPECT_EQ(longest, c.longest) << c.texts.back().substr(0, 8);
  }
}

// The plain model of a log: whole strings, each add appended where it goes.
size_t ModelAppend(Lines& lines, std::string_view text) {
  if (lines.empty()) lines.emplace_back();
  size_t longest = 0;
  for (size_t start = 0;;) {
    size_t end = start;
    while (end < text.size() && text[end] != '\n') end += platform::sjis::CharLength(text, end);
    lines.back().append(text.substr(start, end - start));
    longest = std::max(longest, lines.back().size());
    if (end >= text.size()) return longest;
    lines.emplace_back();
    start = end + 1;
  }
}

// Lines kept in pieces against whole strings, over adds of every size around a
// piece's bound (and far past it), with line feeds and two-byte characters whose
// second byte is a line feed: the same longest answers and last line after every add,
// the same lines, sizes and file image after all of them, and a line once made stays
// where it is.
TEST(LogText, LinesKeptInPiecesMatchWholeLines) {
  constexpr size_t k = debugger::kLogPieceBytes;
  std::mt19937 random(20261217);
  const size_t sizes[] = {0, 1, 2, 3, k - 1, k, k + 1, 2 * k, 3 * k + 7};
  for (int round = 0; round < 24; ++round) {
    debugger::LogLines lines;
    Lines model;
    const debugger::LogLine* first = nullptr;
    const unsigned most = round % 3 == 0 ? 64 : 3;  // line feeds and lead bytes an add
    for (int add = 0; add < 24; ++add) {
      size_t size = sizes[random() % std::size(sizes)];
      if (random() % 4 == 0) size = random() % (4 * k);
      std::string text(size, 'a');
      for (unsigned n = size == 0 ? 0 : random() % (most + 1); n > 0; --n) {
        // A lead byte: the byte after it is never a line feed.
        text[random() % size] = random() % 2 == 0 ? '\n' : '\x81';
      }
      ASSERT_EQ(lines.Append(text), ModelAppend(model, text)) << "round " << round;
      ASSERT_EQ(lines.size(), model.size()) << "round " << round << ", add " << add;
      ASSERT_TRUE(lines.back() == model.back()) << "round " << round << ", add " << add;
      if (first == nullptr) first = &lines[0];
      EXPECT_EQ(&lines[0], first);
    }
    ASSERT_EQ(lines, model) << "round " << round;
    for (size_t i = 0; i < model.size(); ++i) {
      EXPECT_EQ(lines[i].size(), model[i].size());
      EXPECT_EQ(lines[i].Text(), model[i]);
    }
    EXPECT_EQ(debugger::LogFileImage(lines), debugger::LogFileImage(debugger::LogLines(model)));
  }
}

TEST(LogText, FileImageEndsEveryLineWithCrLf) {
  const struct {
    Lines lines;
    std::string bytes;
  } cases[] = {
      {{"a", ""}, "a\r\n\r\n"},
      {{"a\r", "b"}, "a\r\r\nb\r\n"},  // CR LF in the text saves as CR CR LF
      {{}, ""},                        // an empty tab
      {{""}, "\r\n"},                  // an empty script log
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> image = debugger::LogFileImage(c.lines);
    EXPECT_EQ(std::string(image.begin(), image.end()), c.bytes);
  }
}

class LogSaveTest : public testsupport::GameFolderTest {};

// The chunked save against the whole image, at every size where a chunk fills:
// a CR LF split over two chunks, lines longer than a chunk, a longer old file.
TEST_F(LogSaveTest, SavedBytesAreTheFileImageAcrossChunkEdges) {
  constexpr size_t k = debugger::kLogSaveChunk;
  game_.Write("log.txt", std::string(4 * k, 'o'));
  const auto filled = [](size_t total, size_t lineSize) {
    Lines lines;
    size_t size = 0;
    for (char c = 'a'; size + lineSize + 4 <= total; c = c == 'z' ? 'a' : c + 1) {
      lines.emplace_back(lineSize, c);
      size += lineSize + 2;
    }
    lines.emplace_back(total - size - 2, '#');  // the loop leaves at least 2 bytes
    return lines;
  };
  const Lines cases[] = {
      filled(k - 1, 77),
      filled(k, 78),
      filled(k + 1, 79),
      filled(k + 2, 99),
      filled(3 * k + 5, 4000),
      {std::string(k - 1, 'x'), ""},
      {std::string(k, 'x')},
      {"a", std::string(2 * k + k / 2, 'y'), "b"},
      {},
  };
  for (const Lines& lines : cases) {
    ASSERT_TRUE(debugger::SaveLogFile(lines, "log.txt"));
    const std::vector<uint8_t> image = debugger::LogFileImage(lines);
    const std::string saved = game_.Read("log.txt");
    EXPECT_EQ(saved.size(), image.size());
    EXPECT_TRUE(saved == std::string(image.begin(), image.end())) << lines.size() << " lines";
  }
  // Lines made of many adds, in pieces, save as their texts do.
  debugger::LogLines pieces;
  for (size_t size : {size_t{1}, debugger::kLogPieceBytes, k - 3, size_t{5}, 2 * k + 1}) {
    pieces.Append(std::string(size, 'p'));
    pieces.Append("\n" + std::string(size / 2, 'q'));
  }
  ASSERT_TRUE(debugger::SaveLogFile(pieces, "log.txt"));
  const std::vector<uint8_t> image = debugger::LogFileImage(debugger::LogLines(pieces.Texts()));
  EXPECT_TRUE(game_.Read("log.txt") == std::string(image.begin(), image.end()));
  EXPECT_FALSE(debugger::SaveLogFile({"a"}, "..\\..\\escape.txt"));
}

// A one-byte cell at x 10..17, y 20..34 (font size 14, so 7 wide; 80 % is x 15).
TEST(LogText, CellCountsWhenTheEarlierEndIsAtOrBeforeEightyPercent) {
  const struct {
    LogSelection s;
    bool selected;
  } cases[] = {
      {{15, 25, 40, 25}, true},   // start at 80 %
      {{16, 25, 40, 25}, false},  // start past it
      {{15, 25, 16, 25}, false},  // ends before the right edge
      {{40, 25, 15, 25}, true},   // dragged leftwards: the current point is the earlier end
      {{40, 25, 16, 25}, false}, {{25, 25, 25, 25}, false},  // anchor equal to the point
      {{0, 0, 0, 50}, true},                               // rows between the two ends count whole
      {{0, 50, 0, 0}, true},     {{15, 25, 0, 50}, true},  // anchor on the row, point below
      {{16, 25, 0, 50}, false},  {{30, 25, 0, 0}, true},   // anchor past the cell, point above
      {{0, 0, 17, 25}, true},                              // anchor above, point at the right edge
      {{0, 0, 16, 25}, false},   {{0, 50, 15, 25}, true},  // anchor below, point at 80 %
      {{0, 0, 0, 19}, false},                              // both above
      {{0, 35, 40, 40}, false},                            // both below
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debugger::IsCellSelected(10, 7, 20, 14, c.s), c.selected)
        << c.s.ax << "," << c.s.ay << " " << c.s.cx << "," << c.s.cy;
  }
}

TEST(LogText, SelectionsOutsideTheTextAreClamped) {
  const LogSelection s = debugger::ClampSelection(-5, INT64_MIN, INT64_MAX, 3);
  EXPECT_EQ(s.ax, 0);
  EXPECT_EQ(s.ay, 0);
  EXPECT_GT(s.cx, 1000000);
  EXPECT_EQ(s.cy, 3);
  // Far past every line: the shown rows to their ends, nothing crashes.
  const Lines lines = {"ab", "cd"};
  EXPECT_EQ(debugger::CopyLogText(lines, {0, 10, 14, 1}, s), "ab\r\n");
}

TEST(LogText, CopyTakesTheSelectedCellsOfTheRowsShown) {
  // Rows are 15 px apart, one-byte cells 7 px wide.
  const std::string kanji = Bytes({0x8A, 0xBF});
  const Lines lines = {"abc", "d" + kanji + "e", "f\nx", "g", "h"};
  const struct {
    LogView view;
    LogSelection s;
    std::string text;
  } cases[] = {
      {{0, 10, 14, 1}, {0, 5, 14, 5}, "ab"},
      {{0, 10, 14, 1}, {8, 5, 16, 20}, "bc\r\nd"},      // the line end counts as CR LF
      {{0, 10, 14, 1}, {7, 20, 21, 20}, kanji},         // a two-byte cell is 14 wide
      {{0, 10, 14, 1}, {19, 20, 21, 20}, ""},           // nothing: the whole log
      {{0, 10, 14, 1}, {0, 35, 14, 35}, "f\r\n"},       // an LF in a line gets its CR
      {{3, 1, 14, 1}, {0, 0, 100, 20}, "g\r\nh\r\n"},   // scrolled: from the top row shown
      {{0, 2, 14, 1}, {0, 40, 100, 60}, "f\r\nx\r\n"},  // the partly shown row is copied
  };
  const std::string whole = "abc\r\nd" + kanji + "e\r\nf\nx\r\ng\r\nh\r\n";
  for (const auto& c : cases) {
    const std::string expected = c.text.empty() ? whole : c.text;
    EXPECT_EQ(debugger::CopyLogText(lines, c.view, c.s), expected)
        << c.s.ax << "," << c.s.ay << " " << c.s.cx << "," << c.s.cy;
  }
  EXPECT_EQ(debugger::CopyLogText(lines, {0, 10, 14, 1}, {}), whole);
}

TEST(LogText, RowsShowTheSelectionAsRunsAndControlBytesAsBlanks) {
  const LogView view{0, 10, 14, 1};
  EXPECT_EQ(debugger::LogRow("a\tb", 0, view, nullptr), "a b");
  const LogSelection s{7, 5, 100, 5};  // "b", "c" and the line end
  const nlohmann::json row = debugger::LogRow("abc", 0, view, &s);
  EXPECT_EQ(row["text"], "abc ");
  EXPECT_EQ(row["runs"], nlohmann::json::parse(R"([{"n":1},{"n":3,"bg":"#ffc8c8"}])"));
  // A two-byte character is one character of the page's text.
  const LogSelection all{0, 0, 0, 100};
  const nlohmann::json wide = debugger::LogRow(Bytes({0x8A, 0xBF}) + "x", 0, view, &all);
  EXPECT_EQ(wide["runs"], nlohmann::json::parse(R"([{"n":3,"bg":"#ffc8c8"}])"));
}

}  // namespace
