/*
 * Lists the sprites of a sprite table, sums up their memory and draws a thumbnail of one of them.
 * CSpritePane::Tick drives it: it collects rows periodically, sorts them by a bit-coded key,
 * resolves the hovered row and has the thumbnail rebuilt when needed. The thumbnail works in
 * stages that must run in order: Build samples the sprite's surface into pixels_, Blend lays them
 * over the background colour in spriteCanvas_, and Paint fits that canvas into window_, from which
 * Png reads. The sampled pixels are kept, so the picture can be redrawn after its sprite has gone.
 */
#include "debugger/sprite_list.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "common/messages.h"
#include "debugger/message_texts.h"
#include "debugger/part_info.h"
#include "graphics/device/pow2_texture.h"
#include "platform/files/settings_store.h"
#include "sprite/sprite_record.h"

namespace dpparts {

namespace msg = messages::debugger;

namespace {

// Despite its wording, a stored 1 under this name means that sprites which are not shown are left
// out of the list.
constexpr std::string_view kHideInvisibleValue = "CDPSpriteListWindowIsShowVisibleItem";
constexpr std::string_view kThumbnailColourValue = "CThumbnailWindowBGColor";

const char* SpriteDrawMethodName(int32_t method) {
  switch (method) {
    case fenno::kDrawNormal:
      return msg::kSpriteDrawNormal;
    case fenno::kDrawAdditive:
      return msg::kSpriteDrawAdditive;
    case fenno::kDrawMultiply:
      return msg::kSpriteDrawMultiply;
    case fenno::kDrawScreen:
      return msg::kSpriteDrawScreen;
    default:
      return msg::kSpriteDrawUnknown;
  }
}

// ORDER: the captions' order; a sort key's bit i orders by field i.
int64_t SpriteSortField(const SpriteListRow& row, int32_t index) {
  // Every field is widened to one integer type, so a single comparison serves all columns and
  // flags sort as 0 before 1. Index 0 and any unlisted index fall to the sprite number.
  switch (index) {
    case 1:
      return row.x;
    case 2:
      return row.y;
    case 3:
      return row.width;
    case 4:
      return row.height;
    case 5:
      return row.blendRate;
    case 6:
      return row.z;
    case 7:
      return row.drawMethod;
    case 8:
      return row.combined ? 1 : 0;
    case 9:
      return row.alphaMap ? 1 : 0;
    default:
      return row.number;
  }
}

// Counts 0 for a side below 1, whose texture would be empty.
int64_t TextureSide(int32_t size) {
  // A side of 100 counts as 128, since the texture's sides are rounded up to powers of two.
  return size < 1 ? 0 : graphengine::PowerOfTwoAtLeast(size);
}

}  // namespace

namespace {

// The combined flag is not filled in and keeps the row's default. A sprite without a surface
// counts as having no alpha map.
SpriteListRow SpriteRowOf(int32_t number, const fenno::CSpriteRecord& record) {
  SpriteListRow row;
  row.number = number;
  row.x = record.x;
  row.y = record.y;
  row.width = record.width;
  row.height = record.height;
  row.blendRate = record.blendRate;
  row.z = record.z;
  row.shown = record.show ? 1 : 0;
  row.drawMethod = record.drawMethod;
  row.alphaMap = record.surface != nullptr && record.surface->HasAlpha();
  return row;
}

}  // namespace

// A missing table or an unknown number gives a default row, so the caller gets no separate sign of
// failure.
SpriteListRow CollectSpriteRow(const fenno::CSpriteTable* table, int32_t number) {
  const fenno::CSpriteRecord* record =
      table != nullptr ? fenno::FindSprite(number, *table) : nullptr;
  return record != nullptr ? SpriteRowOf(number, *record) : SpriteListRow{};
}

// Rows come in the table's own order; sorting is left to SortSpriteRows.
std::vector<SpriteListRow> CollectSpriteRows(const fenno::CSpriteTable* table, bool hideInvisible) {
  std::vector<SpriteListRow> rows;
  if (table == nullptr) return rows;
  rows.reserve(table->records.size());
  for (const auto entry : table->records) {
    if (hideInvisible && !entry.second->show) continue;
    rows.push_back(SpriteRowOf(entry.first, *entry.second));
  }
  return rows;
}

std::string FormatSpriteRow(const SpriteListRow& row) {
  // The arguments must keep the order and types that the row's format text expects, so a change
  // here needs the same change there.
  return common::FormatString(msg::kSpriteRow, row.number, row.x, row.y, row.width, row.height,
                              row.blendRate, row.z, SpriteDrawMethodName(row.drawMethod),
                              row.combined ? msg::kSpriteFlagOn : msg::kSpriteFlagOff,
                              row.alphaMap ? msg::kSpriteFlagOn : msg::kSpriteFlagOff, row.shown);
}

const std::array<std::string, kSpriteCaptionCount>& SpriteListCaptions() {
  // Built on the first call and shared afterwards. The order must match the field numbers in
  // SpriteSortField, because a caption's index is also its sort field.
  static const std::array<std::string, kSpriteCaptionCount> captions = {
      msg::kSpriteCaptionNumber,  msg::kSpriteCaptionX,      msg::kSpriteCaptionY,
      msg::kSpriteCaptionWidth,   msg::kSpriteCaptionHeight, msg::kSpriteCaptionBlend,
      msg::kSpriteCaptionZ,       msg::kSpriteCaptionMethod, msg::kSpriteCaptionCombined,
      msg::kSpriteCaptionAlphaMap};
  return captions;
}

// The key holds one bit for the column plus the descending flag. A key of 4 has bit 2 set and
// sorts by y; a key that matches no single column bit falls back to the number.
void SortSpriteRows(std::vector<SpriteListRow>& rows, int32_t sortKey) {
  const uint32_t bit = static_cast<uint32_t>(sortKey) & ~static_cast<uint32_t>(kSortDescending);
  int32_t index = 0;
  for (int32_t i = 0; i < kSpriteCaptionCount; ++i) {
    if (bit == (1u << i)) index = i;
  }
  std::sort(rows.begin(), rows.end(), [index](const SpriteListRow& a, const SpriteListRow& b) {
    const int64_t fa = SpriteSortField(a, index), fb = SpriteSortField(b, index);
    // Equal fields are ordered by number, which makes the result repeatable although std::sort is
    // not stable.
    return fa != fb ? fa < fb : a.number < b.number;
  });
  // Reversing the finished list also reverses the ties, so in descending order equal rows run from
  // the highest number to the lowest.
  if ((sortKey & kSortDescending) != 0) std::reverse(rows.begin(), rows.end());
}

int32_t SortKeyAfterCaptionClick(int32_t sortKey, int32_t index) {
  if (index < 0 || index >= kSpriteCaptionCount) return sortKey;
  const int32_t bit = 1 << index;
  // A click on the active column flips the direction, and a click on another starts it ascending.
  // From key 2, index 1 adds the descending flag, a second click removes it, and index 3 then
  // gives 8.
  if (bit == (sortKey & ~kSortDescending)) return sortKey ^ kSortDescending;
  return bit;
}

// Surface bytes are counted for all sprites, hidden ones included; texture bytes just for shown
// sprites in view mode 1. A shown sprite of 100 by 50 adds 20000 surface bytes, and in that mode 4
// * 128 * 64 = 32768 texture bytes, printed as 32 after the division by 1024.
std::string BuildSpriteMemorySummary(const fenno::CSpriteTable* table, int32_t viewMode) {
  if (table == nullptr || table->records.empty()) return {};
  int32_t shown = 0, total = 0;
  float surfaceBytes = 0, textureBytes = 0;
  for (const auto entry : table->records) {
    const fenno::CSpriteRecord& sprite = *entry.second;
    ++total;
    if (sprite.show) ++shown;
    // A 32-bit product, wrapping as the original's did for absurd sizes.
    surfaceBytes += static_cast<float>(static_cast<int32_t>(
        4u * static_cast<uint32_t>(sprite.width) * static_cast<uint32_t>(sprite.height)));
    // Combined sprites do not exist here, so every shown sprite has its own texture.
    if (viewMode == 1 && sprite.show) {
      textureBytes +=
          static_cast<float>(4 * TextureSide(sprite.width) * TextureSide(sprite.height));
    }
  }
  return common::FormatString(msg::kSpriteMemorySummary, shown, total,
                              static_cast<double>(surfaceBytes / 1024),
                              static_cast<double>(textureBytes / 1024), 0.0,
                              static_cast<double>((textureBytes + 0) / 1024));
}

// ---- CSpriteThumbnail ----

void CSpriteThumbnail::LoadSettings() {
  background_ = LoadColourSetting(kThumbnailColourValue, background_);
}

bool CSpriteThumbnail::SaveSettings() const {
  return StoreColourSetting(kThumbnailColourValue, background_);
}

void CSpriteThumbnail::SetBackground(debugger::Rgb colour, const fenno::CSpriteTable* table) {
  background_ = colour & 0xFFFFFF;
  // A successful Build has already blended and painted with the new colour, so nothing is left to
  // do.
  if (Build(sprite_, table)) return;
  // The sprite is gone: the kept copy shows over the new colour.
  if (pixels_.valid) {
    Blend();
    Paint();
  }
}

// Scales to fit with the proportions kept, and the 1.0 limit stops small sprites from being
// enlarged. A 200 by 50 sprite in a 100 by 100 window gets scale 0.5, size 100 by 25 and position
// (0, 37). An empty sprite or window gives an empty rectangle.
CSpriteThumbnail::Rect CSpriteThumbnail::Fit(int32_t spriteWidth, int32_t spriteHeight) const {
  Rect rect;
  if (spriteWidth <= 0 || spriteHeight <= 0 || width_ <= 0 || height_ <= 0) return rect;
  const float scale =
      std::min({static_cast<float>(width_) / static_cast<float>(spriteWidth),
                static_cast<float>(height_) / static_cast<float>(spriteHeight), 1.0f});
  // A sliver still shows: a side never truncates to nothing.
  rect.width = std::max(static_cast<int32_t>(scale * static_cast<float>(spriteWidth)), 1);
  rect.height = std::max(static_cast<int32_t>(scale * static_cast<float>(spriteHeight)), 1);
  rect.x = (width_ - rect.width) / 2;
  rect.y = (height_ - rect.height) / 2;
  return rect;
}

void CSpriteThumbnail::Blend() {
  if (!ResizePicture(spriteCanvas_, pixels_.width, pixels_.height)) {
    // Without a canvas, Paint draws the grey area alone; releasing it keeps an outdated blend from
    // being shown.
    spriteCanvas_.Release();
    return;
  }
  // The background must be filled first, because the blend reads the canvas as what lies beneath
  // the sprite.
  debugger::FillRect24(spriteCanvas_, 0, 0, pixels_.width, pixels_.height, background_);
  BlendColourOverBackground(pixels_, spriteCanvas_);
}

bool CSpriteThumbnail::Build(int32_t number, const fenno::CSpriteTable* table) {
  // Cleared before the checks, so a failed build also leaves it false and the request is not
  // repeated for that reason.
  stale_ = false;
  const fenno::CSpriteRecord* record =
      number >= 0 && table != nullptr ? fenno::FindSprite(number, *table) : nullptr;
  ISurface* surface = record != nullptr ? record->surface : nullptr;
  if (surface == nullptr || !surface->HasPixel()) return false;
  const int32_t width = surface->GetWidth();
  const int32_t height = surface->GetHeight();
  const Rect fit = Fit(width, height);
  // Sampled into a local buffer and moved over after success, so a failure keeps the previous
  // pixels and their sizes together.
  PixelBuffer pixels;
  if (!SampleSurfacePixels(surface, fit.width, fit.height, pixels)) return false;
  pixels_ = std::move(pixels);
  spriteWidth_ = width;
  spriteHeight_ = height;
  Blend();
  Paint();
  return true;
}

void CSpriteThumbnail::Resize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // An unchanged size returns early, which avoids a needless repaint and a new generation number.
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  // Kept pixels were sampled for the old size, so they are flagged for a rebuild; until then Paint
  // stretches them. With no pixels there is nothing to sample again.
  stale_ = pixels_.valid;
  Paint();
}

void CSpriteThumbnail::Paint() {
  // Counts every repaint, including one that ends without a picture, so a changed number tells
  // that the earlier image is out of date.
  ++generation_;
  // Reset before any early return: an empty rectangle is how Png recognises that no sprite is on
  // the window.
  shown_ = {};
  if (width_ <= 0 || height_ <= 0 || !ResizePicture(window_, width_, height_)) {
    window_.Release();
    return;
  }
  debugger::FillRect24(window_, 0, 0, width_, height_, kViewOutside);
  if (!pixels_.valid || !spriteCanvas_.Created()) return;
  // Read at this size already, unless the window changed since: then stretched.
  shown_ = Fit(spriteWidth_, spriteHeight_);
  StretchPicture(spriteCanvas_, 0, 0, spriteCanvas_.Width(), spriteCanvas_.Height(), window_,
                 shown_.x, shown_.y, shown_.width, shown_.height);
}

std::string CSpriteThumbnail::Png() const {
  if (shown_.width <= 0 || shown_.height <= 0) {
    // With no sprite drawn, an existing window is returned whole. A window area that has a size
    // but no surface yet gets a temporary grey picture, as this const method leaves the members
    // alone.
    if (window_.Created() || width_ <= 0 || height_ <= 0) return window_.Png();
    // Not painted yet: the grey it will show.
    debugger::CDibSurface grey;
    if (!grey.Create(width_, height_)) return {};
    debugger::FillRect24(grey, 0, 0, width_, height_, kViewOutside);
    return grey.Png();
  }
  debugger::CDibSurface sprite;
  if (!sprite.Create(shown_.width, shown_.height)) return {};
  // Cuts the sprite's rectangle out of the window at its painted size, so the image has no grey
  // border.
  StretchPicture(window_, shown_.x, shown_.y, shown_.width, shown_.height, sprite, 0, 0,
                 shown_.width, shown_.height);
  return sprite.Png();
}

// ---- CSpritePane ----

void CSpritePane::LoadSettings() {
  const std::optional<platform::SettingValue> stored =
      platform::ReadSetting(kPartsSettingsKey, kHideInvisibleValue);
  // A missing setting, or one stored as another type, gives null and leaves hiding off; so does
  // any number but 1.
  const uint32_t* value = stored ? std::get_if<uint32_t>(&*stored) : nullptr;
  hideInvisible_ = value != nullptr && *value == 1;
  thumbnail_.LoadSettings();
}

bool CSpritePane::SaveSettings() const {
  // The second write is skipped when the first fails, so false can mean that the thumbnail colour
  // was not stored either.
  return platform::WriteSetting(kPartsSettingsKey, kHideInvisibleValue, hideInvisible_ ? 1u : 0u) &&
         thumbnail_.SaveSettings();
}

void CSpritePane::Tick(const fenno::CSpriteTable* table, int32_t current, int32_t hovered) {
  // The counter must exceed the period, so after a reset the refresh comes on call period + 1.
  // Collecting on every tick would walk the whole table each time.
  refreshed_ = ++counter_ > kSpritePaneRefreshPeriod;
  if (refreshed_) {
    counter_ = 0;
    rows_ = CollectSpriteRows(table, hideInvisible_);
  }
  // Between refreshes the rows only move when the key changed.
  if (refreshed_ || sortedBy_ != sortKey_) {
    SortSpriteRows(rows_, sortKey_);
    sortedBy_ = sortKey_;
  }
  // A row gone from under the pointer leaves the current number as it was.
  if (hovered >= 0 && static_cast<size_t>(hovered) < rows_.size())
    current = rows_[static_cast<size_t>(hovered)].number;
  if (current != thumbnail_.Sprite() || thumbnail_.NeedsRebuild()) thumbnail_.Build(current, table);
  // The number is recorded even if Build failed, so the same missing sprite is not built again on
  // each tick.
  thumbnail_.SetSprite(current);
}

void CSpritePane::MarkSpritesOfPart(partsengine::CPartsList* parts, int32_t part) {
  // Starts from nothing, so marks of the previously chosen part vanish even when the new one has
  // no content. A sprite used in several states may be listed more than once, which does not
  // affect IsMarked.
  marked_.clear();
  for (int32_t state = 1; state <= 3; ++state) {
    partsengine::CSprite* content = FindPartsStateContent(parts, part, state);
    if (content == nullptr) continue;
    const std::vector<int32_t> numbers = DrawingSprites(*content);
    marked_.insert(marked_.end(), numbers.begin(), numbers.end());
  }
}

bool CSpritePane::IsMarked(int32_t number) const {
  return std::find(marked_.begin(), marked_.end(), number) != marked_.end();
}

std::vector<std::string> CSpritePane::RowTexts(int32_t first, int32_t count) const {
  std::vector<std::string> texts;
  // Both ends are held to the list in 64-bit arithmetic, so a large first plus count cannot
  // overflow. With 10 rows, first 8 and count 5 give rows 8 and 9; a negative count gives none.
  const int64_t begin = std::clamp<int64_t>(first, 0, static_cast<int64_t>(rows_.size()));
  const int64_t end =
      std::clamp<int64_t>(begin + std::max(count, 0), begin, static_cast<int64_t>(rows_.size()));
  texts.reserve(static_cast<size_t>(end - begin));
  for (int64_t i = begin; i < end; ++i)
    texts.push_back(FormatSpriteRow(rows_[static_cast<size_t>(i)]));
  return texts;
}

}  // namespace dpparts
