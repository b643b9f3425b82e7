// The Flash content's playback: dictionaries, the frame table, time, frame steps,
// the display list and the few actions movies use.
#include "parts/swf/swf_player.h"

#include <algorithm>
#include <climits>

#include "common/messages.h"
#include "parts/contents/flash_sprite.h"
#include "parts/message_texts.h"

namespace partsengine {
namespace {

namespace m = messages::parts;

}  // namespace

int32_t SwfBlendDrawMethod(uint8_t blendMode) {
  switch (blendMode) {
    case 3:
      return 2;  // multiply
    case 4:
      return 3;  // screen
    case 8:
      return 1;  // additive
    default:
      return 0;
  }
}

bool CFlashSprite::BuildDictionaries() {
  for (const auto& tag : movie_.Tags()) {
    switch (tag->code) {
      case CSWFTagDefineShape::kCode: {
        const auto* shape = static_cast<const CSWFTagDefineShape*>(tag.get());
        if (!characters_.emplace(shape->shapeId, shape).second) {
          common::ShowMessageBox(m::kSwfDuplicateShape, shape->shapeId);
          return false;
        }
        break;
      }
      case CSWFTagDefineSprite::kCode: {
        const auto* sprite = static_cast<const CSWFTagDefineSprite*>(tag.get());
        if (!characters_.emplace(sprite->spriteId, sprite).second) {
          common::ShowMessageBox(m::kSwfDuplicateCharacter, sprite->spriteId);
          return false;
        }
        break;
      }
      case CSWFTagDefineBitsLossless2::kCode:
        if (!DefineBitmap(static_cast<const CSWFTagDefineBitsLossless2&>(*tag))) return false;
        break;
      case CSWFTagDefineSound::kCode:
        if (!DefineSound(static_cast<const CSWFTagDefineSound&>(*tag))) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

bool CFlashSprite::DefineBitmap(const CSWFTagDefineBitsLossless2& bitmap) {
  if (bitmaps_.count(bitmap.characterId) != 0) {
    common::ShowMessageBox("%s", m::kSwfDuplicateBitmap);
    return false;
  }
  ISurfaceFactory* factory =
      context_.surfaceFactory != nullptr ? *context_.surfaceFactory : nullptr;
  if (factory == nullptr) return false;
  ISurface* surface = bitmap.hasAlpha ? factory->CreateWithAlpha(bitmap.width, bitmap.height, 32)
                                      : factory->CreatePixelOnly(bitmap.width, bitmap.height, 32);
  if (surface == nullptr) return false;
  bitmaps_.emplace(bitmap.characterId, surface);
  if (bitmap.width > 0 && bitmap.height > 0 && surface->HasPixel()) {
    ConvertSwfPixels(bitmap, surface->GetPixelAddress(0, 0),
                     static_cast<size_t>(surface->GetPitch()));
  }
  return true;
}

bool CFlashSprite::DefineSound(const CSWFTagDefineSound& sound) {
  sounds_.erase(sound.soundId);
  const std::vector<uint8_t> wave = MakeSwfSoundWave(sound);
  if (wave.empty()) return false;
  // No free slot is a sound that cannot be prepared: the load fails the same way.
  PartsSoundHandlePtr handle = pool_.NewHandle();
  if (handle == nullptr ||
      !pool_.PrepareFromMemory(*handle, wave.data(), static_cast<int32_t>(wave.size()))) {
    common::ShowMessageBox("%s", m::kSwfSoundLoadFailed);
    return false;
  }
  sounds_[sound.soundId] = std::move(handle);
  return true;
}

bool CFlashSprite::BuildFrameTable() {
  frameStarts_ = {0, 0};
  frameCount_ = 0;
  const auto& tags = movie_.Tags();
  for (size_t i = 0; i < tags.size(); ++i) {
    if (tags[i]->code != CSWFTagShowFrame::kCode) continue;
    ++frameCount_;
    if (i + 1 < tags.size()) frameStarts_.push_back(static_cast<int32_t>(i + 1));
  }
  return true;
}

void CFlashSprite::UpdateTime(int32_t elapsedMs) {
  jumps_ = 0;
  jumpLimitShown_ = false;
  Advance(elapsedMs);
}

void CFlashSprite::Advance(int32_t elapsedMs) {
  if (IsEnded()) return;
  if (pendingFrame_ != 0) {
    const int32_t pending = pendingFrame_;
    pendingFrame_ = 0;
    if (!StepFrames(pending - frameCounter_ + 1)) return;
  }
  if (paused_) return;
  int64_t n = 0;
  if (firstUpdate_) {
    firstUpdate_ = false;
    n = 1;
  } else {
    ticks_ += static_cast<int64_t>(elapsedMs) * movie_.FrameRate();
  }
  if (ticks_ >= kSwfFrameTicks) {
    n += ticks_ / kSwfFrameTicks;
    ticks_ %= kSwfFrameTicks;
  }
  // More frames than a movie can have is the same as running to its end.
  StepFrames(static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)));
}

bool CFlashSprite::StepFrames(int32_t n) {
  if (n <= 0 || movie_.Tags().empty()) return true;
  for (int32_t i = 0; i < n && !ended_; ++i) {
    if (!StepFrame()) return false;
  }
  return true;
}

bool CFlashSprite::StepFrame() {
  const auto& tags = movie_.Tags();
  while (tagIndex_ < tags.size()) {
    const CSWFTag& tag = *tags[tagIndex_++];
    switch (tag.code) {
      case CSWFTagEnd::kCode:
        ClearDisplayList();
        ended_ = true;
        return true;
      case CSWFTagShowFrame::kCode:
        ++frameCounter_;
        return true;
      case CSWFTagDoAction::kCode: {
        const int32_t before = frameCounter_;
        if (!RunActions(static_cast<const CSWFTagDoAction&>(tag))) {
          // Past the jump limit every nested DoAction fails: one box says it.
          if (!jumpLimitShown_) common::ShowMessageBox("%s", m::kSwfDoActionFailed);
          if (jumps_ > kSwfMaxJumpsPerUpdate) jumpLimitShown_ = true;
          return false;
        }
        if (frameCounter_ != before) return true;
        break;
      }
      case CSWFTagStartSound::kCode: {
        const auto found = sounds_.find(static_cast<const CSWFTagStartSound&>(tag).soundId);
        if (found == sounds_.end() || !pool_.Play(*found->second)) return false;
        break;
      }
      case CSWFTagPlaceObject2::kCode:
        if (!Place(static_cast<const CSWFTagPlaceObject2&>(tag), -1)) return false;
        break;
      case CSWFTagRemoveObject2::kCode:
        Remove(static_cast<const CSWFTagRemoveObject2&>(tag).depth);
        break;
      default:
        break;
    }
  }
  ClearDisplayList();
  ended_ = true;
  return true;
}

bool CFlashSprite::Place(const CSWFTagPlaceObject2& place, int32_t parentDepth) {
  const int32_t depth = parentDepth >= 0 ? parentDepth : place.depth;
  if (place.hasCharacter) {
    auto item = display_.find(depth);
    if (item == display_.end()) item = display_.emplace(depth, FlashDisplayItem(context_)).first;
    const auto character = characters_.find(place.characterId);
    if (character == characters_.end()) return false;
    if (character->second->code == CSWFTagDefineShape::kCode) {
      const auto& shape = static_cast<const CSWFTagDefineShape&>(*character->second);
      const auto bitmap = bitmaps_.find(shape.bitmapId);
      if (bitmap == bitmaps_.end() || !item->second.sprite.SetSurface(bitmap->second)) {
        return false;
      }
      item->second.xmin = shape.xmin;
      item->second.xmax = shape.xmax;
      item->second.ymin = shape.ymin;
      item->second.ymax = shape.ymax;
    } else {
      const auto& sprite = static_cast<const CSWFTagDefineSprite&>(*character->second);
      for (const auto& inner : sprite.placements) {
        if (!Place(*inner, depth)) return false;
      }
    }
  }
  const auto found = display_.find(depth);
  if (found == display_.end()) return true;
  FlashDisplayItem& item = found->second;
  if (place.hasMatrix) {
    const SwfMatrix& matrix = place.matrix;
    int32_t w = 0, h = 0;
    if (item.sprite.HasSprite()) SpriteEngineBridge::GetSpriteSize(item.sprite.Number(), &w, &h);
    if (matrix.hasScale || matrix.hasRotate) {
      const bool noBounds = item.xmin == 0 && item.xmax == 0 && item.ymin == 0 && item.ymax == 0;
      const float x0 = noBounds ? 0.0f : static_cast<float>(item.xmin);
      const float x1 = noBounds ? static_cast<float>(w) : static_cast<float>(item.xmax);
      const float y0 = noBounds ? 0.0f : static_cast<float>(item.ymin);
      const float y1 = noBounds ? static_cast<float>(h) : static_cast<float>(item.ymax);
      const float sx = matrix.hasScale ? SwfFixedToFloat(matrix.scaleX) : 1.0f;
      const float sy = matrix.hasScale ? SwfFixedToFloat(matrix.scaleY) : 1.0f;
      const float r0 = matrix.hasRotate ? SwfFixedToFloat(matrix.rotateSkew0) : 0.0f;
      const float r1 = matrix.hasRotate ? SwfFixedToFloat(matrix.rotateSkew1) : 0.0f;
      const float tx = static_cast<float>(matrix.translateX) / 20.0f;
      const float ty = static_cast<float>(matrix.translateY) / 20.0f;
      const float corners[4][4] = {{x0, y0, 0, 0},
                                   {x1, y0, static_cast<float>(w), 0},
                                   {x0, y1, 0, static_cast<float>(h)},
                                   {x1, y1, static_cast<float>(w), static_cast<float>(h)}};
      for (int i = 0; i < 4; ++i) {
        const float x = corners[i][0], y = corners[i][1];
        float* out = &item.quad[i * 6];
        out[0] = sx * x + r1 * y + tx;
        out[1] = r0 * x + sy * y + ty;
        out[2] = 0.5f;
        out[3] = 1.0f;
        out[4] = corners[i][2];
        out[5] = corners[i][3];
      }
      item.transformMode = 1;
      item.sprite.SetTransformMode(1);
      item.sprite.SetTransform(item.quad);
    } else {
      item.transformMode = 0;
      item.sprite.SetTransformMode(0);
      item.offsetX = matrix.translateX / 20 + item.xmin;
      item.offsetY = matrix.translateY / 20 + item.ymin;
      item.sprite.SetPos(item.offsetX, item.offsetY);
    }
  }
  if (place.hasColorTransform) {
    const SwfColorTransform& c = place.colorTransform;
    FlashColorTransform color;
    if (c.hasMult) {
      const int32_t mult[4] = {c.redMult, c.greenMult, c.blueMult, c.alphaMult};
      for (int i = 0; i < 4; ++i) color.multiply[i] = mult[i] * 255 / 256;
    }
    if (c.hasAdd) {
      const int32_t add[4] = {c.redAdd, c.greenAdd, c.blueAdd, c.alphaAdd};
      for (int i = 0; i < 4; ++i) color.add[i] = add[i];
    }
    item.color = color;
  }
  if (place.hasBlendMode) item.sprite.SetDrawMethod(SwfBlendDrawMethod(place.blendMode));
  return true;
}

void CFlashSprite::Remove(int32_t depth) {
  const auto found = display_.find(depth);
  if (found == display_.end()) return;
  found->second.sprite.Delete();
  display_.erase(found);
}

void CFlashSprite::ClearDisplayList() {
  for (auto& entry : display_) entry.second.sprite.Delete();
  display_.clear();
}

bool CFlashSprite::RunActions(const CSWFTagDoAction& tag) {
  for (const auto& action : tag.actions) {
    switch (action->code) {
      case CSWFActionStop::kCode:
        ended_ = true;
        break;
      case CSWFActionPop::kCode:
        if (stack_.empty()) return false;
        stack_.pop_back();
        break;
      case CSWFActionCallFunction::kCode:
        if (!CallFunction()) return false;
        break;
      case CSWFActionGotoFrame::kCode: {
        const int32_t frame = static_cast<const CSWFActionGotoFrame&>(*action).frame;
        if (frame != frameCounter_ && !GoToFrame(frame)) return false;
        break;
      }
      case CSWFActionConstantPool::kCode:
        constantPool_ = static_cast<const CSWFActionConstantPool&>(*action).strings;
        break;
      case CSWFActionPush::kCode: {
        const auto& values = static_cast<const CSWFActionPush&>(*action).values;
        stack_.insert(stack_.end(), values.begin(), values.end());
        break;
      }
      default:
        break;
    }
  }
  return true;
}

bool CFlashSprite::CallFunction() {
  std::string name;
  std::vector<ActionValue> arguments;
  if (!PopSwfCall(stack_, constantPool_, name, arguments)) return false;
  ActionValue zero;
  zero.type = ActionValue::kInteger;
  if (name != "gotoAndPlay") {
    stack_.push_back(zero);
    return true;
  }
  if (arguments.size() != 1 || arguments[0].type != ActionValue::kInteger) return false;
  const int32_t frame = arguments[0].integer;
  if (frame == frameCounter_) return true;
  if (!GoToFrame(frame)) return false;
  stack_.push_back(zero);
  return true;
}

bool CFlashSprite::GoToFrame(int32_t frame) {
  if (frame < 0 || frame >= frameCount_) return false;  // target frame + 1 in 1..count
  // Movies whose frames jump to each other would recurse without end.
  if (++jumps_ > kSwfMaxJumpsPerUpdate) return false;
  const int32_t target = frame + 1;
  if (frameCounter_ != frame + 2) {
    if (target < frameCounter_ - 1 && !Rewind()) return false;
    pendingFrame_ = target;
  }
  if (pendingFrame_ != 0) {
    const int32_t pending = pendingFrame_;
    pendingFrame_ = 0;
    if (!StepFrames(pending - frameCounter_ + 1)) return false;
  }
  return true;
}

bool CFlashSprite::RequestFrame(int32_t frame) {
  if (frame < 1 || frame > frameCount_) return false;
  if (frameCounter_ != frame + 1) {
    if (frame < frameCounter_ - 1 && !Rewind()) return false;
    pendingFrame_ = frame;
  }
  return true;
}

bool CFlashSprite::Rewind() {
  if (name_.empty()) return false;
  stack_.clear();
  constantPool_.clear();
  StopSounds();
  ClearDisplayList();
  ticks_ = 0;
  firstUpdate_ = true;
  ended_ = false;
  frameCounter_ = 1;
  tagIndex_ = 0;
  return true;
}

bool CFlashSprite::StepToFinalFrame() {
  firstUpdate_ = false;
  jumps_ = 0;
  jumpLimitShown_ = false;
  while (!ended_ && !movie_.Tags().empty()) {
    const int32_t before = frameCounter_;
    if (!StepFrame()) return false;
    if (frameCounter_ < before) break;
  }
  return true;
}

void CFlashSprite::StopSounds() {
  if (!output_.IsAvailable()) return;
  for (const auto& entry : sounds_) {
    output_.Stop(PartsSoundPool::kBaseNumber + entry.second->index);
  }
}

void CFlashSprite::ReleaseSounds() {
  // Deleting a handle releases its slot: a playing sound finishes on its own.
  sounds_.clear();
}

}  // namespace partsengine
