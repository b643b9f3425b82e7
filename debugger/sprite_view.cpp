/*
 * Copies a sprite's surface into a snapshot, renders that into a 24-bit image and draws the image,
 * zoomed and scrolled, onto a canvas. Data moves one way: LoadSprite fills buffer_, ConvertPixels
 * turns it into image_, and DrawPicture stretches image_ onto canvas_. Whatever changes the
 * rendered pixels has to go through ConvertPixels, whose counter tells Redraw that image_ is new;
 * zoom, scroll, size and sprite position are compared by value instead. Redraw also sets the
 * ranges ScrollTo clamps to, so a new zoom or view size reaches them at the next Redraw.
 */
#include "debugger/sprite_view.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <variant>

#include "common/messages.h"
#include "platform/files/settings_store.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_record.h"

namespace dpparts {

namespace {

// Sides beyond what a page picture can hold are not copied.
constexpr int32_t kMaxSnapshotSide = 16384;

constexpr std::string_view kDrawTypeValue = "CViewWindowDrawType";
constexpr std::string_view kViewColourValue = "CViewWindowBGColor";

// Rounds the row up to 16 bytes: a width of 5 needs 20 bytes and gets (20 + 15) & ~15 = 32.
int32_t SnapshotPitch(int32_t width) {
  return (width * 4 + 15) & ~15;
}

// The common frame of the three routines: which source pixel each target pixel takes.
template <typename PixelOp>
bool ConvertSnapshotInto(const PixelBuffer& source, debugger::CDibSurface& target, PixelOp op) {
  if (!source.valid || source.width <= 0 || source.height <= 0 || !target.Created()) return false;
  // A target larger than the source gets a ratio of 1, so the image lands unscaled in its top
  // left.
  const int32_t columns = std::min(target.Width(), source.width);
  const int32_t rows = std::min(target.Height(), source.height);
  const float columnRatio = static_cast<float>(source.width) / static_cast<float>(columns);
  const float rowRatio = static_cast<float>(source.height) / static_cast<float>(rows);
  // Target index 0 takes source 0, index j > 0 takes trunc(ratio x (j - 1)) + 1.
  const auto sample = [](float ratio, int32_t j, int32_t size) {
    if (j == 0) return 0;
    // With 10 source columns on 4 target columns the ratio is 2.5, and the columns taken are 0, 1,
    // 3 and 6. The min keeps the index inside the source whatever the float rounding does.
    return std::min(static_cast<int32_t>(ratio * static_cast<float>(j - 1)) + 1, size - 1);
  };
  for (int32_t row = 0; row < rows; ++row) {
    const uint8_t* from = source.Pixel(0, sample(rowRatio, row, source.height));
    uint8_t* to = target.Pixel(0, row);
    for (int32_t column = 0; column < columns; ++column, to += 3) {
      // The source steps by 4 bytes a pixel and the target by 3, so an op may write t[0] to t[2]
      // and no further.
      op(from + static_cast<size_t>(sample(columnRatio, column, source.width)) * 4, to);
    }
  }
  return true;
}

// Stored colours are COLORREFs (red in the low byte).
debugger::Rgb SwapColorRef(uint32_t value) {
  // Exchanges the low and the third byte and drops the top one: 0x0000FF, red as a COLORREF,
  // becomes 0xFF0000.
  return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

}  // namespace

// ---- Stored colours ----

debugger::Rgb LoadColourSetting(std::string_view name, debugger::Rgb fallback) {
  const std::optional<platform::SettingValue> value =
      platform::ReadSetting(kPartsSettingsKey, name);
  // get_if gives null when the stored value has another type, so that case takes the fallback just
  // as a missing value does.
  const uint32_t* number = value ? std::get_if<uint32_t>(&*value) : nullptr;
  return number != nullptr ? SwapColorRef(*number) : fallback;
}

bool StoreColourSetting(std::string_view name, debugger::Rgb colour) {
  // The swap is its own inverse.
  return platform::WriteSetting(kPartsSettingsKey, name, SwapColorRef(colour));
}

// ---- PixelBuffer ----

void PixelBuffer::Clear() {
  valid = false;
  width = height = pitch = 0;
  // clear() keeps the vector's capacity, so the next snapshot can reuse the memory.
  bytes.clear();
}

// The pointer goes into bytes, so it is good only until the buffer is cleared or filled again.
const uint8_t* PixelBuffer::Pixel(int32_t x, int32_t y) const {
  if (!valid || x < 0 || y < 0 || x >= width || y >= height) return nullptr;
  return bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch) +
         static_cast<size_t>(x) * 4;
}

bool SampleSurfacePixels(ISurface* surface, int32_t width, int32_t height, PixelBuffer& buffer) {
  // Emptied before the first check, and valid is set only at the end, so each early return leaves
  // an empty buffer.
  buffer.Clear();
  if (surface == nullptr || !surface->HasPixel()) return false;
  const int32_t bits = surface->GetBitsPerPixel();
  if (bits != 24 && bits != 32) return false;
  const int32_t sourceWidth = surface->GetWidth();
  const int32_t sourceHeight = surface->GetHeight();
  if (sourceWidth <= 0 || sourceHeight <= 0) return false;
  if (width <= 0 || height <= 0 || width > sourceWidth || height > sourceHeight ||
      width > kMaxSnapshotSide || height > kMaxSnapshotSide)
    return false;
  const int32_t step = bits / 8;
  const int32_t pitch = surface->GetPitch();
  // A shorter pitch would read each row into the next, or past the surface.
  if (int64_t{pitch} < int64_t{sourceWidth} * step) return false;
  const uint8_t* base = surface->GetPixelAddress(0, 0);
  if (base == nullptr) return false;

  buffer.width = width;
  buffer.height = height;
  buffer.pitch = SnapshotPitch(width);
  buffer.bytes.assign(static_cast<size_t>(buffer.pitch) * static_cast<size_t>(height), 0);
  // Only the rows and columns taken are read: a huge surface costs what it shows.
  std::vector<size_t> columns(static_cast<size_t>(width));
  // Byte offsets of the columns taken, worked out once for all rows. Going from 10 columns to 4
  // takes 0, 2, 5 and 7, which are offsets 0, 6, 15 and 21 in a 24-bit surface. The product is
  // 64-bit because two large widths would overflow int32.
  for (int32_t x = 0; x < width; ++x)
    columns[static_cast<size_t>(x)] =
        static_cast<size_t>(int64_t{x} * sourceWidth / width) * static_cast<size_t>(step);
  // With 32 bits and no column skipped, a row can be copied as it stands. Rows may still be
  // skipped, since the height plays no part here.
  const bool whole = width == sourceWidth && bits == 32;
  for (int32_t y = 0; y < height; ++y) {
    const int64_t row = int64_t{y} * sourceHeight / height;
    const uint8_t* from = base + static_cast<size_t>(row) * static_cast<size_t>(pitch);
    uint8_t* to = buffer.bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(buffer.pitch);
    if (whole) {
      std::memcpy(to, from, static_cast<size_t>(width) * 4);
      continue;
    }
    for (const size_t column : columns) {
      const uint8_t* pixel = from + column;
      to[0] = pixel[0];
      to[1] = pixel[1];
      to[2] = pixel[2];
      to[3] = bits == 32 ? pixel[3] : 255;
      to += 4;
    }
  }
  buffer.valid = true;
  return true;
}

bool CopySurfacePixels(ISurface* surface, PixelBuffer& buffer) {
  // The surface must be checked here already, because its size is asked for before
  // SampleSurfacePixels makes its own checks.
  if (surface == nullptr || !surface->HasPixel()) {
    buffer.Clear();
    return false;
  }
  return SampleSurfacePixels(surface, surface->GetWidth(), surface->GetHeight(), buffer);
}

bool CopyAlphaAsGrey(const PixelBuffer& source, debugger::CDibSurface& target) {
  return ConvertSnapshotInto(source, target,
                             [](const uint8_t* s, uint8_t* t) { t[0] = t[1] = t[2] = s[3]; });
}

bool CopyColour(const PixelBuffer& source, debugger::CDibSurface& target) {
  return ConvertSnapshotInto(source, target,
                             [](const uint8_t* s, uint8_t* t) { std::memcpy(t, s, 3); });
}

// Reads the target's bytes as the background, so the caller must have filled the target first.
// Alpha 0 leaves the background as it is. Because of the shift by 8, alpha 255 over a background
// of 0 turns a source of 255 into 255 x 255 >> 8 = 254.
bool BlendColourOverBackground(const PixelBuffer& source, debugger::CDibSurface& target) {
  return ConvertSnapshotInto(source, target, [](const uint8_t* s, uint8_t* t) {
    const int32_t alpha = s[3];
    for (int32_t i = 0; i < 3; ++i) {
      // Arithmetic shift: a darker source rounds towards it, as the original did.
      t[i] = static_cast<uint8_t>(t[i] + (((s[i] - t[i]) * alpha) >> 8));
    }
  });
}

float ClampZoom(float zoom) {
  // NaN falls to the smallest zoom rather than through the clamp.
  if (!(zoom >= kMinZoom)) return kMinZoom;
  return std::min(zoom, kMaxZoom);
}

// ---- Pictures ----

// As a colour-on-colour StretchBlt: nothing smoothed.
void StretchPicture(const debugger::CDibSurface& source, int32_t sx, int32_t sy, int32_t sw,
                    int32_t sh, debugger::CDibSurface& target, int64_t dx, int64_t dy, int64_t dw,
                    int64_t dh) {
  if (!source.Created() || !target.Created() || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // Cuts the target rectangle to the target picture. The source is not cut here: columns and rows
  // outside it are skipped further down. An empty height needs no test, as the row loop then does
  // not run.
  const int64_t left = std::max<int64_t>(dx, 0);
  const int64_t top = std::max<int64_t>(dy, 0);
  const int64_t right = std::min<int64_t>(dx + dw, target.Width());
  const int64_t bottom = std::min<int64_t>(dy + dh, target.Height());
  if (left >= right) return;
  // Each target column's source column, -1 outside the source: one division per column.
  std::vector<int32_t> columns(static_cast<size_t>(right - left));
  for (int64_t x = left; x < right; ++x) {
    // Since x is at least dx, the division rounds down. With sw 100 and dw 400, target columns 0
    // to 3 take source column 0 and column 4 takes 1.
    const int64_t fromX = sx + (x - dx) * sw / dw;
    columns[static_cast<size_t>(x - left)] =
        fromX >= 0 && fromX < source.Width() ? static_cast<int32_t>(fromX) : -1;
  }
  for (int64_t y = top; y < bottom; ++y) {
    const int64_t fromY = sy + (y - dy) * sh / dh;
    if (fromY < 0 || fromY >= source.Height()) continue;
    const uint8_t* row = source.Pixel(0, static_cast<int32_t>(fromY));
    uint8_t* to = target.Pixel(static_cast<int32_t>(left), static_cast<int32_t>(y));
    for (const int32_t column : columns) {
      if (column >= 0) std::memcpy(to, row + static_cast<size_t>(column) * 3, 3);
      to += 3;
    }
  }
}

bool ResizePicture(debugger::CDibSurface& picture, int32_t width, int32_t height) {
  // A picture that already fits keeps its old pixels, so callers have to paint over them.
  if (picture.Created() && picture.Width() == width && picture.Height() == height) return true;
  picture.Release();
  return picture.Create(width, height);
}

namespace {

// A size times the zoom, truncated, kept inside int32 for any screen size.
int32_t ZoomedSize(int32_t size, float zoom) {
  // 101 at zoom 0.25 gives 25.25 and so 25. Small sizes can reach 0, which StretchPicture draws as
  // nothing.
  const double scaled = std::trunc(static_cast<double>(size) * zoom);
  return static_cast<int32_t>(std::clamp<double>(scaled, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- The running engine ----

SpriteViewSource CurrentSpriteSource() {
  fenno::CPLOV* engine = fenno::GetSpriteEngine();
  fenno::CSpriteManager* manager = engine != nullptr ? engine->Manager() : nullptr;
  fenno::CSpriteViewState* view = manager != nullptr ? manager->View() : nullptr;
  if (view == nullptr) return {};
  // The table is borrowed from the engine's view state, not copied, so the source should be
  // fetched anew for use rather than stored.
  SpriteViewSource source{&view->current, 0, 0};
  if (ISurface* screen = manager->MainSurface(); screen != nullptr) {
    source.screenWidth = screen->GetWidth();
    source.screenHeight = screen->GetHeight();
  }
  return source;
}

int32_t CurrentSpriteViewMode() {
  fenno::CPLOV* engine = fenno::GetSpriteEngine();
  fenno::CSpriteManager* manager = engine != nullptr ? engine->Manager() : nullptr;
  return manager != nullptr ? manager->ViewMode() : 0;
}

// ---- CSpriteView ----

void CSpriteView::LoadSettings() {
  const std::optional<platform::SettingValue> stored =
      platform::ReadSetting(kPartsSettingsKey, kDrawTypeValue);
  const uint32_t* bits = stored ? std::get_if<uint32_t>(&*stored) : nullptr;
  const uint32_t drawType = bits != nullptr ? *bits : 3;
  alpha_ = (drawType & 1) != 0;
  colour_ = (drawType & 2) != 0;
  placed_ = (drawType & 4) != 0;
  // Comes after the flags because SetBackground renders the snapshot again and needs the new draw
  // type. With no stored colour the present one stays.
  SetBackground(LoadColourSetting(kViewColourValue, background_));
}

bool CSpriteView::SaveSettings() const {
  const uint32_t drawType = (alpha_ ? 1u : 0u) | (colour_ ? 2u : 0u) | (placed_ ? 4u : 0u);
  // The colour is written only if the draw type was.
  return platform::WriteSetting(kPartsSettingsKey, kDrawTypeValue, drawType) &&
         StoreColourSetting(kViewColourValue, background_);
}

ViewDrawType CSpriteView::DrawType() const {
  return static_cast<ViewDrawType>((alpha_ ? 1 : 0) | (colour_ ? 2 : 0));
}

bool CSpriteView::Command(int32_t id) {
  switch (id) {
    case kCmdViewAlpha:
      alpha_ = !alpha_;
      break;
    case kCmdViewColour:
      colour_ = !colour_;
      break;
    case kCmdZoomIn:
      SetZoom(zoom_ + kZoomStep);
      break;
    case kCmdZoomOut:
      SetZoom(zoom_ - kZoomStep);
      break;
    case kCmdPlacedView:
      placed_ = !placed_;
      // Returns without rendering: placing changes where image_ is drawn, not its pixels, and
      // Redraw notices the flag itself.
      return true;
    default:
      return false;
  }
  ConvertPixels();
  return true;
}

void CSpriteView::SetBackground(debugger::Rgb colour) {
  background_ = colour & 0xFFFFFF;
  ConvertPixels();
}

void CSpriteView::SetZoom(float zoom) {
  zoom_ = ClampZoom(zoom);
}

void CSpriteView::StepZoomByWheel(int32_t delta) {
  // One call moves one step however far the wheel turned: -240 is -2 notches and still one step
  // out.
  SetZoom(delta / 120 < 0 ? zoom_ - kZoomStep : zoom_ + kZoomStep);
}

void CSpriteView::Tick(int32_t selected, const SpriteViewSource& source) {
  // The pixels are read when the selection changes, not on each tick. After a failed load held_ is
  // -1, so a selection that cannot be read is tried again on the next tick.
  if (selected != held_) LoadSprite(selected, source.table);
  Redraw(source);
}

bool CSpriteView::LoadSprite(int32_t number, const fenno::CSpriteTable* table) {
  const fenno::CSpriteRecord* record =
      number >= 0 && table != nullptr ? fenno::FindSprite(number, *table) : nullptr;
  if (record == nullptr || !CopySurfacePixels(record->surface, buffer_)) {
    // Needed for a missing record, where the copy was never called and the buffer still holds the
    // previous sprite.
    buffer_.Clear();
    held_ = -1;
    ConvertPixels();
    return false;
  }
  held_ = number;
  ConvertPixels();
  return true;
}

void CSpriteView::ConvertPixels() {
  // Counted even when there is nothing to render, so that Redraw also notices an emptied snapshot.
  ++converted_;
  if (!buffer_.valid || !ResizePicture(image_, buffer_.width, buffer_.height)) {
    image_.Release();
    return;
  }
  // ResizePicture may hand back the old pixels, and the blend mixes with what is there, so the
  // background has to be laid down before the switch. The background-only type is finished at this
  // point.
  debugger::FillRect24(image_, 0, 0, image_.Width(), image_.Height(), background_);
  switch (DrawType()) {
    case kDrawAlphaGrey:
      CopyAlphaAsGrey(buffer_, image_);
      break;
    case kDrawColour:
      CopyColour(buffer_, image_);
      break;
    case kDrawBlend:
      BlendColourOverBackground(buffer_, image_);
      break;
    case kDrawBackground:
      break;
  }
}

void CSpriteView::Resize(int32_t width, int32_t height) {
  // A size of 0 is allowed and makes DrawPicture release the canvas.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

void CSpriteView::ScrollTo(int32_t horizontal, int32_t vertical) {
  // The ranges are those of the last Redraw and start at 0, so a scroll before the first Redraw
  // stays at 0.
  hs_ = std::clamp(horizontal, 0, hRange_);
  vs_ = std::clamp(vertical, 0, vRange_);
}

void CSpriteView::Redraw(const SpriteViewSource& source) {
  // The position is read from the table on each call, so a sprite that moves is followed without a
  // new snapshot.
  const fenno::CSpriteRecord* record =
      held_ >= 0 && source.table != nullptr ? fenno::FindSprite(held_, *source.table) : nullptr;
  const int32_t spriteX = record != nullptr ? record->x : 0;
  const int32_t spriteY = record != nullptr ? record->y : 0;
  const bool placed = placed_ && held_ >= 0;
  // The bars reach what is drawn: the image alone, or the whole screen.
  const int32_t extentW =
      placed ? ZoomedSize(source.screenWidth, zoom_) : ZoomedSize(buffer_.width, zoom_);
  const int32_t extentH =
      placed ? ZoomedSize(source.screenHeight, zoom_) : ZoomedSize(buffer_.height, zoom_);
  // An image 200 wide at zoom 2 spans 400 pixels; in a view of 300 the last scroll position is
  // 100. Whatever fits gets a range of 0.
  hRange_ = std::max(extentW - width_, 0);
  vRange_ = std::max(extentH - height_, 0);
  // Pulls the old positions into the new ranges, for instance after zooming out. It must run
  // before hs_ and vs_ go into the key below.
  ScrollTo(hs_, vs_);

  // All that DrawPicture depends on. A new input to the drawing must be added here, or the picture
  // would stay as it was when that input changes. converted_ stands for the pixels, the draw type
  // and the background colour.
  const std::array<int64_t, 12> drawnFrom = {static_cast<int64_t>(converted_),
                                             held_,
                                             placed,
                                             spriteX,
                                             spriteY,
                                             source.screenWidth,
                                             source.screenHeight,
                                             hs_,
                                             vs_,
                                             width_,
                                             height_,
                                             std::bit_cast<uint32_t>(zoom_)};
  if (drawnFrom != drawnFrom_ || generation_ == 0) {
    drawnFrom_ = drawnFrom;
    DrawPicture(spriteX, spriteY, placed, source);
  }
  // Done on each call, since the mouse is not part of the key.
  DrawReadout(spriteX, spriteY, placed);
}

void CSpriteView::DrawPicture(int32_t spriteX, int32_t spriteY, bool placed,
                              const SpriteViewSource& source) {
  ++generation_;
  if (width_ > 0 && height_ > 0 && ResizePicture(canvas_, width_, height_)) {
    // Also covers what the drawing below leaves untouched, and is the whole picture when there is
    // no snapshot.
    debugger::FillRect24(canvas_, 0, 0, width_, height_, kViewOutside);
    if (buffer_.valid) {
      if (placed) {
        DrawPlaced(spriteX, spriteY, source.screenWidth, source.screenHeight);
      } else {
        DrawPlain();
      }
    }
  } else {
    canvas_.Release();
  }
}

void CSpriteView::DrawPlain() {
  const int32_t w = image_.Width(), h = image_.Height();
  // At zoom 1 scroll positions are source pixels. The rectangle keeps its full size, so its far
  // end may lie past the image; those pixels stay grey.
  if (zoom_ == 1.0f) {
    StretchPicture(image_, hs_, vs_, w, h, canvas_, 0, 0, w, h);
    return;
  }
  // Scroll positions count zoomed pixels, hence the division: position 10 at zoom 4 starts at
  // source pixel 2, so the picture pans by whole source pixels.
  StretchPicture(image_, static_cast<int32_t>(hs_ / zoom_), static_cast<int32_t>(vs_ / zoom_), w, h,
                 canvas_, 0, 0, ZoomedSize(w, zoom_), ZoomedSize(h, zoom_));
}

void CSpriteView::DrawPlaced(int32_t spriteX, int32_t spriteY, int32_t screenW, int32_t screenH) {
  const int32_t w = image_.Width(), h = image_.Height();
  // The screen's right edge in canvas coordinates: a 640 wide screen at zoom 0.5, scrolled by 20,
  // ends at 300.
  const int64_t screenRight = int64_t{ZoomedSize(screenW, zoom_)} - hs_;
  const int64_t screenBottom = int64_t{ZoomedSize(screenH, zoom_)} - vs_;
  const auto fill = [this](int64_t x, int64_t y, int64_t right, int64_t bottom, debugger::Rgb c) {
    // Clamped while still 64-bit, so the casts to int32 below cannot lose anything.
    x = std::clamp<int64_t>(x, 0, width_);
    y = std::clamp<int64_t>(y, 0, height_);
    right = std::clamp<int64_t>(right, 0, width_);
    bottom = std::clamp<int64_t>(bottom, 0, height_);
    if (right > x && bottom > y) {
      debugger::FillRect24(canvas_, static_cast<int32_t>(x), static_cast<int32_t>(y),
                           static_cast<int32_t>(right - x), static_cast<int32_t>(bottom - y), c);
    }
  };
  // Painted in layers: the background over the screen area, then the sprite, then grey over
  // everything beyond the screen. Covering any earlier would let a sprite that reaches past the
  // edge show there.
  fill(0, 0, screenRight, screenBottom, background_);
  if (zoom_ == 1.0f) {
    StretchPicture(image_, 0, 0, w, h, canvas_, int64_t{spriteX} - hs_, int64_t{spriteY} - vs_, w,
                   h);
  } else {
    const int64_t x = static_cast<int64_t>(std::trunc(static_cast<double>(spriteX) * zoom_));
    const int64_t y = static_cast<int64_t>(std::trunc(static_cast<double>(spriteY) * zoom_));
    StretchPicture(image_, 0, 0, w, h, canvas_, x - hs_, y - vs_, ZoomedSize(w, zoom_),
                   ZoomedSize(h, zoom_));
  }
  // What lies off the screen is covered, the image's overhang too.
  fill(screenRight, 0, width_, height_, kViewOutside);
  fill(0, screenBottom, width_, height_, kViewOutside);
}

void CSpriteView::DrawReadout(int32_t spriteX, int32_t spriteY, bool placed) {
  // Emptied first, so the early returns leave no text from an earlier pixel.
  readout_ = {};
  if (!mouseInside_ || !buffer_.valid) return;
  // Undoes scroll and zoom: mouse 10 with scroll 30 at zoom 4 is pixel 10. In the placed view that
  // is a screen position, and taking off the sprite's own gives the pixel within it.
  int64_t u = static_cast<int64_t>(static_cast<double>(mouseX_ + int64_t{hs_}) / zoom_);
  int64_t v = static_cast<int64_t>(static_cast<double>(mouseY_ + int64_t{vs_}) / zoom_);
  if (placed) {
    u -= spriteX;
    v -= spriteY;
  }
  // Also ensures that Pixel does not return null below.
  if (u < 0 || v < 0 || u >= buffer_.width || v >= buffer_.height) return;
  const uint8_t* pixel = buffer_.Pixel(static_cast<int32_t>(u), static_cast<int32_t>(v));
  // The snapshot holds blue, green, red, alpha, so red is read from index 2 and blue from 0.
  readout_[0] = common::FormatString(" [R:%3d] [G:%3d] [B:%3d] [A:%3d]", pixel[2], pixel[1],
                                     pixel[0], pixel[3]);
  // Positions are shown counting from 1, so the last column of a 64 wide sprite reads 64/64.
  readout_[1] = common::FormatString(
      " [X:%4d/%4d] [Y:%4d/%4d] [Zoom:%2.02f]", static_cast<int32_t>(u + 1), buffer_.width,
      static_cast<int32_t>(v + 1), buffer_.height, static_cast<double>(zoom_));
}

}  // namespace dpparts
