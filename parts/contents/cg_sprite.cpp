#include "parts/contents/cg_sprite.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/main_system.h"
#include "common/messages.h"
#include "common/path.h"
#include "parts/base/parts_host.h"
#include "parts/message_texts.h"
#include "sprite/sprite_record.h"

namespace partsengine {

namespace m = messages::parts;

std::string GetSaveFolderPath() {
  auto* paths = QueryMainSystem<IZududPath>(common::kZududPathGuid);
  if (paths == nullptr) return {};
  const char* folder = paths->GetSaveFolder();
  return folder != nullptr ? folder : "";
}

CCGSprite::CCGSprite(const SpriteHandleContext& context, const PartsProjection* projection)
    : CSingleSpriteContent(context, projection) {}

bool CCGSprite::SetCG(const std::string& name, int32_t drawType) {
  if (name == name_ && drawType == drawType_) return true;
  if (name.empty()) {
    sprite_.Delete();
  } else if (name.starts_with(m::kSavePrefix)) {
    const std::string path = GetSaveFolderPath() +
                             common::AddTrailingBackslash(GetIniSaveFolder()) +
                             name.substr(std::string_view(m::kSavePrefix).size());
    if (!sprite_.SetCGFromFileWithDrawType(path, drawType)) return false;
  } else if (!sprite_.SetCGWithDrawType(name, drawType, 0, 0)) {
    return false;
  }
  name_ = name;
  drawType_ = drawType;
  changed_ = true;
  return true;
}

void CCGSprite::SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (x < 0 || y < 0 || width < 0 || height < 0) return;
  area_ = {x, y, width, height};
  changed_ = true;
}

void CCGSprite::PlaceOn(fenno::CSpriteRecord& record, const PartsPlacement& at) {
  // Memory out: the record stays where it was.
  if (!fenno::SetSpriteSurfaceArea(record, {area_.x, area_.y, area_.width, area_.height})) return;
  const SurfaceArea visible = ClipSurfaceArea(area_, record.width, record.height);
  // The plain case first: the general test takes three remainders.
  const bool plain =
      at.magX == 1.0f && at.magY == 1.0f && at.rotX == 0 && at.rotY == 0 && at.rotZ == 0;
  if (plain || at.IsIdentity()) {
    record.transformMode = fenno::kTransformRect;
    record.x = at.OriginX(visible.width);
    record.y = at.OriginY(visible.height);
    return;
  }
  if (visible.width < 1 || visible.height < 1) return;
  record.transformMode = fenno::kTransformQuad;
  CornerKey key{};
  if (projection_ != nullptr) key.projection = *projection_;
  key.visible = visible;
  key.at = at;
  // A null projection projects to zeros; the zeroed copy must not pass for it.
  if (!cornersKept_ || projection_ == nullptr || std::memcmp(&key, &cornerKey_, sizeof key) != 0) {
    MakeTransformCorners(projection_, visible, at, corners_);
    cornerKey_ = key;
    cornersKept_ = projection_ != nullptr;
  }
  // Without a look the corners stay at zero: the sprite covers nothing.
  fenno::SetSpriteCorners(record, corners_);
}

void CCGSprite::BuildAt(const PartsPlacement& at) {
  if (!sprite_.HasSprite()) return;
  if (!thumbnailMode_ && sprite_.Number() >= 1) {
    if (fenno::CSpriteRecord* record = sprite_.Record()) {
      PlaceOn(*record, at);
      return;
    }
  }
  if (thumbnailMode_) {
    sprite_.SetTransformMode(fenno::kTransformRect);
    if (reductionSize_ <= 0) {
      common::ShowMessageBox("%s", m::kThumbnailWithoutReduction);
      return;
    }
    sprite_.SetSurfaceArea(0, 0, 0, 0);
    const int32_t px = at.OriginX(GetWidth());
    const int32_t py = at.OriginY(GetHeight());
    sprite_.SetPos(px - px % reductionSize_, py - py % reductionSize_);
    return;
  }
  sprite_.SetSurfaceArea(area_.x, area_.y, area_.width, area_.height);
  PlaceSprite(sprite_, projection_, Visible(), at);
}

bool CCGSprite::IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at, bool pixelDecide) {
  if (!sprite_.HasSprite()) return false;
  if (!thumbnailMode_ && sprite_.Number() >= 1) {
    if (fenno::CSpriteRecord* record = sprite_.Record()) {
      PlaceOn(*record, at);
      return fenno::IsPointInSpriteRecord(*record, px, py, pixelDecide);
    }
  }
  return CSingleSpriteContent::IsPointInAt(px, py, at, pixelDecide);
}

bool CCGSprite::SetThumbnailReductionSize(int32_t size) {
  if (size != reductionSize_) {
    reductionSize_ = size;
    changed_ = true;
  }
  return true;
}

bool CCGSprite::SetThumbnailMode(bool on) {
  thumbnailMode_ = on;
  if (name_.empty()) return true;
  if (on) {
    const std::string thumbnail = std::string(m::kThumbnailPrefix) + name_;
    if (!SpriteEngineBridge::ExistsCG(thumbnail)) return true;
    // The reduction size is any int of the script's: the product in 64 bits, held to
    // int32, where the stretch refuses what is too large.
    const auto scaled = [this](int32_t side) {
      return static_cast<int32_t>(
          std::clamp<int64_t>(int64_t{side} * reductionSize_, INT32_MIN, INT32_MAX));
    };
    const int32_t w = SpriteEngineBridge::GetCGWidth(thumbnail);
    const int32_t h = SpriteEngineBridge::GetCGHeight(thumbnail);
    if (!sprite_.SetCG(thumbnail) || !sprite_.StretchTo(scaled(w), scaled(h))) {
      return false;
    }
    sprite_.SetPos(0, 0);
    changed_ = true;
    return true;
  }
  if (!sprite_.SetCGWithDrawType(name_, drawType_, 0, 0)) return false;
  changed_ = true;
  return true;
}

bool CCGSprite::Save(fileimage::CFileImageMaker& maker) {
  maker.WriteCString(name_);
  maker.WriteInt32(drawType_);
  maker.WriteInt32(area_.x);
  maker.WriteInt32(area_.y);
  maker.WriteInt32(area_.width);
  maker.WriteInt32(area_.height);
  return true;
}

bool CCGSprite::Load(common::FileImageCursor& cursor) {
  std::string name;
  int32_t drawType = 0;
  SurfaceArea area;
  if (!cursor.ReadCString(name) || !cursor.ReadInt32(drawType) || !cursor.ReadInt32(area.x) ||
      !cursor.ReadInt32(area.y) || !cursor.ReadInt32(area.width) ||
      !cursor.ReadInt32(area.height)) {
    return false;
  }
  if (!SetCG(name, drawType)) return false;
  SetSurfaceArea(area.x, area.y, area.width, area.height);
  changed_ = true;
  return true;
}

}  // namespace partsengine
