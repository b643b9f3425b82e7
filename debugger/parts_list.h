// The parts inspector's list: one text row per part of the parts engine in up to 21
// columns the user picks (kept in the settings), sorted by a clicked caption, and
// the parts per content kind for the status bar. Texts are Shift-JIS; each column's
// captions are exactly as many bytes wide as its row text, so they line up in a
// fixed-pitch font. Reads the engine and changes nothing in it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace partsengine {
class CPartsEngine;
}

namespace dpparts {

inline constexpr int32_t kColumnCount = 21;
inline constexpr int32_t kCaptionCount = 29;
// One flag per column, in column order: shown or not.
using ViewItemFlags = std::array<bool, kColumnCount>;

struct ListColumn {
  int32_t checkId;          // the column dialog's check box
  const char* checkText;    // its caption, Shift-JIS
  const char* settingName;  // "CListWindowShows..."
  bool shownByDefault;
  int32_t firstCaption;  // its captions are consecutive
  int32_t captionCount;
};
const std::array<ListColumn, kColumnCount>& ListColumns();
// Shift-JIS; empty outside 0..28.
std::string_view CaptionText(int32_t caption);
// The column a caption belongs to; -1 outside 0..28.
int32_t CaptionColumn(int32_t caption);
ViewItemFlags DefaultViewItemFlags();

// A number stored under the inspector's settings key; `fallback` when missing or not
// a number.
int32_t ReadPartsSetting(std::string_view name, int32_t fallback);

// A missing value keeps its column's default; any value but 1 hides the column.
ViewItemFlags LoadViewItemFlags();
void SaveViewItemFlags(const ViewItemFlags& flags);

struct PartsListRow {
  int32_t number = 0;
  int32_t kind = 0;  // of the input-state-1 content; 0 without one
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;
  int32_t alpha = 0;
  int32_t z = 0;
  int32_t addR = 0, addG = 0, addB = 0;
  int32_t mulR = 0, mulG = 0, mulB = 0;
  int32_t shown = 0;
  int32_t drawFilter = 0;
  bool passCursor = false;
  bool clickable = false;
  int32_t originMode = 0;
  int32_t group = 0;
  bool groupDecidesOnCursor = false;  // both false when the group has no entry
  bool groupDecidesOnClick = false;
  int32_t onCursorLink = 0;
  bool messageWindowLink = false;
  int32_t onCursorSound = 0;
  int32_t clickSound = 0;
  int32_t alphaClipper = 0;
  bool pixelDecide = false;
  float magX = 0, magY = 0;
  float rotX = 0, rotY = 0, rotZ = 0;
};

// Parts per content kind as of the last rebuild, counted before the filter.
struct KindCounts {
  std::map<int32_t, int32_t> shown;
  std::map<int32_t, int32_t> hidden;
};

// The rows of the parts named, in their order; a number without part (deleted
// since it was listed) gives no row and no count. Hidden parts count, and get a
// row unless `hideInvisible`.
void CollectPartsRows(partsengine::CPartsEngine& engine, const std::vector<int32_t>& numbers,
                      bool hideInvisible, std::vector<PartsListRow>& rows, KindCounts& counts);

// The row's text in the shown columns, then "1" for a shown part or "0".
std::string FormatPartsRow(const PartsListRow& row, const ViewItemFlags& flags);
// Bytes of the captions of the shown columns.
int32_t RowWidthInChars(const ViewItemFlags& flags);

// A sort key is the bit (1 << caption) of its caption; the top bit descends.
inline constexpr uint32_t kListSortDescending = 0x80000000u;
inline constexpr uint32_t kListSortByNumber = 1;
// A click on `caption`: the sorting caption again flips the direction, another
// starts ascending by it.
uint32_t NextSortKey(uint32_t key, int32_t caption);
// Ascending by the key's value, ties by part number; descending reverses both.
// The captions from 11 on have no order: ascending keeps the rows as they stand,
// descending gives descending part numbers (not a flip at every call).
void SortPartsRows(std::vector<PartsListRow>& rows, uint32_t key);

// "CG:%d/%d(%d) ..." over kinds 1 to 10 and their total.
std::string BuildPartsSummary(const KindCounts& counts);

// The check-box dialog's answer: one '1' or '0' per column.
std::string FlagsText(const ViewItemFlags& flags);
// False (flags untouched) unless exactly 21 of '1' and '0'.
bool ParseFlagsText(std::string_view text, ViewItemFlags& flags);

// The list as the page shows it: rebuilt from the engine on the first tick and
// every 31st after it, re-sorted on every tick.
class CDPPartsList {
 public:
  static constexpr int32_t kRefreshPeriod = 30;

  // Null engine: no rows.
  void Tick(partsengine::CPartsEngine* engine);
  // The next tick rebuilds.
  void RequestRefresh() { tickCounter_ = kRefreshPeriod + 1; }

  // Re-sorts at once: a new order shows without waiting for the engine.
  void ClickCaption(int32_t caption) {
    sortKey_ = NextSortKey(sortKey_, caption);
    SortPartsRows(rows_, sortKey_);
  }
  uint32_t SortKey() const { return sortKey_; }

  const ViewItemFlags& Flags() const { return flags_; }
  void SetFlags(const ViewItemFlags& flags) { flags_ = flags; }
  bool HideInvisible() const { return hideInvisible_; }
  void SetHideInvisible(bool on) { hideInvisible_ = on; }

  const std::vector<PartsListRow>& Rows() const { return rows_; }
  // Every part listed at the last refresh, the filtered ones too.
  int32_t PartCount() const { return static_cast<int32_t>(numbers_.size()); }
  const KindCounts& Counts() const { return counts_; }
  // Every part number as of the last refresh, ascending.
  const std::vector<int32_t>& Numbers() const { return numbers_; }
  // True after a tick that read the engine.
  bool Refreshed() const { return refreshed_; }
  // Texts of `count` rows from `first`, fewer where the rows end.
  std::vector<std::string> RowTexts(int32_t first, int32_t count) const;

  // The part of the row at `index`, 0 outside the rows; it stays selected while
  // the rows move.
  int32_t SelectRow(int32_t index);
  int32_t SelectedPart() const { return selectedPart_; }
  // Its row now; -1 when it has none.
  int32_t SelectedRow() const;

 private:
  ViewItemFlags flags_ = DefaultViewItemFlags();
  uint32_t sortKey_ = kListSortByNumber;
  bool hideInvisible_ = false;
  int32_t tickCounter_ = 10000;
  std::vector<int32_t> numbers_;
  std::vector<PartsListRow> rows_;
  KindCounts counts_;
  int32_t selectedPart_ = 0;
  bool refreshed_ = false;
};

}  // namespace dpparts
