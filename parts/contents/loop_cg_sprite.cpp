/*
 * Plays a numbered run of CGs as a loop driven by elapsed time. SetLoopCG picks one of two modes
 * from the format of the first CG: one handle whose CG is swapped as frameOffset_ moves, or one
 * handle per frame with current_ choosing which is shown. UpdateTime advances whichever index
 * applies and raises changed_. SetShow must run after a step in the preloaded mode, since it is
 * what hides the old frame and shows the new one.
 */
#include "parts/contents/loop_cg_sprite.h"

#include <algorithm>

#include "formats/cg/decode_cg.h"
#include "parts/contents/numeral_sprite.h"

namespace partsengine {
namespace {

// Preloading makes one sprite a frame: a count past this (a pattern without a
// number would name the same CG each time) is refused rather than filling memory.
constexpr int32_t kMaxPreloadedFrames = 65536;

}  // namespace

CLoopCGSprite::~CLoopCGSprite() = default;

std::string CLoopCGSprite::CGName(int32_t frame) const {
  // The sum is made in 64 bits because first_ + frame may pass the int32 range, where signed
  // overflow would be undefined.
  return FormatGlyphName(pattern_, static_cast<int32_t>(int64_t{first_} + frame));
}

bool CLoopCGSprite::SetLoopCG(const std::string& pattern, int32_t first, int32_t count,
                              int32_t frameTime) {
  if (pattern == pattern_ && first == first_ && count == count_ && frameTime == frameTime_) {
    return true;
  }
  // The first frame's format decides for the whole run; later frames are not looked at.
  const int32_t format = SpriteEngineBridge::GetCGFormat(FormatGlyphName(pattern, first));
  const bool single = format == decodecg::kFormatJPEG || format == decodecg::kFormatQZJ;
  if (!single && count > kMaxPreloadedFrames) return false;
  frames_.Clear();
  // 64 bits: first + count may pass the int32 range.
  const int64_t end = single ? int64_t{first} + 1 : int64_t{first} + count;
  // With first 5 and count 3 the preloaded mode makes handles for 5, 6 and 7, while the single
  // mode makes one for 5. A count of 0 or less makes none in the preloaded mode.
  for (int64_t n = first; n < end; ++n) {
    auto* handle = new SpriteHandle(context_);
    if (!handle->SetCG(FormatGlyphName(pattern, static_cast<int32_t>(n)))) {
      // This handle is not in frames_ yet, so clearing the list would not free it.
      handle->Delete();
      delete handle;
      return false;
    }
    frames_.handles.push_back(handle);
  }
  pattern_ = pattern;
  first_ = first;
  count_ = count;
  frameTime_ = frameTime;
  single_ = single;
  frameOffset_ = 0;
  // The first update after a new loop is swallowed, so time that passed before the loop was set
  // does not shorten its first frame.
  skipNext_ = true;
  remainder_ = 0;
  current_ = 0;
  changed_ = true;
  return true;
}

void CLoopCGSprite::SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  const SurfaceArea area{x, y, width, height};
  if (area == area_) return;
  area_ = area;
  changed_ = true;
}

SpriteHandle* CLoopCGSprite::Current() {
  // An empty list also ends here, since current_ is 0 and HandleCount() is 0.
  if (current_ < 0 || current_ >= HandleCount()) return nullptr;
  SpriteHandle* handle = frames_.handles[static_cast<size_t>(current_)];
  return handle->HasSprite() ? handle : nullptr;
}

SurfaceArea CLoopCGSprite::VisibleOf(SpriteHandle& handle) {
  int32_t width = 0, height = 0;
  if (handle.HasSprite()) SpriteEngineBridge::GetSpriteSize(handle.Number(), &width, &height);
  return ClipSurfaceArea(area_, width, height);
}

void CLoopCGSprite::BuildAt(const PartsPlacement& at) {
  // Hidden frames are placed as well, so a change of frame needs no new placement before it is
  // shown. Each one is anchored by its own visible size, as frames may differ in size.
  for (SpriteHandle* handle : frames_.handles) {
    if (!handle->HasSprite()) break;
    handle->SetSurfaceArea(area_.x, area_.y, area_.width, area_.height);
    PlaceSprite(*handle, projection_, VisibleOf(*handle), at);
  }
}

void CLoopCGSprite::SetZ(int32_t z) {
  for (SpriteHandle* handle : frames_.handles) handle->SetZ(z);
}

void CLoopCGSprite::SetShow(bool show) {
  for (int32_t i = 0; i < HandleCount(); ++i) {
    // In the single mode current_ stays 0, so the one handle simply follows show.
    frames_.handles[static_cast<size_t>(i)]->SetShow(show && i == current_);
  }
}

void CLoopCGSprite::SetBlendRate(int32_t rate) {
  frames_.SetBlendRate(rate);
}

void CLoopCGSprite::SetDrawMethod(int32_t method) {
  for (SpriteHandle* handle : frames_.handles) handle->SetDrawMethod(method);
}

void CLoopCGSprite::SetAlphaClipper(int32_t spriteNumber) {
  frames_.SetAlphaClipper(spriteNumber);
}

void CLoopCGSprite::SetAddColor(int32_t r, int32_t g, int32_t b) {
  frames_.SetAddColor(r, g, b);
}

void CLoopCGSprite::SetMultiplyColor(int32_t r, int32_t g, int32_t b) {
  for (SpriteHandle* handle : frames_.handles) handle->SetMultiplyColor(r, g, b);
}

bool CLoopCGSprite::HasContent() {
  for (SpriteHandle* handle : frames_.handles) {
    if (handle->HasSprite()) return true;
  }
  return false;
}

int32_t CLoopCGSprite::GetSpriteNumber() {
  if (current_ < 0 || current_ >= HandleCount()) return -1;
  return frames_.handles[static_cast<size_t>(current_)]->Number();
}

void CLoopCGSprite::CollectSpriteNumbers(std::vector<int32_t>& numbers) {
  for (SpriteHandle* handle : frames_.handles) numbers.push_back(handle->Number());
}

bool CLoopCGSprite::IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at,
                                bool pixelDecide) {
  if (current_ < 0 || current_ >= HandleCount()) return false;
  // The handles are placed first, so the test is made against the placement passed in and not one
  // left from an earlier build. This moves the sprites as a side effect.
  BuildAt(at);
  return frames_.handles[static_cast<size_t>(current_)]->IsPointIn(px, py, pixelDecide);
}

int32_t CLoopCGSprite::OriginXAt(const PartsPlacement& at) {
  if (current_ < 0 || current_ >= HandleCount()) return 0;
  return at.OriginX(VisibleOf(*frames_.handles[static_cast<size_t>(current_)]).width);
}

int32_t CLoopCGSprite::OriginYAt(const PartsPlacement& at) {
  if (current_ < 0 || current_ >= HandleCount()) return 0;
  return at.OriginY(VisibleOf(*frames_.handles[static_cast<size_t>(current_)]).height);
}

int32_t CLoopCGSprite::GetWidth() {
  SpriteHandle* handle = Current();
  // This is the whole sprite's width; the surface area does not reduce it, unlike the width that
  // OriginXAt uses.
  return handle != nullptr ? SpriteEngineBridge::GetSpriteWidth(handle->Number()) : 0;
}

int32_t CLoopCGSprite::GetHeight() {
  SpriteHandle* handle = Current();
  return handle != nullptr ? SpriteEngineBridge::GetSpriteHeight(handle->Number()) : 0;
}

void CLoopCGSprite::UpdateTime(int32_t elapsedMs) {
  // The check for an empty list also protects the modulo by HandleCount() below, and the one on
  // frameTime_ the division.
  if (frameTime_ <= 0 || frames_.handles.empty()) return;
  if (skipNext_) {
    skipNext_ = false;
    return;
  }
  // Negative times are not expected; they move nothing rather than leave the frames.
  const int64_t t = std::max<int64_t>(int64_t{elapsedMs} + remainder_, 0);
  // Time short of a full frame is carried over. With a frame time of 100, a remainder of 30 and
  // 250 elapsed, t is 280: two steps, and 80 is kept.
  const int64_t steps = t / frameTime_;
  remainder_ = static_cast<int32_t>(t % frameTime_);
  if (!single_) {
    // Several steps may pass in one update: with 4 frames, two steps from index 3 lead to index 1.
    current_ = static_cast<int32_t>((current_ + steps) % HandleCount());
  } else if (steps > 0 && count_ > 0) {
    // Without a count there is no other frame: the first image stays.
    frameOffset_ = static_cast<int32_t>((frameOffset_ + steps) % count_);
    // The same handle takes the next CG, so current_ keeps pointing at it and frameOffset_ alone
    // records the position in the loop.
    frames_.handles.front()->SetCG(
        FormatGlyphName(pattern_, static_cast<int32_t>(int64_t{first_} + frameOffset_)));
  }
  changed_ = true;
}

void CLoopCGSprite::RestartAnimation() {
  skipNext_ = true;
  // The partial frame time is dropped, so the frame held now gets its full time again after the
  // skipped update.
  remainder_ = 0;
  changed_ = true;
}

bool CLoopCGSprite::Save(fileimage::CFileImageMaker& maker) {
  // Load reads these fields in the same order. The position in the loop and the carried time are
  // not written.
  maker.WriteCString(pattern_);
  maker.WriteInt32(first_);
  maker.WriteInt32(count_);
  maker.WriteInt32(frameTime_);
  maker.WriteInt32(area_.x);
  maker.WriteInt32(area_.y);
  maker.WriteInt32(area_.width);
  maker.WriteInt32(area_.height);
  return true;
}

bool CLoopCGSprite::Load(common::FileImageCursor& cursor) {
  std::string pattern;
  int32_t first = 0, count = 0, frameTime = 0;
  SurfaceArea area;
  if (!cursor.ReadCString(pattern) || !cursor.ReadInt32(first) || !cursor.ReadInt32(count) ||
      !cursor.ReadInt32(frameTime) || !cursor.ReadInt32(area.x) || !cursor.ReadInt32(area.y) ||
      !cursor.ReadInt32(area.width) || !cursor.ReadInt32(area.height)) {
    return false;
  }
  SetSurfaceArea(area.x, area.y, area.width, area.height);
  return SetLoopCG(pattern, first, count, frameTime);
}

}  // namespace partsengine
