#include "parts/contents/flash_sprite.h"

#include <algorithm>

#include "common/messages.h"

namespace partsengine {

CFlashSprite::CFlashSprite(const SpriteHandleContext& context, PartsSoundPool& pool,
                           swf::FlashEngine* engine, IDecompressor* decompressor,
                           IPartsSoundOutput& output)
    : context_(context), pool_(pool), output_(output), movie_(decompressor), engine_(engine) {}

CFlashSprite::~CFlashSprite() {
  Reset();
}

int32_t CFlashSprite::Release() {
  const int32_t left = --refCount_;
  if (left <= 0) {
    delete this;
    return 0;
  }
  return left;
}

void CFlashSprite::Reset() {
  stack_.clear();
  constantPool_.clear();
  StopSounds();
  ReleaseSounds();
  ClearDisplayList();
  characters_.clear();
  for (auto& entry : bitmaps_) entry.second->Release();
  bitmaps_.clear();
  frameStarts_.clear();
  frameCount_ = 0;
  pendingFrame_ = 0;
  name_.clear();
  ticks_ = 0;
  frameCounter_ = 0;
  tagIndex_ = 0;
  xmin_ = xmax_ = ymin_ = ymax_ = 0;
  firstUpdate_ = false;
  ended_ = true;
}

bool CFlashSprite::Load(const std::string& name) {
  if (!name_.empty() && name == name_) return true;
  Reset();
  std::vector<uint8_t> bytes;
  if (engine_ == nullptr || !engine_->LoadMovieBytes(name, bytes)) return false;
  return LoadBytes(name, bytes);
}

bool CFlashSprite::LoadBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  Reset();
  if (!movie_.Parse(bytes.data(), bytes.size())) {
    movie_.Reset();
    return false;
  }
  if (!movie_.MessageText().empty()) common::ShowMessageBox("%s", movie_.MessageText().c_str());
  xmin_ = movie_.XMin();
  xmax_ = movie_.XMax();
  ymin_ = movie_.YMin();
  ymax_ = movie_.YMax();
  if (!BuildDictionaries() || !BuildFrameTable()) {
    Reset();
    movie_.Reset();
    return false;
  }
  name_ = name;
  firstUpdate_ = true;
  ended_ = false;
  frameCounter_ = 1;
  return true;
}

template <typename Visit>
void CFlashSprite::ForEachSprite(Visit visit) {
  for (auto& entry : display_) {
    if (context_.firstSpriteNumber != nullptr && entry.second.sprite.HasSprite()) {
      visit(entry.second);
    }
  }
}

void CFlashSprite::Origin(int32_t x, int32_t y, int32_t originMode, int32_t& ox,
                          int32_t& oy) const {
  ox = x + xmin_ + OriginOffsetX(originMode, xmax_ - xmin_);
  oy = y + ymin_ + OriginOffsetY(originMode, ymax_ - ymin_);
}

void CFlashSprite::Build(int32_t x, int32_t y, int32_t originMode, float, float, float, float,
                         float) {
  int32_t ox = 0, oy = 0;
  Origin(x, y, originMode, ox, oy);
  ForEachSprite([&](FlashDisplayItem& item) {
    if (item.transformMode == 0) {
      item.sprite.SetPos(ox + item.offsetX, oy + item.offsetY);
      return;
    }
    float moved[24];
    std::copy(std::begin(item.quad), std::end(item.quad), moved);
    for (int corner = 0; corner < 4; ++corner) {
      moved[corner * 6] += static_cast<float>(ox);
      moved[corner * 6 + 1] += static_cast<float>(oy);
    }
    item.sprite.SetTransform(moved);
  });
}

void CFlashSprite::SetZ(int32_t z) {
  if (display_.empty()) return;
  const int32_t lowest = display_.begin()->first;
  for (auto& entry : display_) {
    if (context_.firstSpriteNumber != nullptr && entry.second.sprite.HasSprite()) {
      entry.second.sprite.SetZ(z + entry.first - lowest);
    }
  }
}

void CFlashSprite::SetShow(bool show) {
  ForEachSprite([&](FlashDisplayItem& item) { item.sprite.SetShow(show); });
}

void CFlashSprite::SetBlendRate(int32_t rate) {
  ForEachSprite([&](FlashDisplayItem& item) {
    const int32_t value = item.color ? rate * item.color->multiply[3] / 255 : rate;
    item.sprite.SetBlendRate(std::clamp(value, 0, 255));
  });
}

void CFlashSprite::SetAlphaClipper(int32_t spriteNumber) {
  ForEachSprite([&](FlashDisplayItem& item) {
    SpriteEngineBridge::SetAlphaClipper(item.sprite.Number(), spriteNumber);
  });
}

void CFlashSprite::SetAddColor(int32_t r, int32_t g, int32_t b) {
  ForEachSprite([&](FlashDisplayItem& item) {
    if (item.color) {
      const int32_t* add = item.color->add;
      item.sprite.SetAddColor(r + add[0], g + add[1], b + add[2], add[3]);
    } else {
      item.sprite.SetAddColor(r, g, b, 0);
    }
  });
}

void CFlashSprite::SetMultiplyColor(int32_t r, int32_t g, int32_t b) {
  ForEachSprite([&](FlashDisplayItem& item) {
    if (item.color) {
      const int32_t* mul = item.color->multiply;
      item.sprite.SetMultiplyColor(mul[0] * r / 255, mul[1] * g / 255, mul[2] * b / 255);
    } else {
      item.sprite.SetMultiplyColor(r, g, b);
    }
  });
}

void CFlashSprite::CollectSpriteNumbers(std::vector<int32_t>& numbers) {
  ForEachSprite([&](FlashDisplayItem& item) { numbers.push_back(item.sprite.Number()); });
}

bool CFlashSprite::IsPointIn(int32_t px, int32_t py, int32_t x, int32_t y, int32_t originMode,
                             float magX, float magY, float rotX, float rotY, float rotZ,
                             bool pixelDecide) {
  Build(x, y, originMode, magX, magY, rotX, rotY, rotZ);
  bool hit = false;
  ForEachSprite([&](FlashDisplayItem& item) {
    if (!hit) hit = item.sprite.IsPointIn(px, py, pixelDecide);
  });
  return hit;
}

int32_t CFlashSprite::GetOriginX(int32_t x, int32_t, int32_t originMode, float, float, float, float,
                                 float) {
  return xmin_ + x + OriginOffsetX(originMode, xmax_ - xmin_);
}

int32_t CFlashSprite::GetOriginY(int32_t, int32_t y, int32_t originMode, float, float, float, float,
                                 float) {
  return ymin_ + y + OriginOffsetY(originMode, ymax_ - ymin_);
}

bool CFlashSprite::Save(fileimage::CFileImageMaker& maker) {
  maker.WriteCString(name_);
  maker.WriteInt32(area_.x);
  maker.WriteInt32(area_.y);
  maker.WriteInt32(area_.width);
  maker.WriteInt32(area_.height);
  return true;
}

bool CFlashSprite::Load(common::FileImageCursor& cursor) {
  std::string name;
  SurfaceArea area;
  if (!cursor.ReadCString(name) || !cursor.ReadInt32(area.x) || !cursor.ReadInt32(area.y) ||
      !cursor.ReadInt32(area.width) || !cursor.ReadInt32(area.height)) {
    return false;
  }
  area_ = area;
  Reset();
  if (name.empty()) return true;
  return Load(name) && StepToFinalFrame();
}

}  // namespace partsengine
