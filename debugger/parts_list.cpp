/*
 * Turns the parts of an engine into the rows, caption texts and counts of a sortable list. One
 * table ties each column to its setting name, its default visibility and its run of captions, and
 * formatting, widths, settings and the flags text follow its order. On a refresh, Tick gathers the
 * part numbers, copies the parts' values into rows and counts them by kind; on the ticks between,
 * it only sorts the rows it holds. The sort key is one bit per caption plus a descending flag.
 * Selection is held as a part number, so it outlasts sorting and refreshing.
 */
#include "debugger/parts_list.h"

#include <algorithm>
#include <bit>

#include "common/messages.h"
#include "debugger/message_texts.h"
#include "debugger/part_info.h"
#include "debugger/sprite_view.h"
#include "debugger/window_settings.h"
#include "parts/parts_engine.h"
#include "parts/parts_list.h"
#include "platform/files/settings_store.h"

namespace dpparts {

namespace msg = messages::debugger;

namespace {

// The last two fields are the first caption and the number of captions, and the runs must join
// without gaps: size starts at 4 and takes 3, so alpha starts at 7. The position of an entry is
// also its index in the view flags, its case in FormatPartsRow and its character in FlagsText, so
// moving or inserting an entry means changing those cases and alters the meaning of flag texts
// made earlier.
constexpr std::array<ListColumn, kColumnCount> kListColumns = {{
    {40155, msg::kPartsCheckNo, "CListWindowShowsNo", true, 0, 1},
    {40174, msg::kPartsCheckType, "CListWindowShowsType", true, 1, 1},
    {40175, msg::kPartsCheckPos, "CListWindowShowsPos", true, 2, 2},
    {1001, msg::kPartsCheckSize, "CListWindowShowsSize", true, 4, 3},
    {40176, msg::kPartsCheckAlpha, "CListWindowShowsAlpha", true, 7, 1},
    {40177, msg::kPartsCheckZ, "CListWindowShowsZ", true, 8, 1},
    {40178, msg::kPartsCheckAddColor, "CListWindowShowsAddColor", false, 9, 1},
    {40179, msg::kPartsCheckMulColor, "CListWindowShowsMulColor", false, 10, 1},
    {40180, msg::kPartsCheckFilter, "CListWindowShowsFilter", false, 11, 1},
    {40203, msg::kPartsCheckPassCursor, "CListWindowShowsPassCursor", false, 12, 1},
    {40200, msg::kPartsCheckClick, "CListWindowShowsClick", false, 13, 1},
    {40201, msg::kPartsCheckOrigin, "CListWindowShowsOrigin", false, 14, 1},
    {40192, msg::kPartsCheckGroup, "CListWindowShowsGroup", false, 15, 3},
    {40193, msg::kPartsCheckLinkOnCursor, "CListWindowShowsLinkOnCursor", false, 18, 1},
    {40194, msg::kPartsCheckLinkMessageWindow, "CListWindowShowsLinkMessageWindow", false, 19, 1},
    {40195, msg::kPartsCheckOnCursorSound, "CListWindowShowsOnCursorSound", false, 20, 1},
    {40196, msg::kPartsCheckClickSound, "CListWindowShowsClickSound", false, 21, 1},
    {40197, msg::kPartsCheckAlphaClip, "CListWindowShowsAlphaClip", false, 22, 1},
    {40198, msg::kPartsCheckHitPixel, "CListWindowShowsHitPixel", false, 23, 1},
    {40199, msg::kPartsCheckScale, "CListWindowShowsScale", false, 24, 2},
    {40202, msg::kPartsCheckAngle, "CListWindowShowsAngle", false, 26, 3},
}};

// ORDER: the captions of the columns above, in column order.
constexpr const char* kPartsCaptions[kCaptionCount] = {
    msg::kPartsCapNo,
    msg::kPartsCapType,
    msg::kPartsCapX,
    msg::kPartsCapY,
    msg::kPartsCapWidth,
    msg::kPartsCapHeight,
    msg::kPartsCapArea,
    msg::kPartsCapAlpha,
    msg::kPartsCapZ,
    msg::kPartsCapAdd,
    msg::kPartsCapMul,
    msg::kPartsCapFilter,
    msg::kPartsCapPassCursor,
    msg::kPartsCapClick,
    msg::kPartsCapOrigin,
    msg::kPartsCapGroupNo,
    msg::kPartsCapGroupCursor,
    msg::kPartsCapGroupClick,
    msg::kPartsCapLinkOnCursor,
    msg::kPartsCapLinkMessageWindow,
    msg::kPartsCapOnCursorSound,
    msg::kPartsCapClickSound,
    msg::kPartsCapAlphaClip,
    msg::kPartsCapHitPixel,
    msg::kPartsCapScaleX,
    msg::kPartsCapScaleY,
    msg::kPartsCapAngleX,
    msg::kPartsCapAngleY,
    msg::kPartsCapAngleZ,
};

// The comma-separated names of a table, the first for `base`; "???" elsewhere.
std::string_view NameIn(std::string_view names, int32_t base, int32_t value) {
  // The subtraction is done in 64 bits so that an extreme value cannot overflow. A value below the
  // base gives a negative index and the unknown text, as kind 0 does with base 1.
  int64_t index = int64_t{value} - base;
  if (index < 0) return msg::kPartsUnknown;
  size_t start = 0;
  // Each pass skips one name. For "A,B,C" with base 1 and value 2 the index is 1: the comma at 1
  // moves start to 2, the next comma is at 3, and the result is "B". Running out of commas means
  // the value lies past the last name.
  for (; index > 0; --index) {
    start = names.find(',', start);
    if (start == std::string_view::npos) return msg::kPartsUnknown;
    ++start;
  }
  const size_t end = names.find(',', start);
  return names.substr(start, end == std::string_view::npos ? names.size() - start : end - start);
}

const char* Mark(bool on) {
  return on ? msg::kPartsMarkOn : msg::kPartsMarkOff;
}

// Signed compare of one order's key, the part number breaking ties.
template <typename Key>
void SortAscending(std::vector<PartsListRow>& rows, Key key) {
  // std::sort is not stable, so without the tie-break rows with equal keys could change places
  // between ticks, since the list is sorted again on each one.
  std::sort(rows.begin(), rows.end(), [&key](const PartsListRow& a, const PartsListRow& b) {
    const auto ka = key(a);
    const auto kb = key(b);
    if (ka != kb) return ka < kb;
    return a.number < b.number;
  });
}

// A colour as a sort key. The defaulted comparison goes member by member, so a decides first and b
// and c count only on a tie: (1, 0, 0) comes after (0, 255, 255).
struct Tuple3 {
  int32_t a, b, c;
  auto operator<=>(const Tuple3&) const = default;
};

// False for a caption without an order.
bool SortByCaption(std::vector<PartsListRow>& rows, int32_t caption) {
  using R = PartsListRow;
  switch (caption) {
    case 0:
      SortAscending(rows, [](const R& r) { return r.number; });
      return true;
    case 1:
      SortAscending(rows, [](const R& r) { return r.kind; });
      return true;
    case 2:
      SortAscending(rows, [](const R& r) { return r.x; });
      return true;
    case 3:
      SortAscending(rows, [](const R& r) { return r.y; });
      return true;
    case 4:
      SortAscending(rows, [](const R& r) { return r.width; });
      return true;
    case 5:
      SortAscending(rows, [](const R& r) { return r.height; });
      return true;
    case 6:
      // The 32-bit product the row prints.
      SortAscending(rows, [](const R& r) {
        // Multiplying as unsigned makes an overflow wrap rather than be undefined. 50000 by 50000
        // becomes -1794967296 and so sorts before small areas, in agreement with the number shown.
        return static_cast<int32_t>(static_cast<uint32_t>(r.width) *
                                    static_cast<uint32_t>(r.height));
      });
      return true;
    case 7:
      SortAscending(rows, [](const R& r) { return r.alpha; });
      return true;
    case 8:
      SortAscending(rows, [](const R& r) { return r.z; });
      return true;
    case 9:
      SortAscending(rows, [](const R& r) { return Tuple3{r.addR, r.addG, r.addB}; });
      return true;
    case 10:
      SortAscending(rows, [](const R& r) { return Tuple3{r.mulR, r.mulG, r.mulB}; });
      return true;
    // Reached by captions from 11 up and by the -1 that SortPartsRows passes when the key has no
    // caption bit.
    default:
      return false;
  }
}

}  // namespace

int32_t ReadPartsSetting(std::string_view name, int32_t fallback) {
  return debugger::LoadDword(kPartsSettingsKey, name, fallback);
}

const std::array<ListColumn, kColumnCount>& ListColumns() {
  return kListColumns;
}

std::string_view CaptionText(int32_t caption) {
  if (caption < 0 || caption >= kCaptionCount) return {};
  return kPartsCaptions[caption];
}

// Maps a caption to the column whose half-open run holds it: caption 5 lies in the run from 4 to 6
// and gives column 3. A caption outside every run gives -1, which must not be used as an index.
int32_t CaptionColumn(int32_t caption) {
  for (int32_t c = 0; c < kColumnCount; ++c) {
    const ListColumn& column = kListColumns[static_cast<size_t>(c)];
    if (caption >= column.firstCaption && caption < column.firstCaption + column.captionCount)
      return c;
  }
  return -1;
}

ViewItemFlags DefaultViewItemFlags() {
  ViewItemFlags flags{};
  for (size_t c = 0; c < flags.size(); ++c) flags[c] = kListColumns[c].shownByDefault;
  return flags;
}

ViewItemFlags LoadViewItemFlags() {
  ViewItemFlags flags{};
  for (size_t c = 0; c < flags.size(); ++c) {
    const ListColumn& column = kListColumns[c];
    // Only a stored 1 turns a column on; a 2 reads as off. The default applies where the setting
    // gives no value.
    flags[c] = ReadPartsSetting(column.settingName, column.shownByDefault ? 1 : 0) == 1;
  }
  return flags;
}

void SaveViewItemFlags(const ViewItemFlags& flags) {
  for (size_t c = 0; c < flags.size(); ++c)
    platform::WriteSetting(kPartsSettingsKey, kListColumns[c].settingName,
                           platform::SettingValue(flags[c] ? 1u : 0u));
}

// Appends to rows and adds to counts without clearing either, so the caller empties both first.
// Rows come out in the order of the numbers given; numbers below 1 and numbers with no part are
// skipped.
void CollectPartsRows(partsengine::CPartsEngine& engine, const std::vector<int32_t>& numbers,
                      bool hideInvisible, std::vector<PartsListRow>& rows, KindCounts& counts) {
  partsengine::CPartsList* list = engine.PartsList();
  if (list == nullptr) return;
  for (int32_t number : numbers) {
    partsengine::CParts* part = number >= 1 ? list->FindParts(number) : nullptr;
    if (part == nullptr) continue;
    partsengine::CSprite* content = part->PeekContent(1);
    // A part without content gets kind 0, which prints as the unknown name and falls outside the
    // kinds that BuildPartsSummary adds up.
    const int32_t kind = content != nullptr ? content->GetType() : 0;
    const bool shown = part->GetShow();
    // Counting comes before the filter below, so the summary still includes invisible parts when
    // their rows are left out.
    ++(shown ? counts.shown : counts.hidden)[kind];
    if (hideInvisible && !shown) continue;
    PartsListRow row;
    row.number = number;
    row.kind = kind;
    row.x = part->GetX();
    row.y = part->GetY();
    // Without loaded content the size keeps the row's initial values; the group marks below do the
    // same when the group has no settings.
    if (content != nullptr && content->HasContent()) {
      row.width = content->GetWidth();
      row.height = content->GetHeight();
    }
    row.alpha = part->GetAlpha();
    row.z = part->GetZ();
    const partsengine::RGB add = part->GetAddColor();
    const partsengine::RGB mul = part->GetMultiplyColor();
    row.addR = add.r, row.addG = add.g, row.addB = add.b;
    row.mulR = mul.r, row.mulG = mul.g, row.mulB = mul.b;
    row.shown = shown ? 1 : 0;
    row.drawFilter = part->GetDrawFilter();
    row.passCursor = part->GetPassCursor();
    row.clickable = part->GetClickable();
    row.originMode = part->GetOriginMode();
    row.group = part->GetGroupNumber();
    if (const partsengine::GroupSettings* group = engine.FindGroupSettings(row.group)) {
      row.groupDecidesOnCursor = group->decideOnCursor != 0;
      row.groupDecidesOnClick = group->decideOnClick != 0;
    }
    row.onCursorLink = part->GetOnCursorShowLink();
    row.messageWindowLink = part->GetMessageWindowShowLink();
    row.onCursorSound = part->GetSoundNumber(2);
    row.clickSound = part->GetSoundNumber(3);
    row.alphaClipper = part->GetAlphaClipperPartsNumber();
    row.pixelDecide = part->GetPixelDecide();
    row.magX = part->GetMagX();
    row.magY = part->GetMagY();
    row.rotX = part->GetRotateX();
    row.rotY = part->GetRotateY();
    row.rotZ = part->GetRotateZ();
    rows.push_back(row);
  }
}

// Joins the fields of the visible columns in table order; the case numbers are indexes into
// kListColumns. The pieces are appended with no separator, so any spacing has to come from the
// formats.
std::string FormatPartsRow(const PartsListRow& r, const ViewItemFlags& flags) {
  std::string out;
  out.reserve(64);
  for (int32_t c = 0; c < kColumnCount; ++c) {
    if (!flags[static_cast<size_t>(c)]) continue;
    switch (c) {
      case 0:
        out += common::FormatString(msg::kPartsRowNo, r.number);
        break;
      case 1:
        // NameIn returns a view into the whole list of names, which is not terminated at its
        // comma. The temporary string supplies the terminator that the format needs and lives
        // until the call is done.
        out += common::FormatString(msg::kPartsRowType,
                                    std::string(NameIn(msg::kPartsKindNames, 1, r.kind)).c_str());
        break;
      case 2:
        out += common::FormatString(msg::kPartsRowPos, r.x, r.y);
        break;
      case 3:
        out += common::FormatString(
            msg::kPartsRowSize, r.width, r.height,
            static_cast<int32_t>(static_cast<uint32_t>(r.width) * static_cast<uint32_t>(r.height)));
        break;
      case 4:
        out += common::FormatString(msg::kPartsRowAlpha, r.alpha);
        break;
      case 5:
        out += common::FormatString(msg::kPartsRowZ, r.z);
        break;
      case 6:
        out += common::FormatString(msg::kPartsRowColour, r.addR, r.addG, r.addB);
        break;
      case 7:
        out += common::FormatString(msg::kPartsRowColour, r.mulR, r.mulG, r.mulB);
        break;
      case 8:
        out += common::FormatString(
            msg::kPartsRowFilter,
            std::string(NameIn(msg::kPartsFilterNames, 0, r.drawFilter)).c_str());
        break;
      case 9:
        out += common::FormatString(msg::kPartsRowMark, Mark(r.passCursor));
        break;
      case 10:
        out += common::FormatString(msg::kPartsRowMark, Mark(r.clickable));
        break;
      case 11:
        out += common::FormatString(
            msg::kPartsRowMark,
            std::string(NameIn(msg::kPartsOriginNames, 1, r.originMode)).c_str());
        break;
      case 12:
        out += common::FormatString(msg::kPartsRowGroup, r.group, Mark(r.groupDecidesOnCursor),
                                    Mark(r.groupDecidesOnClick));
        break;
      case 13:
        out += common::FormatString(msg::kPartsRowLinkOnCursor, r.onCursorLink);
        break;
      case 14:
        out += common::FormatString(msg::kPartsRowLinkMessageWindow, Mark(r.messageWindowLink));
        break;
      case 15:
        out += common::FormatString(msg::kPartsRowSound, r.onCursorSound);
        break;
      case 16:
        out += common::FormatString(msg::kPartsRowSound, r.clickSound);
        break;
      case 17:
        out += common::FormatString(msg::kPartsRowAlphaClip, r.alphaClipper);
        break;
      case 18:
        out += common::FormatString(msg::kPartsRowHitPixel, Mark(r.pixelDecide));
        break;
      case 19:
        // True values in the fields' widths (the integer part two places, four decimals).
        out += common::FormatString(msg::kPartsRowScale, FormatFixed4(r.magX, 2).c_str(),
                                    FormatFixed4(r.magY, 2).c_str());
        break;
      case 20:
        out +=
            common::FormatString(msg::kPartsRowAngle, FormatFixed4(r.rotX, 4).c_str(),
                                 FormatFixed4(r.rotY, 4).c_str(), FormatFixed4(r.rotZ, 4).c_str());
        break;
      default:
        break;
    }
  }
  // The shown state is appended whatever the flags are, so a row is one character long even with
  // all columns off.
  out += r.shown != 0 ? '1' : '0';
  return out;
}

// Adds up the caption lengths of the visible columns. With only the number and position columns
// on, captions 0, 2 and 3 count. CaptionColumn's result is used as an index unchecked, so each
// caption must belong to a column.
int32_t RowWidthInChars(const ViewItemFlags& flags) {
  int32_t width = 0;
  for (int32_t caption = 0; caption < kCaptionCount; ++caption)
    if (flags[static_cast<size_t>(CaptionColumn(caption))])
      width += static_cast<int32_t>(CaptionText(caption).size());
  return width;
}

// Choosing the current caption again flips the direction; another caption starts ascending. From
// key 0, caption 4 gives 16, then 16 with the descending flag, then 16 again, and caption 7 then
// gives 128. The flag must stay clear of the caption bits for this to work.
uint32_t NextSortKey(uint32_t key, int32_t caption) {
  if (caption < 0 || caption >= kCaptionCount) return key;
  const uint32_t bit = 1u << caption;
  if (bit == (key & ~kListSortDescending)) return key ^ kListSortDescending;
  return bit;
}

void SortPartsRows(std::vector<PartsListRow>& rows, uint32_t key) {
  const uint32_t bit = key & ~kListSortDescending;
  // countr_zero of 0 would be 32, so an empty key is turned into -1 explicitly. Key 16 gives
  // caption 4.
  const int32_t caption = bit != 0 ? std::countr_zero(bit) : -1;
  if (SortByCaption(rows, caption)) {
    // Reversing the whole list also reverses ties, so rows with equal keys then run from the
    // highest part number to the lowest.
    if ((key & kListSortDescending) != 0) std::reverse(rows.begin(), rows.end());
    return;
  }
  // No order of its own: the rows stand as they are, or in descending numbers.
  if ((key & kListSortDescending) != 0)
    std::sort(rows.begin(), rows.end(),
              [](const PartsListRow& a, const PartsListRow& b) { return a.number > b.number; });
}

std::string BuildPartsSummary(const KindCounts& counts) {
  // Ten kinds with three values each, shown, hidden and their sum, then the same three for the
  // totals. Kind 2 fills indexes 3 to 5: 4 shown and 1 hidden give 4, 1, 5.
  int32_t values[33] = {};
  int32_t shownTotal = 0, hiddenTotal = 0;
  // The maps are const and hold only kinds that were met, so a missing kind is looked up with find
  // and reads as 0.
  const auto count = [](const std::map<int32_t, int32_t>& map, int32_t kind) {
    const auto found = map.find(kind);
    return found != map.end() ? found->second : 0;
  };
  for (int32_t kind = 1; kind <= 10; ++kind) {
    const int32_t shown = count(counts.shown, kind), hidden = count(counts.hidden, kind);
    int32_t* group = values + (kind - 1) * 3;
    group[0] = shown, group[1] = hidden, group[2] = shown + hidden;
    shownTotal += shown;
    hiddenTotal += hidden;
  }
  values[30] = shownTotal, values[31] = hiddenTotal, values[32] = shownTotal + hiddenTotal;
  const int32_t* v = values;
  // The format must take exactly these 33 integers in this order, since the arguments are passed
  // one by one.
  return common::FormatString(msg::kPartsSummary, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                              v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17],
                              v[18], v[19], v[20], v[21], v[22], v[23], v[24], v[25], v[26], v[27],
                              v[28], v[29], v[30], v[31], v[32]);
}

std::string FlagsText(const ViewItemFlags& flags) {
  std::string text;
  for (bool on : flags) text += on ? '1' : '0';
  return text;
}

// Reverses FlagsText. Length and characters are both checked before the first write, so a rejected
// text leaves the flags as they were.
bool ParseFlagsText(std::string_view text, ViewItemFlags& flags) {
  if (text.size() != flags.size()) return false;
  if (text.find_first_not_of("01") != std::string_view::npos) return false;
  for (size_t c = 0; c < flags.size(); ++c) flags[c] = text[c] == '1';
  return true;
}

void CDPPartsList::Tick(partsengine::CPartsEngine* engine) {
  // Once the counter is reset, the next refresh comes on tick kRefreshPeriod + 1, because the
  // count has to exceed the period. A period of 3 would skip three ticks and refresh on the
  // fourth.
  refreshed_ = ++tickCounter_ > kRefreshPeriod;
  if (refreshed_) {
    tickCounter_ = 0;
    // The old lists are dropped before the engine is checked, so a refresh without an engine or a
    // parts list leaves the list empty.
    numbers_.clear();
    rows_.clear();
    counts_ = {};
    partsengine::CPartsList* list = engine != nullptr ? engine->PartsList() : nullptr;
    if (list != nullptr) {
      list->GetPartsNumbers(numbers_);
      // Ascending part numbers are the base order, which captions without a sort order of their
      // own show after a refresh.
      std::sort(numbers_.begin(), numbers_.end());
      CollectPartsRows(*engine, numbers_, hideInvisible_, rows_, counts_);
    }
  }
  // Sorting on each tick lets a new sort key take effect without waiting for a refresh.
  SortPartsRows(rows_, sortKey_);
}

std::vector<std::string> CDPPartsList::RowTexts(int32_t first, int32_t count) const {
  std::vector<std::string> texts;
  // The sum is taken in 64 bits so that a large first and count cannot overflow, and a negative
  // count is treated as 0. With 10 rows, first 8 and count 5 give rows 8 and 9; first -2 and count
  // 5 end at 3 and give rows 0 to 2.
  const int64_t end = std::min<int64_t>(int64_t{first} + std::max(count, 0), rows_.size());
  for (int64_t i = std::max(first, 0); i < end; ++i)
    texts.push_back(FormatPartsRow(rows_[static_cast<size_t>(i)], flags_));
  return texts;
}

// Keeps the part number rather than the index, since rows move when sorted. An index outside the
// list clears the selection to 0, which cannot be a listed part because collected numbers start at
// 1.
int32_t CDPPartsList::SelectRow(int32_t index) {
  selectedPart_ = index >= 0 && static_cast<size_t>(index) < rows_.size()
                      ? rows_[static_cast<size_t>(index)].number
                      : 0;
  return selectedPart_;
}

// Searches for the selected part in the current order. A result of -1 means that nothing is
// selected or that the part has no row now, for instance because it is filtered out; the selection
// itself stays, so the row is found again when it returns.
int32_t CDPPartsList::SelectedRow() const {
  if (selectedPart_ == 0) return -1;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].number == selectedPart_) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace dpparts
