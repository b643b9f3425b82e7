// The parts inspector's sprites tab: every sprite of the current sprite table as one
// row of a sortable ten-column list, a thumbnail of the sprite last pointed at, and
// the memory summary of the status bar. Texts are Shift-JIS; the page converts them.
// Reads only: a number without record is never created. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "debugger/dib_surface.h"
#include "debugger/kit_layout.h"
#include "debugger/sprite_view.h"

namespace fenno {
class CSpriteTable;
}
namespace partsengine {
class CPartsList;
}

namespace dpparts {

inline constexpr int32_t kSpriteCaptionCount = 10;
// Set in a sort key: the order is reversed.
inline constexpr int32_t kSortDescending = INT32_MIN;
inline constexpr int32_t kSpritePaneRefreshPeriod = 30;
inline constexpr debugger::Rgb kDefaultThumbnailBackground = 0xFF00FF;

struct SpriteListRow {
  int32_t number = 0;
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;
  int32_t blendRate = 0;
  int32_t z = 0;
  int32_t shown = 0;  // 1 when the show flag is set
  int32_t drawMethod = 0;
  bool combined = false;  // always false
  bool alphaMap = false;  // the surface has alpha
};

// A number without record gives zeros and false flags (its number too).
SpriteListRow CollectSpriteRow(const fenno::CSpriteTable* table, int32_t number);
// Every sprite in ascending number, or only the shown ones; none without table.
std::vector<SpriteListRow> CollectSpriteRows(const fenno::CSpriteTable* table, bool hideInvisible);

// "  %10d (%5d,%5d) [%5dx%5d] %3d %10d %5s %4s %4s%d": the last character is the
// shown flag, which the list paints as a blank and greys the row for at "0".
std::string FormatSpriteRow(const SpriteListRow& row);
// The ten captions, each as wide in bytes as its field of the row (71 together).
const std::array<std::string, kSpriteCaptionCount>& SpriteListCaptions();

// Ascending by the caption's field (bit 1 << caption index), ties by ascending
// number, false before true; kSortDescending reverses the whole order. A key of no
// caption sorts by number.
void SortSpriteRows(std::vector<SpriteListRow>& rows, int32_t sortKey);
// A click on caption `index`: the same caption again flips the order, another one
// sorts ascending by it; -1 (no caption) keeps the key.
int32_t SortKeyAfterCaptionClick(int32_t sortKey, int32_t index);

// " 表示数/総数 = shown / total SurfaceMem : … KB DXPartsMem + DXCombineMem = DXMem : …":
// surfaces at 4 bytes a pixel; in Direct3D view mode (1) the shown sprites'
// power-of-two textures too. Empty for an empty or missing table.
std::string BuildSpriteMemorySummary(const fenno::CSpriteTable* table, int32_t viewMode);

// The thumbnail's window before the page tells the size of its picture area.
inline constexpr int32_t kThumbnailDefaultWidth = 400;
inline constexpr int32_t kThumbnailDefaultHeight = 292;

// The thumbnail: the sprite blended over the background, shrunk (never enlarged) to
// fit the window, centred on grey. Only the pixels shown are read from the sprite,
// so a huge sprite costs what its thumbnail holds.
class CSpriteThumbnail {
 public:
  // "CThumbnailWindowBGColor" under kPartsSettingsKey.
  void LoadSettings();
  bool SaveSettings() const;

  debugger::Rgb Background() const { return background_; }
  // Rebuilds the picture of the current sprite over the new colour.
  void SetBackground(debugger::Rgb colour, const fenno::CSpriteTable* table);

  // A negative number, a missing sprite or an unreadable surface keeps the picture.
  bool Build(int32_t number, const fenno::CSpriteTable* table);
  // The number it was last asked to follow.
  int32_t Sprite() const { return sprite_; }
  void SetSprite(int32_t number) { sprite_ = number; }

  // The window's size; the picture is repainted at it, and the sprite wants reading
  // again at the new size.
  void Resize(int32_t width, int32_t height);
  bool NeedsRebuild() const { return stale_; }
  void Paint();
  // The window: grey with the sprite centred.
  const debugger::CDibSurface& Picture() const { return window_; }
  // The page's picture: the sprite as it shows in the window (the page centres it on
  // grey); the grey window while no sprite was read; empty without a window.
  std::string Png() const;
  uint64_t PictureGeneration() const { return generation_; }
  // The pixels read from the sprite, at the size they show.
  const PixelBuffer& Pixels() const { return pixels_; }

 private:
  struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
  };
  // Where a sprite of this size lands in the window.
  Rect Fit(int32_t spriteWidth, int32_t spriteHeight) const;
  void Blend();

  int32_t sprite_ = 0;
  debugger::Rgb background_ = kDefaultThumbnailBackground;
  PixelBuffer pixels_;
  int32_t spriteWidth_ = 0, spriteHeight_ = 0;  // of the sprite last read
  debugger::CDibSurface spriteCanvas_;
  debugger::CDibSurface window_;
  int32_t width_ = kThumbnailDefaultWidth, height_ = kThumbnailDefaultHeight;
  Rect shown_;
  bool stale_ = false;
  uint64_t generation_ = 0;
};

// The sprites tab's list and thumbnail between ticks.
class CSpritePane {
 public:
  // "CDPSpriteListWindowIsShowVisibleItem": 1 hides sprites whose show flag is clear.
  void LoadSettings();
  bool SaveSettings() const;
  bool HideInvisible() const { return hideInvisible_; }
  void SetHideInvisible(bool hide) { hideInvisible_ = hide; }

  int32_t SortKey() const { return sortKey_; }
  void ClickCaption(int32_t index) { sortKey_ = SortKeyAfterCaptionClick(sortKey_, index); }
  // The tab was chosen: the next tick rebuilds the rows.
  void RequestRefresh() { counter_ = kSpritePaneRefreshPeriod; }

  // One refresh tick while the tab is current: the rows are rebuilt from the table on
  // the first tick and every 31st after (or after a request), re-sorted on every
  // tick; the thumbnail follows `current` (the row last hovered or clicked), or the
  // sprite of row `hovered` (an index of Rows() once rebuilt and sorted: the row
  // under the pointer now) when there is such a row. Thumbnail().Sprite() is then
  // the current number.
  void Tick(const fenno::CSpriteTable* table, int32_t current, int32_t hovered = -1);
  // True on the ticks that rebuilt the rows.
  bool Refreshed() const { return refreshed_; }
  const std::vector<SpriteListRow>& Rows() const { return rows_; }
  // The formatted rows first .. first + count, fewer where the rows end.
  std::vector<std::string> RowTexts(int32_t first, int32_t count) const;

  CSpriteThumbnail& Thumbnail() { return thumbnail_; }
  const CSpriteThumbnail& Thumbnail() const { return thumbnail_; }

  // Marks the sprites of the part chosen in the parts list: those of its input
  // states 1, 2 and 3, in that order. No part chosen (0), or a part that is gone,
  // marks none. Never makes a part.
  void MarkSpritesOfPart(partsengine::CPartsList* parts, int32_t part);
  const std::vector<int32_t>& MarkedSprites() const { return marked_; }
  bool IsMarked(int32_t number) const;

 private:
  bool hideInvisible_ = false;
  int32_t sortKey_ = 1;
  int32_t counter_ = 10000;  // the first tick refreshes
  bool refreshed_ = false;
  int32_t sortedBy_ = 0;  // the key the rows stand sorted by; 0 for none
  std::vector<SpriteListRow> rows_;
  std::vector<int32_t> marked_;
  CSpriteThumbnail thumbnail_;
};

}  // namespace dpparts
