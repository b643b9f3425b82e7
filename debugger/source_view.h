// The source view's drawing rules and its balloons: keyword and comment colours,
// the line marks, the token under the mouse and the text that explains it with
// the live value read from the VM's pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/debug_info_reader.h"
#include "debugger/kit_layout.h"
#include "vm/interfaces/vm_data_interfaces.h"
#include "vm/program/debug_info.h"

namespace dpanalysis {

inline constexpr debugger::Rgb kKeywordColour = 0x0000FF;
inline constexpr debugger::Rgb kCommentColour = 0x008000;
inline constexpr debugger::Rgb kCurrentLineBack = 0x8080FF;
inline constexpr debugger::Rgb kListLineBack = 0xC0C0FF;
inline constexpr debugger::Rgb kBreakpointBack = 0x800000;
inline constexpr debugger::Rgb kMarkText = 0xFFFFFF;

// Exact and case-sensitive.
bool IsSourceKeyword(std::string_view word);

struct CommentRange {
  uint32_t begin = 0;  // inclusive
  uint32_t end = 0;    // exclusive
};
// Over the line-split text (NUL ends a line); an unterminated comment ends the scan.
std::vector<CommentRange> FindCommentRanges(std::string_view split);
bool InComment(const std::vector<CommentRange>& ranges, uint32_t position);

// A stretch of characters (a two-byte character counts one) of one colour; colour
// -1 keeps the row's text colour.
struct ColourRun {
  int32_t count = 0;
  int64_t colour = -1;
};
// The runs of a line starting at byte `start` of the split text; neighbouring runs
// of one colour are joined.
std::vector<ColourRun> ColourLine(std::string_view line, uint32_t start,
                                  const std::vector<CommentRange>& comments);

enum class LineMark { kNone, kCurrent, kList, kBreakpoint };
struct MarkInputs {
  int32_t shownFile = -1, currentFile = -1, currentLine = -1, listFile = -1, listLine = -1;
};
// The current line wins over the list line, the list line over a breakpoint.
LineMark MarkOf(const MarkInputs& in, int32_t row, bool breakpoint);

// ---- Tokens under the mouse ----

// Index of the first token (in list order) whose cell span holds (row, column);
// -1 when none. A plain scan; CTokenIndex answers the same through a line index.
int32_t ScanTokenAt(const std::vector<VariableToken>& tokens, int32_t row, int32_t column);

class CTokenIndex {
 public:
  void Build(const std::vector<VariableToken>& tokens);
  int32_t Find(int32_t row, int32_t column) const;

 private:
  const std::vector<VariableToken>* tokens_ = nullptr;
  std::vector<uint32_t> order_;  // token indices by line, list order within a line
  std::vector<int32_t> lines_;   // the line of each order_ entry
};

// ---- Balloons ----

// The VM faces a balloon reads; any may be null.
struct BalloonFaces {
  IVMGlobal* globals = nullptr;
  IVMDebugPage3* pages = nullptr;
  IVMDebugTvbFile* symbols = nullptr;
};

std::string TokenTypeName(const VariableToken& token);
std::string MemberTypeName(int32_t type);
// Prefix, type, name and live value; "?" for an unknown kind.
std::string BalloonText(const VariableToken& token, const BalloonFaces& faces);
// Background colour index of a token kind: kind + 1, 0 for an unknown kind.
int32_t BalloonColour(int32_t kind);
inline constexpr debugger::Rgb kBalloonColours[5] = {0xFFFFE0, 0xFFE0FF, 0xFFE0E0, 0xE0FFFF,
                                                     0xE0FFE0};

// Lines at "\n"; no empty last line after a closing "\n".
std::vector<std::string> SplitBalloonLines(std::string_view text);
struct BalloonBox {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
inline constexpr int32_t kBalloonOffsetY = 20;
inline constexpr int32_t kBalloonFontHeight = 12;
inline constexpr int32_t kBalloonMargin = 2;
// Placed below the pointer, moved inside the client area (x and y never below 0).
BalloonBox PlaceBalloon(const std::vector<std::string>& lines, int32_t pointerX, int32_t pointerY,
                        int32_t clientWidth, int32_t clientHeight);

}  // namespace dpanalysis
