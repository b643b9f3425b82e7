// What the debugger pages show, computed where the runtime holds the text: the
// cells of a line (two for a full-width character, tab stops every 4), its colour
// runs, and the clamps of splits, borders, scrolling and tabs that the page kit
// keeps as well.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace debugger {

inline constexpr int32_t kTabStop = 4;
// A left/right split keeps this much of each side, in pixels, beside its 2-pixel bar.
inline constexpr int32_t kSplitMinLeft = 4;
inline constexpr int32_t kSplitMinRight = 6;
inline constexpr int32_t kSplitBar = 2;
// A tab strip: its height and each tab's margin around its name.
inline constexpr int32_t kTabStripHeight = 23;
inline constexpr int32_t kTabInnerMargin = 2;
// Lines are the font size plus this gap high; a half-width cell is half the size wide.
inline constexpr int32_t kLineGap = 1;

using Rgb = uint32_t;  // 0xRRGGBB

// Cells of one character of a page's text: text that came from Shift-JIS is one
// cell for ASCII and half-width katakana and two for every other character.
int32_t CellWidth(char32_t c);

// One token of a Shift-JIS line: a run of letters, underscores and two-byte
// characters, or any other single byte.
struct TextToken {
  size_t begin = 0;
  size_t size = 0;
  bool word = false;
};
std::vector<TextToken> SplitTokens(std::string_view sjis);

// Half-width columns of a Shift-JIS line, tabs taken to the next stop.
int32_t LineColumns(std::string_view sjis);

// A row object of a pane: its UTF-8 text and "runs", each
// {"n": characters, "fg": "#rrggbb"} in order, one per token unless neighbours share
// a colour. `colour` answers a token's colour from its Shift-JIS bytes.
nlohmann::json ColouredRow(std::string_view sjis,
                           const std::function<Rgb(std::string_view token)>& colour);
std::string ColourText(Rgb rgb);

// The left width of a left/right split whose bar is dragged to x.
int32_t ClampSplitLeft(int32_t x, int32_t clientWidth);
// A grid border dragged to `position`: at most `high`, then at least `low` (the lower
// limit wins when they cross, as when the grid is smaller than its minimum cells).
int32_t ClampBorder(int64_t position, int32_t low, int32_t high);
// The first row shown after scrolling to `position` in `count` rows with `page` in
// sight: at or past the last row keeps one back, and the page never runs past the end.
int32_t ClampScroll(int64_t position, int32_t count, int32_t page);
// The first row to show so that `line` is in sight: unchanged when it is, else the
// line lands mid-page.
int32_t ScrollToShow(int32_t line, int32_t first, int32_t page);

// The tab under (x, y) of a strip whose tabs have these text widths; -1 for none.
int32_t TabAt(const std::vector<int32_t>& textWidths, int32_t x, int32_t y);
// The selected tab once `count` tabs exist: a lone tab is selected.
int32_t SelectedTab(int32_t selected, int32_t count);

// Cells of a dragged selection, from grid pixels, corners in any order.
struct CellRange {
  int32_t row = 0, col = 0, lastRow = 0, lastCol = 0;
};
CellRange SelectionCells(int32_t x, int32_t y, int32_t x2, int32_t y2, int32_t fontSize);

// Bytes per row of a 24-bit surface: rows start on 16-byte boundaries.
int32_t SurfacePitch24(int32_t width);

}  // namespace debugger
