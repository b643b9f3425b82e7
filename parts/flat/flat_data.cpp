/*
 * Reads a chunked binary document into a main timeline and five libraries keyed by name, and
 * answers lookups in them. CFlatReader walks the chunks by tag, and each library entry is handed
 * on by its type with a cursor limited to its own bytes. Nearly every object is stored in its
 * owner before it is filled, so a read that fails half-way leaves nothing unowned and Clear
 * releases it. Names are normalized both when stored and when looked up, so the two must keep
 * using the same function. Lookups return borrowed pointers with no reference added.
 */
#include "parts/flat/flat_data.h"

#include <cstring>
#include <limits>

#include "formats/cg/decode_cg.h"
#include "platform/sjis.h"

namespace partsengine {

namespace {

// Drops the library's one reference to each entry, then empties the map so no released pointer
// stays in it.
template <class T>
void ReleaseAll(CFlatData::Library<T>& library) {
  for (auto& [name, entry] : library) entry->Release();
  library.clear();
}

template <class T>
T* Find(const CFlatData::Library<T>& library, std::string_view name) {
  const auto it = library.find(NormalizeFlatName(name));
  return it == library.end() ? nullptr : it->second;
}

// A bounded reader; a field that does not lie wholly before the end fails and
// leaves the position where it was. Positions are 64-bit so no length can wrap.
class Cursor {
 public:
  // Borrows the bytes, which must outlive the cursor.
  Cursor(const uint8_t* data, int64_t length) : data_(data), end_(length) {}

  bool AtEnd() const { return position_ >= end_; }
  int64_t Left() const { return end_ - position_; }
  const uint8_t* Here() const { return data_ + position_; }

  bool Skip(int64_t count) {
    if (count < 0 || count > Left()) return false;
    position_ += count;
    return true;
  }
  bool ReadInt32(int32_t& value) {
    if (Left() < 4) return false;
    uint32_t bits = 0;
    // Little-endian, put together byte by byte from the highest, so neither alignment nor the
    // machine's byte order matters. Bytes 44, 1, 0, 0 give 300.
    for (int i = 3; i >= 0; --i) bits = bits << 8 | data_[position_ + i];
    value = static_cast<int32_t>(bits);
    position_ += 4;
    return true;
  }
  bool ReadFloat(float& value) {
    int32_t bits = 0;
    if (!ReadInt32(bits)) return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
  }
  bool ReadBool(bool& value) {
    int32_t word = 0;
    if (!ReadInt32(word)) return false;
    // Only exactly 1 is true; any other word reads as false and is no error.
    value = word == 1;
    return true;
  }
  // Length, then the field rounded up to 4 bytes; the text stops at a zero byte.
  // A negative length is refused: it would otherwise step backwards.
  bool ReadPaddedString(std::string& text) {
    // Reading the length moves the position, so the start is kept for putting it back on refusal.
    const int64_t start = position_;
    int32_t length = 0;
    if (!ReadInt32(length)) return false;
    // Length 5 takes a field of 8. In 64 bits the largest int32 length rounds up without
    // overflowing.
    const int64_t field = (int64_t{length} + 3) & ~int64_t{3};
    if (length < 0 || field > Left()) {
      position_ = start;
      return false;
    }
    const auto* bytes = reinterpret_cast<const char*>(Here());
    // Searches the whole padded field rather than the stated length, so the first zero, in the
    // text or its padding, ends the string. Without one the text fills the field.
    const void* zero = std::memchr(bytes, 0, static_cast<size_t>(field));
    text.assign(bytes, zero != nullptr ? static_cast<const char*>(zero) : bytes + field);
    position_ += field;
    return true;
  }

 private:
  const uint8_t* data_;
  int64_t end_;
  int64_t position_ = 0;
};

// The size of one key as ReadGraphicKey reads it: 23 fields of 4 bytes. Change both together,
// since the space check rests on this number.
constexpr int64_t kGraphicKeyBytes = 92;

}  // namespace

// Turns forward slashes into backslashes, so "a/b" and "a\b" name the same entry. A lead byte and
// the byte after it are passed over untouched. Letter case is kept, so names differing in case are
// different entries.
std::string NormalizeFlatName(std::string_view name) {
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<uint8_t>(out[i]);
    if (platform::sjis::IsLeadByte(c)) {
      ++i;
    } else if (c == '/') {
      out[i] = '\\';
    }
  }
  return out;
}

// ---- keys and pieces ----

CFlatKeyDataGraphic::CFlatKeyDataGraphic(int32_t x, int32_t y, float scaleX, float scaleY,
                                         float rotateX, float rotateY, float rotateZ,
                                         int32_t anchorX, int32_t anchorY, int32_t drawMethod,
                                         int32_t alpha)
    : x(x),
      y(y),
      scaleX(scaleX),
      scaleY(scaleY),
      rotateX(rotateX),
      rotateY(rotateY),
      rotateZ(rotateZ),
      anchorX(anchorX),
      anchorY(anchorY),
      drawMethod(drawMethod),
      alpha(alpha) {}

int32_t CFlatKeyDataGraphic::Release() {
  // The count is copied because the member is gone once the object deletes itself.
  const int32_t left = --count_;
  if (left <= 0) delete this;
  return left > 0 ? left : 0;
}

// Copies the key's values but not the reference count, which belongs to each object.
void CFlatKeyDataGraphic::Set(const CFlatKeyDataGraphic& o) {
  x = o.x;
  y = o.y;
  scaleX = o.scaleX;
  scaleY = o.scaleY;
  rectX = o.rectX;
  rectY = o.rectY;
  rectWidth = o.rectWidth;
  rectHeight = o.rectHeight;
  rotateX = o.rotateX;
  rotateY = o.rotateY;
  rotateZ = o.rotateZ;
  anchorX = o.anchorX;
  anchorY = o.anchorY;
  flipVertical = o.flipVertical;
  flipHorizontal = o.flipHorizontal;
  mulR = o.mulR;
  mulG = o.mulG;
  mulB = o.mulB;
  addR = o.addR;
  addG = o.addG;
  addB = o.addB;
  drawMethod = o.drawMethod;
  alpha = o.alpha;
}

void CFlatLayerData::Clear() {
  kind_ = 0;
  startFrame_ = 0;
  frameCount_ = 0;
  name_.clear();
  itemName_.clear();
  for (auto& [frame, key] : keys_) key->Release();
  keys_.clear();
}

CFlatKeyDataSound* CFlatLayerData::FindSoundKey(int32_t frame) const {
  // The kind decides the class of the keys, so this check is what makes the cast below valid. Only
  // a key on exactly this frame is found.
  if (kind_ != kSound) return nullptr;
  const auto it = keys_.find(frame);
  return it == keys_.end() ? nullptr : static_cast<CFlatKeyDataSound*>(it->second);
}

void CFlatTimeLineData::Clear() {
  for (CFlatLayerData* layer : layers_) layer->Release();
  layers_.clear();
  // Stands for no frames, and lies below frame 0 so that ReadTimeLine can raise it to the largest
  // last frame.
  lastFrame_ = -1;
}

// ---- the document ----

void CFlatData::Clear() {
  fps_ = screenWidth_ = screenHeight_ = 0;
  cameraDistance_ = viewWidth_ = 0;
  documentWidth_ = documentHeight_ = 0;
  common::SafeRelease(mainTimeLine_);
  ReleaseAll(images_);
  ReleaseAll(sounds_);
  ReleaseAll(timeLines_);
  ReleaseAll(stopMotions_);
  ReleaseAll(emitters_);
}

ICGSurface* CFlatData::FindImage(std::string_view name) const {
  return Find(images_, name);
}
IMemory* CFlatData::FindSound(std::string_view name) const {
  return Find(sounds_, name);
}
CFlatTimeLineData* CFlatData::FindTimeLine(std::string_view name) const {
  return Find(timeLines_, name);
}
CFlatStopMotionData* CFlatData::FindStopMotion(std::string_view name) const {
  return Find(stopMotions_, name);
}
CFlatEmitterData* CFlatData::FindEmitter(std::string_view name) const {
  return Find(emitters_, name);
}

// A stop motion is measured by its base image. When no image is found, width and height keep what
// the caller put in them.
void CFlatData::GetImageSize(std::string_view name, int32_t& width, int32_t& height) const {
  const CFlatStopMotionData* motion = FindStopMotion(name);
  ICGSurface* image = FindImage(motion != nullptr ? std::string_view(motion->baseImage) : name);
  if (image == nullptr) return;
  width = image->GetWidth();
  height = image->GetHeight();
}

// ---- the reader ----

class CFlatReader {
 public:
  // Holds the document by reference, so it must outlive the reader.
  explicit CFlatReader(CFlatData& document) : document_(document) {}
  ~CFlatReader() { common::SafeRelease(decoder_); }
  CFlatReader(const CFlatReader&) = delete;
  CFlatReader& operator=(const CFlatReader&) = delete;

  // A chunk is a 4-byte tag, a length and a body. The length is only checked against what is left:
  // after a known chunk the loop goes on where that chunk's reader stopped. One to three stray
  // bytes at the end fail the parse.
  bool Parse(const uint8_t* data, int64_t length) {
    Cursor in(data, length);
    while (!in.AtEnd()) {
      if (in.Left() < 4) return false;
      // The fifth byte stays zero and ends the tag as a string.
      char tag[5] = {};
      std::memcpy(tag, in.Here(), 4);
      in.Skip(4);
      int32_t bodyLength = 0;
      if (!in.ReadInt32(bodyLength) || bodyLength < 0 || bodyLength > in.Left()) return false;
      // A tag with a zero byte inside is cut there and matches nothing.
      const std::string_view name(tag);
      bool read = true;
      if (name == "FLAT") {
        read = ReadHeader(in);
      } else if (name == "MTLC") {
        auto* timeLine = new CFlatTimeLineData();
        // A later main timeline replaces an earlier one, whose reference is dropped here.
        common::SafeRelease(document_.mainTimeLine_);
        document_.mainTimeLine_ = timeLine;
        read = ReadTimeLine(in, *timeLine);
      } else if (name == "LIBL") {
        read = ReadLibrary(in);
      }
      // Any other chunk's body is read as further chunks.
      if (!read) return false;
    }
    return true;
  }

 private:
  // Seven fields, then 4 bytes that are passed over: 32 bytes in all. The chain stops at the first
  // field that does not fit.
  bool ReadHeader(Cursor& in) {
    CFlatData& d = document_;
    return in.ReadInt32(d.fps_) && in.ReadInt32(d.screenWidth_) && in.ReadInt32(d.screenHeight_) &&
           in.ReadFloat(d.cameraDistance_) && in.ReadFloat(d.viewWidth_) &&
           in.ReadInt32(d.documentWidth_) && in.ReadInt32(d.documentHeight_) && in.Skip(4);
  }

  static bool ReadTimeLine(Cursor& in, CFlatTimeLineData& timeLine) {
    timeLine.Clear();
    int32_t count = 0;
    if (!in.ReadInt32(count)) return false;
    for (int32_t i = 0; i < count; ++i) {
      auto* layer = new CFlatLayerData();
      // Stored before it is read, so the timeline owns the layer even if reading fails. A count of
      // 0 or less gives an empty timeline.
      timeLine.layers_.push_back(layer);
      if (!ReadLayer(in, *layer)) return false;
      // 64-bit, and a last frame past the int32 range is refused rather than wrapped.
      const int64_t last = int64_t{layer->startFrame_} + layer->frameCount_ - 1;
      if (last > std::numeric_limits<int32_t>::max()) return false;
      if (last > timeLine.lastFrame_) timeLine.lastFrame_ = static_cast<int32_t>(last);
    }
    return true;
  }

  static bool ReadLayer(Cursor& in, CFlatLayerData& layer) {
    layer.Clear();
    if (!in.ReadPaddedString(layer.name_) || !in.ReadPaddedString(layer.itemName_) ||
        !in.ReadInt32(layer.kind_) || !in.ReadInt32(layer.startFrame_) ||
        !in.ReadInt32(layer.frameCount_)) {
      return false;
    }
    // The other kinds have no keys in the data, so the next layer follows directly.
    switch (layer.kind_) {
      case CFlatLayerData::kGraphic:
        return ReadGraphicKeys(in, layer);
      case CFlatLayerData::kSound:
      case CFlatLayerData::kScript:
        return ReadFrameKeys(in, layer);
      default:
        return true;
    }
  }

  // Graphic keys carry no frame number: they are consecutive from the start frame, one for each
  // frame. Start 10 with 3 frames fills 10, 11 and 12.
  static bool ReadGraphicKeys(Cursor& in, CFlatLayerData& layer) {
    const int64_t count = layer.frameCount_;
    if (count <= 0) return true;
    // Refused before anything is made: the keys must fit the data and their frames int32.
    if (count > in.Left() / kGraphicKeyBytes ||
        layer.startFrame_ + count - 1 > std::numeric_limits<int32_t>::max()) {
      return false;
    }
    for (int64_t i = 0; i < count; ++i) {
      auto* key = new CFlatKeyDataGraphic();
      layer.keys_.emplace(static_cast<int32_t>(layer.startFrame_ + i), key);
      ReadGraphicKey(in, *key);
    }
    return true;
  }

  // The caller has checked that all 92 bytes are there.
  static void ReadGraphicKey(Cursor& in, CFlatKeyDataGraphic& k) {
    in.ReadInt32(k.x);
    in.ReadInt32(k.y);
    in.ReadFloat(k.scaleX);
    in.ReadFloat(k.scaleY);
    in.ReadFloat(k.rotateX);
    in.ReadFloat(k.rotateY);
    in.ReadFloat(k.rotateZ);
    // This is the order in the data, with the add colour ahead of the multiply colour. Reordering
    // the list would shift values into the wrong fields.
    for (int32_t* c :
         {&k.addR, &k.addG, &k.addB, &k.mulR, &k.mulG, &k.mulB, &k.alpha, &k.rectX, &k.rectY,
          &k.rectWidth, &k.rectHeight, &k.drawMethod, &k.anchorX, &k.anchorY}) {
      in.ReadInt32(*c);
    }
    in.ReadBool(k.flipVertical);
    in.ReadBool(k.flipHorizontal);
  }

  // Sound keys (a frame each) and script keys (a frame and an operation list).
  static bool ReadFrameKeys(Cursor& in, CFlatLayerData& layer) {
    const bool sound = layer.kind_ == CFlatLayerData::kSound;
    int32_t count = 0;
    if (!in.ReadInt32(count)) return false;
    // Sound keys have a fixed size, so an impossible count is refused before any are made. Script
    // keys vary in length and rely on their reads failing.
    if (sound && count > in.Left() / 4) return false;
    for (int32_t i = 0; i < count; ++i) {
      int32_t frame = 0;
      // A repeated frame is refused; emplace would not store the second key and nobody would own
      // it.
      if (!in.ReadInt32(frame) || layer.keys_.contains(frame)) return false;
      if (sound) {
        layer.keys_.emplace(frame, new CFlatKeyDataSound());
        continue;
      }
      auto* key = new CFlatKeyDataScript();
      layer.keys_.emplace(frame, key);
      if (!ReadOperations(in, *key)) return false;
    }
    return true;
  }

  // Operations run until a 0. Code 1 is followed by a frame, code 2 sets the stop flag, and other
  // codes are passed over as single words. The words 1, 12, 2, 0 give a jump to 12 and a stop.
  // With several jumps the last one stays.
  static bool ReadOperations(Cursor& in, CFlatKeyDataScript& key) {
    for (;;) {
      int32_t code = 0;
      if (!in.ReadInt32(code)) return false;
      if (code == 0) return true;
      if (code == 1 && !in.ReadInt32(key.jumpFrame)) return false;
      if (code == 2) key.stop = true;
    }
  }

  bool ReadLibrary(Cursor& in) {
    int32_t count = 0;
    if (!in.ReadInt32(count)) return false;
    // Made for the first library chunk and reused by later ones. Without a decoder the chunk
    // fails, even when it holds no images.
    if (decoder_ == nullptr) decoder_ = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
    if (decoder_ == nullptr) return false;
    for (int32_t i = 0; i < count; ++i) {
      if (!ReadLibraryEntry(in)) return false;
    }
    return true;
  }

  bool ReadLibraryEntry(Cursor& in) {
    std::string name;
    int32_t type = 0;
    int32_t size = 0;
    if (!in.ReadPaddedString(name) || !in.ReadInt32(type) || !in.ReadInt32(size) || size < 1 ||
        size > in.Left()) {
      return false;
    }
    const uint8_t* data = in.Here();
    in.Skip(size);
    // The data is padded to 4 bytes: size 10 skips 2 more, size 8 none.
    if (!in.Skip((4 - size % 4) % 4)) return false;
    return AddLibraryEntry(NormalizeFlatName(name), type, data, size);
  }

  bool AddLibraryEntry(const std::string& name, int32_t type, const uint8_t* data, int32_t size) {
    CFlatData& d = document_;
    // A name may be used once across all five libraries, not once in each. The second use fails
    // the parse.
    if (d.images_.contains(name) || d.sounds_.contains(name) || d.timeLines_.contains(name) ||
        d.stopMotions_.contains(name) || d.emitters_.contains(name)) {
      return false;
    }
    // Limited to this entry, so a faulty one cannot read into the next. Bytes left over in it are
    // ignored.
    Cursor in(data, size);
    switch (type) {
      case CFlatData::kImage: {
        ICGSurface* image = decoder_->Decode(data, size);
        if (image == nullptr) return false;
        d.images_.emplace(name, image);
        return true;
      }
      case CFlatData::kSound: {
        IMemory* bytes = common::CreateMemory();
        if (bytes == nullptr) return false;
        // Stored while still empty, so the library owns it if Reset fails.
        d.sounds_.emplace(name, bytes);
        if (!bytes->Reset(size)) return false;
        std::memcpy(bytes->GetData(), data, static_cast<size_t>(size));
        return true;
      }
      case CFlatData::kTimeLine: {
        auto* timeLine = new CFlatTimeLineData();
        d.timeLines_.emplace(name, timeLine);
        return ReadTimeLine(in, *timeLine);
      }
      case CFlatData::kStopMotion: {
        auto* motion = new CFlatStopMotionData();
        d.stopMotions_.emplace(name, motion);
        // A hold of 0 or less fails the parse.
        return in.ReadPaddedString(motion->baseImage) && in.ReadInt32(motion->hold) &&
               motion->hold > 0 && in.ReadInt32(motion->mode);
      }
      case CFlatData::kEmitter: {
        auto* emitter = new CFlatEmitterData();
        d.emitters_.emplace(name, emitter);
        return ReadEmitter(in, *emitter);
      }
      default:
        // An unknown type is no error: the outer cursor is already past its data, and its name is
        // not recorded.
        return true;
    }
  }

  static bool ReadEmitter(Cursor& in, CFlatEmitterData& e) {
    // Back to a known state first, since a short read leaves the remaining fields as they were.
    // The chain below is the field order in the data.
    e.Reset();
    return in.ReadPaddedString(e.imageName) && in.ReadInt32(e.shape) && in.ReadFloat(e.radius) &&
           in.ReadInt32(e.particleCount) && in.ReadInt32(e.lifeFrames) &&
           in.ReadFloat(e.scaleBirth) && in.ReadFloat(e.scaleDeath) &&
           in.ReadFloat(e.scaleXBirth) && in.ReadFloat(e.scaleXDeath) &&
           in.ReadFloat(e.scaleYBirth) && in.ReadFloat(e.scaleYDeath) &&
           in.ReadInt32(e.directionMode) && in.ReadFloat(e.directionX) &&
           in.ReadFloat(e.directionY) && in.ReadFloat(e.directionZ) &&
           in.ReadFloat(e.spreadAngle) && in.ReadBool(e.followEmitter) &&
           in.ReadFloat(e.startSpeed) && in.ReadFloat(e.acceleration) &&
           in.ReadFloat(e.extraDistance) && in.ReadFloat(e.extraDistanceEasing) &&
           in.ReadBool(e.gravity) && in.ReadFloat(e.mass) && in.ReadFloat(e.airResistance) &&
           in.ReadFloat(e.rotateXBirth) && in.ReadFloat(e.rotateXDeath) &&
           in.ReadFloat(e.rotateYBirth) && in.ReadFloat(e.rotateYDeath) &&
           in.ReadFloat(e.rotateZBirth) && in.ReadFloat(e.rotateZDeath) &&
           in.ReadInt32(e.fadeInFrames) && in.ReadInt32(e.fadeOutFrames) &&
           in.ReadInt32(e.drawMethod) && in.ReadInt32(e.seedFactor);
  }

  CFlatData& document_;
  IDecodeCG2* decoder_ = nullptr;
};

bool CFlatData::Parse(CFlatData& document, const uint8_t* data, int64_t length) {
  // Checked before clearing, so bad arguments leave the document as it was. Once reading starts
  // the old content is gone, and a failure leaves the part read so far.
  if (data == nullptr || length <= 0) return false;
  document.Clear();
  return CFlatReader(document).Parse(data, length);
}

}  // namespace partsengine
