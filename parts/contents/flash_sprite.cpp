/*
 * Plays a parsed SWF movie by walking its tag list and keeping one sprite item per display depth.
 * Loading fills dictionaries of characters, bitmaps and sounds, which the playback tags then look
 * up by id. UpdateTime turns elapsed time into frame steps, and each step runs tags up to the next
 * ShowFrame, changing the display list, starting sounds or running actions that may jump to
 * another frame. The placement and colour setters then combine the part's values with those the
 * movie gave each item. A jump backwards rewinds and replays from the first tag, because the
 * display list exists only as the result of the tags run so far.
 */
#include "parts/contents/flash_sprite.h"

#include <algorithm>
#include <climits>

#include "common/messages.h"
#include "parts/message_texts.h"

namespace partsengine {
namespace {

namespace m = messages::parts;

}  // namespace

CFlashSprite::CFlashSprite(const SpriteHandleContext& context, PartsSoundPool& pool,
                           swf::FlashEngine* engine, IDecompressor* decompressor,
                           IPartsSoundOutput& output)
    : context_(context), pool_(pool), output_(output), movie_(decompressor), engine_(engine) {}

CFlashSprite::~CFlashSprite() {
  Reset();
}

// The order matters. StopSounds needs the handles that ReleaseSounds drops, and the sprites go
// before the bitmaps they show are released. The characters point into the tags of movie_, so they
// must be gone before it is parsed again. The pause state and the surface area are kept.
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

// Asking for the loaded movie again leaves its playback where it is. With any other name the old
// movie is dropped first, even if the new one then cannot be read.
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
  // Passed as an argument to "%s", so a percent sign in the movie's own text is not taken as a
  // format.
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
  // The counter is one more than the number of frames shown: 1 before the first ShowFrame, 2 after
  // it. The frame arithmetic in Advance, GoToFrame and RequestFrame builds on this.
  frameCounter_ = 1;
  return true;
}

template <typename Visit>
void CFlashSprite::ForEachSprite(Visit visit) {
  for (auto& entry : display_) {
    // An item may have no sprite, for example at a depth whose character was not found, so such
    // items are passed over.
    if (context_.firstSpriteNumber != nullptr && entry.second.sprite.HasSprite()) {
      visit(entry.second);
    }
  }
}

void CFlashSprite::BuildAt(const PartsPlacement& at) {
  const int32_t ox = OriginXAt(at), oy = OriginYAt(at);
  ForEachSprite([&](FlashDisplayItem& item) {
    if (item.transformMode == 0) {
      item.sprite.SetPos(ox + item.offsetX, oy + item.offsetY);
      return;
    }
    // The shift goes into a copy, because item.quad must stay relative to the movie origin.
    // Shifting it in place would add the position again at every call. Each corner takes six
    // floats, with x and y first.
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
  // The map is sorted by depth, so the first key is the lowest. Depths 3 and 7 with z 100 give 100
  // and 104: the gaps between depths are kept.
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
    // The movie's alpha scales the part's rate: rate 128 with a multiplier of 127 gives 63. The
    // clamp is needed because a movie's multiplier may be negative or above 255.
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
      // The colours add up, but the alpha term comes from the movie alone, since the part has none
      // to give.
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
      // 255 is neutral on both sides: 127 from the movie and 200 from the part give 99.
      item.sprite.SetMultiplyColor(mul[0] * r / 255, mul[1] * g / 255, mul[2] * b / 255);
    } else {
      item.sprite.SetMultiplyColor(r, g, b);
    }
  });
}

void CFlashSprite::CollectSpriteNumbers(std::vector<int32_t>& numbers) {
  ForEachSprite([&](FlashDisplayItem& item) { numbers.push_back(item.sprite.Number()); });
}

bool CFlashSprite::IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at, bool pixelDecide) {
  // The sprites test the point at their current position, so they are moved to the given placement
  // first, and they stay there afterwards.
  BuildAt(at);
  bool hit = false;
  ForEachSprite([&](FlashDisplayItem& item) {
    if (!hit) hit = item.sprite.IsPointIn(px, py, pixelDecide);
  });
  return hit;
}

int32_t CFlashSprite::OriginXAt(const PartsPlacement& at) {
  return xmin_ + at.x + OriginOffsetX(at.originMode, xmax_ - xmin_);
}

int32_t CFlashSprite::OriginYAt(const PartsPlacement& at) {
  return ymin_ + at.y + OriginOffsetY(at.originMode, ymax_ - ymin_);
}

// Neither the frame nor the display list is stored. Loading the record plays the movie forward
// again through StepToFinalFrame.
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
  // Clears the name too, so the Load below really loads even when the same movie is already here.
  // With an empty name the content stays reset, and that counts as success.
  Reset();
  if (name.empty()) return true;
  return Load(name) && StepToFinalFrame();
}

// The playback: dictionaries, the frame table, time, frame steps, the display list
// and the few actions movies use.

bool CFlashSprite::BuildDictionaries() {
  for (const auto& tag : movie_.Tags()) {
    switch (tag->code) {
      case CSWFTagDefineShape::kCode: {
        const auto* shape = static_cast<const CSWFTagDefineShape*>(tag.get());
        // Shapes and sprites share one id space, so a sprite with the id of a shape is a duplicate
        // as well. The map holds plain pointers to tags that movie_ owns.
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
  // The context holds a pointer to the factory pointer, so the factory is looked up at the time of
  // use and either level may be null.
  ISurfaceFactory* factory =
      context_.surfaceFactory != nullptr ? *context_.surfaceFactory : nullptr;
  if (factory == nullptr) return false;
  ISurface* surface = bitmap.hasAlpha ? factory->CreateWithAlpha(bitmap.width, bitmap.height, 32)
                                      : factory->CreatePixelOnly(bitmap.width, bitmap.height, 32);
  if (surface == nullptr) return false;
  // Stored before the pixels are filled in, so that from here on Reset releases the surface
  // whatever happens later in the load.
  bitmaps_.emplace(bitmap.characterId, surface);
  if (bitmap.width > 0 && bitmap.height > 0 && surface->HasPixel()) {
    ConvertSwfPixels(bitmap, surface->GetPixelAddress(0, 0),
                     static_cast<size_t>(surface->GetPitch()));
  }
  return true;
}

bool CFlashSprite::DefineSound(const CSWFTagDefineSound& sound) {
  // A later definition of the same id replaces the earlier one. Dropping the old handle first
  // frees its slot before a new one is asked for.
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
  // Frames count from 1, so entry 0 is a filler and entry 1 is the first tag. Place, ShowFrame,
  // Place, ShowFrame, End gives two frames and the table 0, 0, 2, 4.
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
    // Cleared before stepping, because an action in those frames may jump and use the field
    // itself. This comes before the pause check, so a requested frame is reached even while
    // paused.
    pendingFrame_ = 0;
    if (!StepFrames(pending - frameCounter_ + 1)) return;
  }
  if (paused_) return;
  int64_t n = 0;
  // The first update after a load or rewind shows one frame however much time has passed, and its
  // elapsed time is not counted.
  if (firstUpdate_) {
    firstUpdate_ = false;
    n = 1;
  } else {
    ticks_ += static_cast<int64_t>(elapsedMs) * movie_.FrameRate();
  }
  if (ticks_ >= kSwfFrameTicks) {
    n += ticks_ / kSwfFrameTicks;
    // The remainder is kept, so no time is lost between updates: two and a half frames' worth of
    // ticks steps two frames and leaves half a frame for the next update.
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

// Runs tags up to and including the next ShowFrame. A false result ends this step but not the
// movie: the next update goes on with the tag after the one that failed.
bool CFlashSprite::StepFrame() {
  const auto& tags = movie_.Tags();
  while (tagIndex_ < tags.size()) {
    // The index moves on before the tag runs, because an action may rewind and step frames from
    // inside it. Moving it afterwards would skip a tag at the new position.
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
        // A changed counter means the action jumped, and GoToFrame has already played up to its
        // target. Going on here would run the tags of the frame after it in the same step.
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
  // A tag list that runs out without an End tag finishes the same way as one that has it.
  ClearDisplayList();
  ended_ = true;
  return true;
}

// Adds, replaces or changes the item at one depth. A parentDepth of -1 means the tag's own depth
// is used. Placements inside a sprite all go to the sprite's depth, so they share a single item,
// and the outer tag's matrix, colour and blend mode are applied after theirs.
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
  // A tag without a character only changes what is already there, so an empty depth is no error.
  if (found == display_.end()) return true;
  FlashDisplayItem& item = found->second;
  if (place.hasMatrix) {
    const SwfMatrix& matrix = place.matrix;
    int32_t w = 0, h = 0;
    if (item.sprite.HasSprite()) SpriteEngineBridge::GetSpriteSize(item.sprite.Number(), &w, &h);
    if (matrix.hasScale || matrix.hasRotate) {
      // With all bounds zero the bitmap's own size stands in for them, otherwise the quad would
      // collapse to a point.
      const bool noBounds = item.xmin == 0 && item.xmax == 0 && item.ymin == 0 && item.ymax == 0;
      const float x0 = noBounds ? 0.0f : static_cast<float>(item.xmin);
      const float x1 = noBounds ? static_cast<float>(w) : static_cast<float>(item.xmax);
      const float y0 = noBounds ? 0.0f : static_cast<float>(item.ymin);
      const float y1 = noBounds ? static_cast<float>(h) : static_cast<float>(item.ymax);
      const float sx = matrix.hasScale ? SwfFixedToFloat(matrix.scaleX) : 1.0f;
      const float sy = matrix.hasScale ? SwfFixedToFloat(matrix.scaleY) : 1.0f;
      const float r0 = matrix.hasRotate ? SwfFixedToFloat(matrix.rotateSkew0) : 0.0f;
      const float r1 = matrix.hasRotate ? SwfFixedToFloat(matrix.rotateSkew1) : 0.0f;
      // Translations are in twips, 20 to a pixel. The division is done in floats, so 210 gives
      // 10.5 here, while the unscaled branch below cuts it to 10.
      const float tx = static_cast<float>(matrix.translateX) / 20.0f;
      const float ty = static_cast<float>(matrix.translateY) / 20.0f;
      const float corners[4][4] = {{x0, y0, 0, 0},
                                   {x1, y0, static_cast<float>(w), 0},
                                   {x0, y1, 0, static_cast<float>(h)},
                                   {x1, y1, static_cast<float>(w), static_cast<float>(h)}};
      for (int i = 0; i < 4; ++i) {
        const float x = corners[i][0], y = corners[i][1];
        float* out = &item.quad[i * 6];
        // With a scale of 2, no skew and a translation of 200 twips, an edge at x 30 lands at 2 *
        // 30 + 10 = 70. The result is relative to the movie origin, which BuildAt adds later.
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
      // The bitmap's top left corner belongs at the shape's minimum, not at the shape's origin:
      // 200 twips and an xmin of -3 give 7.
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
      // In the movie 256 means unchanged, while the sprites use 255: 256 becomes 255 and 128
      // becomes 127.
      for (int i = 0; i < 4; ++i) color.multiply[i] = mult[i] * 255 / 256;
    }
    if (c.hasAdd) {
      const int32_t add[4] = {c.redAdd, c.greenAdd, c.blueAdd, c.alphaAdd};
      for (int i = 0; i < 4; ++i) color.add[i] = add[i];
    }
    // Replaces the earlier transform as a whole. It is only stored here and takes effect when the
    // blend rate and colours are next set.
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
        // Stops further steps, not this one: the remaining tags up to ShowFrame still run, and the
        // sprites stay on display, unlike at an End tag.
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
        // Action frames count from 0 and the counter from 1, so an equal number is the frame that
        // comes next anyway. While the third frame runs the counter is 3, and frame 3 is the
        // fourth.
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
  // The name and arguments are moved out of the stack before any jump, since a rewind clears it.
  if (!PopSwfCall(stack_, constantPool_, name, arguments)) return false;
  ActionValue zero;
  zero.type = ActionValue::kInteger;
  if (name != "gotoAndPlay") {
    // Functions other than gotoAndPlay are not carried out, but the call still leaves a result of
    // 0 for the actions that follow.
    stack_.push_back(zero);
    return true;
  }
  if (arguments.size() != 1 || arguments[0].type != ActionValue::kInteger) return false;
  const int32_t frame = arguments[0].integer;
  if (frame == frameCounter_) return true;
  if (!GoToFrame(frame)) return false;
  // Pushed after the jump, because a rewind on the way would have thrown it away.
  stack_.push_back(zero);
  return true;
}

bool CFlashSprite::GoToFrame(int32_t frame) {
  if (frame < 0 || frame >= frameCount_) return false;  // target frame + 1 in 1..count
  // Movies whose frames jump to each other would recurse without end.
  if (++jumps_ > kSwfMaxJumpsPerUpdate) return false;
  const int32_t target = frame + 1;
  if (frameCounter_ != frame + 2) {
    // The last frame shown is frameCounter_ - 1, and only a target before it needs a rewind. With
    // the counter at 5, frame 1 has target 2, so the movie rewinds and takes two steps, which
    // leaves the counter at 3. Frame 7 has target 8 and takes four steps forward.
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

// Counts frames from 1, unlike GoToFrame, and leaves the stepping to the next update. A backward
// request rewinds at once, so the display list is empty until then.
bool CFlashSprite::RequestFrame(int32_t frame) {
  if (frame < 1 || frame > frameCount_) return false;
  if (frameCounter_ != frame + 1) {
    if (frame < frameCounter_ - 1 && !Rewind()) return false;
    pendingFrame_ = frame;
  }
  return true;
}

// Restores the state a load leaves behind, without parsing again. Characters, bitmaps and sounds
// stay, as they belong to the whole movie and not to a frame.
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
  // The frames are stepped here, so a later update must go by elapsed time and not add the extra
  // first frame.
  firstUpdate_ = false;
  jumps_ = 0;
  jumpLimitShown_ = false;
  while (!ended_ && !movie_.Tags().empty()) {
    const int32_t before = frameCounter_;
    if (!StepFrame()) return false;
    // The counter falls only through a rewind, so the movie loops and would never end. If the
    // tenth frame jumps to frame 0, the counter goes from 10 to 2 and the loop stops there.
    if (frameCounter_ < before) break;
  }
  return true;
}

void CFlashSprite::StopSounds() {
  if (!output_.IsAvailable()) return;
  for (const auto& entry : sounds_) {
    // The output knows a sound by the pool's base number plus its slot index, so this works only
    // while the handles still exist.
    output_.Stop(PartsSoundPool::kBaseNumber + entry.second->index);
  }
}

void CFlashSprite::ReleaseSounds() {
  // Deleting a handle releases its slot: a playing sound finishes on its own.
  sounds_.clear();
}

}  // namespace partsengine
