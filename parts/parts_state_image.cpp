// The parts state image "GES": the whole scene (engine clocks, screen shake, groups,
// every saved part with its contents and motions, the input layers) as one byte
// image, in field order. A load reads everything into a scene of its own and only
// then puts it in place, so a damaged image never leaves half a scene behind.
#include <array>
#include <bit>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/compression.h"
#include "parts/parts_engine.h"
#include "parts/parts_list.h"

namespace partsengine {

namespace {

constexpr char kTag[] = "GES";
constexpr int32_t kVersion = 0;
constexpr int32_t kStateCount = 4;

void WriteValue(fileimage::CFileImageMaker& maker, int32_t value) {
  maker.WriteInt32(value);
}
void WriteValue(fileimage::CFileImageMaker& maker, float value) {
  maker.WriteFloat(value);
}
bool ReadValue(common::FileImageCursor& cursor, int32_t& value) {
  return cursor.ReadInt32(value);
}
bool ReadValue(common::FileImageCursor& cursor, float& value) {
  return cursor.ReadFloat(value);
}

template <typename T>
void WriteMotionList(fileimage::CFileImageMaker& maker, const std::vector<MotionRecord<T>>& list) {
  maker.WriteInt32(static_cast<int32_t>(list.size()));
  for (const MotionRecord<T>& record : list) {
    maker.WriteCString(record.cgPattern);
    maker.WriteCString(record.curveName);
    WriteValue(maker, record.beginValue);
    WriteValue(maker, record.endValue);
    maker.WriteInt32(record.beginTime);
    maker.WriteInt32(record.endTime);
  }
}

// Records are added as they are read, so a count the data cannot hold costs nothing;
// the curve itself is read again at the record's next evaluation. A negative count
// is damage.
template <typename T>
bool ReadMotionList(common::FileImageCursor& cursor, std::vector<MotionRecord<T>>& list) {
  list.clear();
  int32_t count = 0;
  if (!cursor.ReadInt32(count) || count < 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    MotionRecord<T> record;
    if (!cursor.ReadCString(record.cgPattern) || !cursor.ReadCString(record.curveName) ||
        !ReadValue(cursor, record.beginValue) || !ReadValue(cursor, record.endValue) ||
        !cursor.ReadInt32(record.beginTime) || !cursor.ReadInt32(record.endTime)) {
      return false;
    }
    list.push_back(std::move(record));
  }
  return true;
}

// A part record has some ninety fixed fields: they reach the maker in runs, not one
// append each (a scene of thousands of parts is saved in one script call).
class FieldRun {
 public:
  explicit FieldRun(fileimage::CFileImageMaker& maker) : maker_(maker) {}
  ~FieldRun() { Flush(); }
  FieldRun(const FieldRun&) = delete;
  FieldRun& operator=(const FieldRun&) = delete;

  void Int(int32_t value) {
    Room(4);
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
      bytes_[size_++] = static_cast<uint8_t>(bits >> shift);
  }
  void Float(float value) { Int(std::bit_cast<int32_t>(value)); }
  void Bool(bool value) {
    Room(1);
    bytes_[size_++] = value ? 1 : 0;
  }
  void Flush() {
    maker_.WriteBytes(bytes_, size_);
    size_ = 0;
  }

 private:
  void Room(size_t n) {
    if (size_ + n > sizeof bytes_) Flush();
  }

  fileimage::CFileImageMaker& maker_;
  uint8_t bytes_[256];
  size_t size_ = 0;
};

// Movies of every part share one decompressor for the whole run, as the script's
// movie functions do.
IDecompressor* MovieDecompressor() {
  static IDecompressor* decompressor = selk::CreateDecompressor();
  return decompressor;
}

}  // namespace

// Reads and writes the image; a friend of every object whose fields it restores.
class PartsStateImage {
 public:
  static bool Save(CPartsEngine& engine, fileimage::CFileImageMaker& maker, bool hiddenToo);
  static bool Load(CPartsEngine& engine, common::FileImageCursor& cursor);

 private:
  // A scene read from an image, not yet in place.
  struct Staged {
    explicit Staged(const PartsServices& services) : services(services) {}
    ~Staged() {
      if (list != nullptr) list->Release();
    }
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;

    int32_t motionStep = 0;
    int32_t vibrationEnd = 0;
    IntMotionList vibrationX, vibrationY;
    std::map<int32_t, GroupSettings> groups;
    bool present = false;
    PartsServices services;  // the engine's
    CPartsList* list = nullptr;
    // Sounds of states 2 and 3, prepared only once the old parts gave their slots back.
    std::map<int32_t, std::array<int32_t, 2>> sounds;
    common::FileImageCursor controllers;  // where the input layers begin
  };

  // The sixteen lists in image order.
  template <typename Visit>
  static void ForEachSavedList(PartMotion& m, Visit visit) {
    visit(m.x_);
    visit(m.y_);
    visit(m.alpha_);
    visit(m.cg_);
    visit(m.hGaugeValue_);
    visit(m.hGaugeMax_);
    visit(m.vGaugeValue_);
    visit(m.vGaugeMax_);
    visit(m.numeral_);
    for (FloatMotionList& list : m.floats_) visit(list);
    visit(m.vibrationX_);
    visit(m.vibrationY_);
  }

  static bool WritePart(CParts& part, fileimage::CFileImageMaker& maker);
  static bool ReadParts(CPartsEngine& engine, Staged& staged, common::FileImageCursor& cursor);
  static bool ReadPart(CPartsEngine& engine, CParts& part, std::array<int32_t, 2>& sounds,
                       common::FileImageCursor& cursor);
  static bool HasParentCycle(const CPartsList& list);
  static void Commit(CPartsEngine& engine, Staged& staged);
};

bool PartsStateImage::WritePart(CParts& p, fileimage::CFileImageMaker& maker) {
  FieldRun run(maker);
  run.Int(p.x_);
  run.Int(p.y_);
  run.Int(p.z_);
  run.Bool(p.show_);
  run.Int(p.alpha_);
  for (const RGB& color : {p.addColor_, p.multiplyColor_}) {
    run.Int(color.r);
    run.Int(color.g);
    run.Int(color.b);
  }
  run.Int(p.drawFilter_);
  run.Int(p.originMode_);
  run.Bool(p.clickable_);
  run.Bool(p.passCursor_);
  run.Bool(p.drag_);
  run.Int(p.parent_);
  run.Int(p.group_);
  run.Int(p.onCursorShowLink_);
  run.Bool(p.messageWindowShowLink_);
  ForEachSavedList(p.motion_, [&](const auto& list) {
    if (list.empty()) {
      run.Int(0);
      return;
    }
    run.Flush();
    WriteMotionList(maker, list);
  });
  run.Int(p.motionX_);
  run.Int(p.motionY_);
  run.Int(p.motion_.clock_);
  run.Int(p.motion_.endTime_);
  run.Int(p.soundNumbers_[2]);
  run.Int(p.soundNumbers_[3]);
  for (const float value : {p.magX_, p.magY_, p.rotX_, p.rotY_, p.rotZ_}) run.Float(value);
  run.Bool(p.pixelDecide_);
  run.Int(kStateCount);
  for (CSprite* content : p.contents_) {
    run.Int(content->GetType());
    run.Flush();
    if (!content->Save(maker)) return false;
  }
  run.Int(p.alphaClipper_);
  return true;
}

bool PartsStateImage::Save(CPartsEngine& engine, fileimage::CFileImageMaker& maker,
                           bool hiddenToo) {
  maker.WriteCString(kTag);
  maker.WriteInt32(kVersion);
  maker.WriteInt32(engine.motionStep_);
  maker.WriteInt32(engine.vibration_.endTime_);
  WriteMotionList(maker, engine.vibration_.x_);
  WriteMotionList(maker, engine.vibration_.y_);
  maker.WriteInt32(static_cast<int32_t>(engine.groups_.size()));
  for (const auto& [number, settings] : engine.groups_) {
    maker.WriteInt32(number);
    maker.WriteBool(settings->decideOnCursor != 0);
    maker.WriteBool(settings->decideOnClick != 0);
  }
  CPartsList* list = engine.list_;
  maker.WriteInt32(list != nullptr ? 1 : 0);
  if (list != nullptr) {
    maker.WriteInt32(static_cast<int32_t>(list->savedSlots_.size()));
    for (const int32_t slot : list->savedSlots_) maker.WriteInt32(slot);
    const auto written = [hiddenToo](const CParts* part) { return hiddenToo || part->show_; };
    int32_t count = 0;
    for (const auto& entry : list->parts_) count += written(entry.second) ? 1 : 0;
    maker.WriteInt32(count);
    for (const auto& [number, part] : list->parts_) {
      if (!written(part)) continue;
      maker.WriteInt32(number);
      // The unsaved allocator's parts leave their number only.
      if (number < CPartsList::kUnsavedSystemBase && !WritePart(*part, maker)) return false;
    }
  }
  engine.controllers_.Save(maker);
  return !maker.failed;
}

bool PartsStateImage::ReadPart(CPartsEngine& engine, CParts& p, std::array<int32_t, 2>& sounds,
                               common::FileImageCursor& c) {
  // Fields 1 to 13 go in as they stand: no clamping, the parent chain checked once
  // every part is read.
  if (!c.ReadInt32(p.x_) || !c.ReadInt32(p.y_) || !c.ReadInt32(p.z_) || !c.ReadBool(p.show_) ||
      !c.ReadInt32(p.alpha_)) {
    return false;
  }
  for (RGB* color : {&p.addColor_, &p.multiplyColor_}) {
    if (!c.ReadInt32(color->r) || !c.ReadInt32(color->g) || !c.ReadInt32(color->b)) return false;
  }
  if (!c.ReadInt32(p.drawFilter_) || !c.ReadInt32(p.originMode_) || !c.ReadBool(p.clickable_) ||
      !c.ReadBool(p.passCursor_) || !c.ReadBool(p.drag_) || !c.ReadInt32(p.parent_) ||
      !c.ReadInt32(p.group_) || !c.ReadInt32(p.onCursorShowLink_) ||
      !c.ReadBool(p.messageWindowShowLink_)) {
    return false;
  }
  bool listsRead = true;
  ForEachSavedList(p.motion_,
                   [&](auto& list) { listsRead = listsRead && ReadMotionList(c, list); });
  if (!listsRead || !c.ReadInt32(p.motionX_) || !c.ReadInt32(p.motionY_) ||
      !c.ReadInt32(p.motion_.clock_) || !c.ReadInt32(p.motion_.endTime_) ||
      !c.ReadInt32(sounds[0]) || !c.ReadInt32(sounds[1])) {
    return false;
  }
  int32_t contentCount = 0;
  if (!c.ReadFloat(p.magX_) || !c.ReadFloat(p.magY_) || !c.ReadFloat(p.rotX_) ||
      !c.ReadFloat(p.rotY_) || !c.ReadFloat(p.rotZ_) || !c.ReadBool(p.pixelDecide_) ||
      !c.ReadInt32(contentCount)) {
    return false;
  }
  // A part has four states: more is damage, not a count to index with.
  if (contentCount < 0 || contentCount > kStateCount) return false;
  const SpriteHandleContext context{p.services_.spriteNumberBase, p.services_.surfaceFactory,
                                    p.services_.graphics};
  const ContentKindServices kinds{&engine.soundPool_, swf::CurrentFlashEngine(),
                                  MovieDecompressor(), &engine.flat_};
  for (int32_t state = 0; state < contentCount; ++state) {
    int32_t kind = 0;
    if (!c.ReadInt32(kind)) return false;
    CSprite*& content = p.contents_[static_cast<size_t>(state)];
    if (content->GetType() != kind) {
      CSprite* made = MakeContentOfKind(kind, context, &p.projection_, kinds);
      if (made == nullptr) return false;
      content->Release();
      content = made;
      p.NoteContentKind(state, made->GetType());
    }
    if (!content->Load(c)) return false;
  }
  if (!c.ReadInt32(p.alphaClipper_)) return false;
  p.changed_ = true;
  return true;
}

bool PartsStateImage::ReadParts(CPartsEngine& engine, Staged& staged,
                                common::FileImageCursor& cursor) {
  // The list is only a holder until the commit: without the input layers, so that
  // neither its parts nor its release can touch the engine's.
  PartsServices services = staged.services;
  services.controllers = nullptr;
  staged.list = new (std::nothrow) CPartsList(services);
  if (staged.list == nullptr) return false;
  CPartsList& list = *staged.list;
  int32_t slotCount = 0;
  if (!cursor.ReadInt32(slotCount)) return false;
  // More slots than saved numbers would hand out numbers of the unsaved range.
  if (slotCount > CPartsList::kUnsavedSystemBase - CPartsList::kSavedSystemBase) return false;
  for (int32_t i = 0; i < slotCount; ++i) {
    int32_t slot = 0;
    if (!cursor.ReadInt32(slot)) return false;
    list.savedSlots_.push_back(slot);
  }
  int32_t partCount = 0;
  if (!cursor.ReadInt32(partCount)) return false;
  for (int32_t i = 0; i < partCount; ++i) {
    int32_t number = 0;
    if (!cursor.ReadInt32(number)) return false;
    // No part can carry such a number: the image is damaged.
    if (number < 1) return false;
    if (number >= CPartsList::kUnsavedSystemBase) continue;
    CParts* part = list.index_.Find(number);
    if (part == nullptr) {
      // Layer 1: the layers start again with one when the parts are replaced.
      part = new (std::nothrow) CParts(number, list.services_, &list, 1);
      if (part == nullptr) return false;
      list.Insert(number, part);
    }
    if (!ReadPart(engine, *part, staged.sounds[number], cursor)) return false;
  }
  list.orderDirty_ = true;
  return !HasParentCycle(list);
}

bool PartsStateImage::HasParentCycle(const CPartsList& list) {
  std::set<int32_t> sound;  // parts whose chain is known to end
  for (const auto& [number, part] : list.parts_) {
    std::set<int32_t> path{number};
    for (int32_t parent = part->parent_; parent != 0 && !sound.contains(parent);) {
      // A negative parent would be reported at every walk of the chain.
      if (parent < 0 || !path.insert(parent).second) return true;
      const auto found = list.parts_.find(parent);
      if (found == list.parts_.end()) break;  // made when first walked, without a parent
      parent = found->second->parent_;
    }
    sound.insert(path.begin(), path.end());
  }
  return false;
}

void PartsStateImage::Commit(CPartsEngine& engine, Staged& staged) {
  engine.motionStep_ = staged.motionStep;
  engine.vibration_.endTime_ = staged.vibrationEnd;
  engine.vibration_.x_ = std::move(staged.vibrationX);
  engine.vibration_.y_ = std::move(staged.vibrationY);
  engine.ClearGroups();
  for (const auto& [number, settings] : staged.groups) {
    engine.GetGroupSettings(number) = settings;
  }
  if (!staged.present) return;
  CPartsList& live = *engine.list_;
  live.ReleaseAllParts();
  CPartsList& held = *staged.list;
  for (auto& [number, part] : held.parts_) {
    part->list_ = &live;
    part->services_ = live.services_;
    live.Insert(number, part);
  }
  held.parts_.clear();
  held.index_.Clear();
  live.savedSlots_ = std::move(held.savedSlots_);
  live.orderDirty_ = true;
  ++live.generation_;
  for (const auto& [number, sounds] : staged.sounds) {
    CParts* part = live.parts_.at(number);
    part->SetSoundNumber(sounds[0], 2);
    part->SetSoundNumber(sounds[1], 3);
  }
}

bool PartsStateImage::Load(CPartsEngine& engine, common::FileImageCursor& cursor) {
  common::FileImageCursor c = cursor;
  std::string tag;
  int32_t version = 0;
  if (!c.ReadCString(tag) || tag != kTag || !c.ReadInt32(version) || version != kVersion) {
    return false;
  }
  Staged staged(engine.Services());
  if (!c.ReadInt32(staged.motionStep) || !c.ReadInt32(staged.vibrationEnd) ||
      !ReadMotionList(c, staged.vibrationX) || !ReadMotionList(c, staged.vibrationY)) {
    return false;
  }
  int32_t groupCount = 0;
  if (!c.ReadInt32(groupCount)) return false;
  for (int32_t i = 0; i < groupCount; ++i) {
    int32_t number = 0;
    bool onCursor = false, onClick = false;
    if (!c.ReadInt32(number) || !c.ReadBool(onCursor) || !c.ReadBool(onClick)) return false;
    staged.groups[number] = GroupSettings{static_cast<uint8_t>(onCursor ? 1 : 0),
                                          static_cast<uint8_t>(onClick ? 1 : 0)};
  }
  int32_t present = 0;
  if (!c.ReadInt32(present)) return false;
  if (present != 0 && present != 1) return false;
  staged.present = present == 1;
  if (staged.present) {
    // Parts need the services Init binds.
    if (engine.list_ == nullptr || !ReadParts(engine, staged, c)) return false;
  }
  // The input layers are read once on their own, against the new parts, to be sure
  // they load; once the scene is in place they are read again into the engine.
  staged.controllers = c;
  {
    GUIControllerStack trial;
    trial.SetPointers(&engine.contentSpriteNumberBase_, staged.present ? staged.list : engine.list_,
                      &engine.soundPool_);
    if (!trial.Load(c)) return false;
  }
  Commit(engine, staged);
  if (!engine.controllers_.Load(staged.controllers)) {
    // Only memory can fail here, after the trial read; the stack is never left empty.
    if (engine.controllers_.Count() == 0) engine.controllers_.PushController();
    return false;
  }
  cursor = staged.controllers;
  return true;
}

bool CPartsEngine::Save(fileimage::CFileImageMaker& maker) {
  return PartsStateImage::Save(*this, maker, true);
}

bool CPartsEngine::SaveWithoutHideParts(fileimage::CFileImageMaker& maker) {
  return PartsStateImage::Save(*this, maker, false);
}

bool CPartsEngine::Load(common::FileImageCursor& cursor) {
  return PartsStateImage::Load(*this, cursor);
}

}  // namespace partsengine
