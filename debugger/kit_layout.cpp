#include "debugger/kit_layout.h"

#include <algorithm>
#include <cstdio>

#include "platform/text.h"

namespace debugger {

namespace {

bool IsLeadByte(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
}

bool IsWordByte(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
}

// Bytes of the character at `i`: two for a lead byte with its trail byte.
size_t CharSize(std::string_view sjis, size_t i) {
  return IsLeadByte(static_cast<uint8_t>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
}

int32_t CodePoints(std::string_view utf8) {
  int32_t n = 0;
  for (char c : utf8)
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

int32_t CellWidth(char32_t c) {
  if (c < 0x80) return 1;
  if (c >= 0xFF61 && c <= 0xFF9F) return 1;  // half-width katakana
  return 2;
}

std::vector<TextToken> SplitTokens(std::string_view sjis) {
  std::vector<TextToken> tokens;
  size_t i = 0;
  while (i < sjis.size()) {
    TextToken token{i, 0, false};
    while (i < sjis.size()) {
      const size_t size = CharSize(sjis, i);
      if (size == 1 && !IsWordByte(static_cast<uint8_t>(sjis[i]))) break;
      token.word = true;
      i += size;
    }
    if (!token.word) ++i;
    token.size = i - token.begin;
    tokens.push_back(token);
  }
  return tokens;
}

int32_t LineColumns(std::string_view sjis) {
  int32_t column = 0;
  for (size_t i = 0; i < sjis.size();) {
    const size_t size = CharSize(sjis, i);
    if (size == 1 && sjis[i] == '\t')
      column = (column / kTabStop + 1) * kTabStop;
    else
      column += static_cast<int32_t>(size);
    i += size;
  }
  return column;
}

std::string ColourText(Rgb rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xFFFFFF));
  return text;
}

nlohmann::json ColouredRow(std::string_view sjis,
                           const std::function<Rgb(std::string_view token)>& colour) {
  std::string text;
  nlohmann::json runs = nlohmann::json::array();
  Rgb last = 0;
  for (const TextToken& token : SplitTokens(sjis)) {
    const std::string_view bytes = sjis.substr(token.begin, token.size);
    const std::string utf8 = platform::SjisToUtf8Lossy(bytes);
    const Rgb rgb = colour(bytes) & 0xFFFFFF;
    const int32_t n = CodePoints(utf8);
    if (!runs.empty() && rgb == last) {
      runs.back()["n"] = runs.back()["n"].get<int32_t>() + n;
    } else {
      runs.push_back({{"n", n}, {"fg", ColourText(rgb)}});
      last = rgb;
    }
    text += utf8;
  }
  return {{"text", std::move(text)}, {"runs", std::move(runs)}};
}

int32_t ClampSplitLeft(int32_t x, int32_t clientWidth) {
  // The left side's minimum first: a window narrower than both keeps the left one.
  x = std::max(x, kSplitMinLeft);
  return std::max(std::min(x, clientWidth - kSplitMinRight), kSplitMinLeft);
}

int32_t ClampBorder(int64_t position, int32_t low, int32_t high) {
  return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(position, high), low));
}

int32_t ClampScroll(int64_t position, int32_t count, int32_t page) {
  const int64_t max = int64_t{count} - 1;
  if (position >= max) position = max - 1;
  position = std::min<int64_t>(position, int64_t{count} - std::max(page, 1));
  return static_cast<int32_t>(std::max<int64_t>(position, 0));
}

int32_t ScrollToShow(int32_t line, int32_t first, int32_t page) {
  if (line >= first && line < int64_t{first} + page) return first;
  return std::max(0, line - page / 2);
}

int32_t TabAt(const std::vector<int32_t>& textWidths, int32_t x, int32_t y) {
  if (y < 0 || y >= kTabStripHeight || x < 0) return -1;
  int64_t left = 2;
  for (size_t i = 0; i < textWidths.size(); ++i) {
    const int64_t width = int64_t{textWidths[i]} + 2 * kTabInnerMargin;
    if (x >= left && x < left + width) return static_cast<int32_t>(i);
    left += width;
  }
  return -1;
}

int32_t SelectedTab(int32_t selected, int32_t count) {
  if (count == 1) return 0;
  return selected >= 0 && selected < count ? selected : -1;
}

CellRange SelectionCells(int32_t x, int32_t y, int32_t x2, int32_t y2, int32_t fontSize) {
  const int32_t cellWidth = std::max(fontSize / 2, 1);
  const int32_t cellHeight = std::max(fontSize + kLineGap, 1);
  auto floorDiv = [](int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  CellRange range{floorDiv(std::min(y, y2), cellHeight), floorDiv(std::min(x, x2), cellWidth),
                  floorDiv(std::max(y, y2), cellHeight), floorDiv(std::max(x, x2), cellWidth)};
  range.row = std::max(range.row, 0);
  range.col = std::max(range.col, 0);
  return range;
}

int32_t SurfacePitch24(int32_t width) {
  return (width * 3 + 15) & ~15;
}

}  // namespace debugger
