#include "parts/swf/swf_movie.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/messages.h"
#include "graphics/surface/surface_factory.h"
#include "parts/message_texts.h"

namespace partsengine {

namespace {

namespace m = messages::parts;

constexpr int32_t kTagDefineBitsLossless = 20;
constexpr int32_t kTagPlaceObject3 = 70;
constexpr int32_t kActionPlay = 0x06;
constexpr uint32_t kHeaderLongLength = 0x3F;
constexpr uint8_t kCompressedSignature = 0x43;  // 'C'

uint32_t ReadLE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Fields by byte and by bit over [pos, end). Byte reads skip a partly read byte.
struct SwfMovie::Reader {
  const uint8_t* data = nullptr;
  size_t pos = 0;
  size_t end = 0;
  int bit = 0;  // bits of data[pos] already read

  void Align() {
    if (bit != 0) {
      ++pos;
      bit = 0;
    }
  }
  bool Skip(size_t n) {
    Align();
    if (n > end - std::min(pos, end)) return false;
    pos += n;
    return true;
  }
  bool U8(uint8_t& v) {
    Align();
    if (pos >= end) return false;
    v = data[pos++];
    return true;
  }
  bool U16(uint16_t& v) {
    Align();
    if (pos > end || end - pos < 2) return false;
    v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    Align();
    if (pos > end || end - pos < 4) return false;
    v = ReadLE32(data + pos);
    pos += 4;
    return true;
  }
  bool String(std::string& v) {
    Align();
    if (pos >= end) return false;
    const auto* start = data + pos;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(start, 0, end - pos));
    if (zero == nullptr) return false;
    v.assign(reinterpret_cast<const char*>(start), zero - start);
    pos += (zero - start) + 1;
    return true;
  }
  bool UB(int n, uint32_t& v) {
    v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos >= end) return false;
      v = (v << 1) | ((data[pos] >> (7 - bit)) & 1);
      if (++bit == 8) {
        bit = 0;
        ++pos;
      }
    }
    return true;
  }
  bool Flag(bool& v) {
    uint32_t b = 0;
    if (!UB(1, b)) return false;
    v = b != 0;
    return true;
  }
  bool SB(int n, int32_t& v) {
    uint32_t u = 0;
    if (!UB(n, u)) return false;
    if (n > 0 && n < 32 && (u >> (n - 1)) & 1) u |= ~0u << n;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool Rect(int32_t& xmin, int32_t& xmax, int32_t& ymin, int32_t& ymax) {
    uint32_t n = 0;
    return UB(5, n) && SB(n, xmin) && SB(n, xmax) && SB(n, ymin) && SB(n, ymax);
  }
  bool Matrix(SwfMatrix& mx) {
    Align();
    uint32_t n = 0;
    if (!Flag(mx.hasScale)) return false;
    if (mx.hasScale && !(UB(5, n) && SB(n, mx.scaleX) && SB(n, mx.scaleY))) return false;
    if (!Flag(mx.hasRotate)) return false;
    if (mx.hasRotate && !(UB(5, n) && SB(n, mx.rotateSkew0) && SB(n, mx.rotateSkew1))) return false;
    return UB(5, n) && SB(n, mx.translateX) && SB(n, mx.translateY);
  }
  bool ColorTransform(SwfColorTransform& cx) {
    Align();
    uint32_t n = 0;
    if (!(Flag(cx.hasAdd) && Flag(cx.hasMult) && UB(4, n))) return false;
    if (cx.hasMult &&
        !(SB(n, cx.redMult) && SB(n, cx.greenMult) && SB(n, cx.blueMult) && SB(n, cx.alphaMult)))
      return false;
    return !cx.hasAdd ||
           (SB(n, cx.redAdd) && SB(n, cx.greenAdd) && SB(n, cx.blueAdd) && SB(n, cx.alphaAdd));
  }
  // A tag header; `bodyEnd` past its body, which must lie inside the reader.
  bool TagHeader(int32_t& code, uint32_t& length, size_t& bodyEnd) {
    uint16_t header = 0;
    if (!U16(header)) return false;
    code = header >> 6;
    length = header & kHeaderLongLength;
    if (length == kHeaderLongLength && !U32(length)) return false;
    if (length > end - pos) return false;
    bodyEnd = pos + length;
    return true;
  }
};

float SwfFixedToFloat(int32_t value) {
  const int64_t v = value;
  const int64_t magnitude = v < 0 ? -v : v;
  const float f =
      static_cast<float>(magnitude >> 16) + static_cast<float>(magnitude & 0xFFFF) / 65536.0f;
  return v < 0 ? -f : f;
}

std::string SwfTagName(int32_t code) {
  switch (code) {
    case 0:
      return "End";
    case 1:
      return "ShowFrame";
    case 2:
      return "DefineShape";
    case 9:
      return "SetBackgroundColor";
    case 12:
      return "DoAction";
    case 14:
      return "SWFTag_DefineSound";
    case 15:
      return "SWFTag_StartSound";
    case 18:
      return "SoundStreamHead";
    case 19:
      return "SoundStreamBlock";
    case 20:
      return "DefineBitsLossless";
    case 26:
      return "PlaceObject2";
    case 28:
      return "RemoveObject2";
    case 32:
      return "DefineShape3";
    case 33:
      return "DefineText2";
    case 36:
      return "DefineBitsLossless2";
    case 39:
      return "DefineSprite";
    case 45:
      return "SoundStreamHead2";
    case 48:
      return "DefineFont2";
    case 69:
      return "FileAttributes";
    case 70:
      return "PlaceObject3";
    case 76:
      return "SymbolClass";
    case 77:
      return "Metadata";
    case 82:
      return "DoABC";
    case 86:
      return "DefineSceneAndFrameLabelData";
    default:
      return common::FormatString("Tag(%d)", code);
  }
}

std::string SwfActionName(int32_t code) {
  switch (code) {
    case 0x04:
      return "ActionNextFrame";
    case 0x06:
      return "ActionPlay";
    case 0x07:
      return "ActionStop";
    case 0x17:
      return "ActionPop";
    case 0x1C:
      return "ActionGetVariable";
    case 0x3D:
      return "ActionCallFunction";
    case 0x52:
      return "ActionCallMethod";
    case 0x81:
      return "ActionGotoFrame";
    case 0x88:
      return "ActionConstantPool";
    case 0x96:
      return "ActionPush";
    default:
      return common::FormatString("ActionCode(0x%02x)", code);
  }
}

void SwfMovie::Reset() {
  frameRate_ = 0;
  frameCount_ = 0;
  xmin_ = xmax_ = ymin_ = ymax_ = 0;
  tags_.clear();
  headers_.clear();
  message_.clear();
  failure_.clear();
}

bool SwfMovie::Fail(std::string reason) {
  if (failure_.empty()) failure_ = std::move(reason);
  return false;
}

bool SwfMovie::Parse(const uint8_t* bytes, size_t size) {
  Reset();
  if (bytes == nullptr || size < 8) return Fail(size == 0 ? m::kSwfEmptyFile : m::kSwfHeaderCut);
  const uint32_t fileLength = ReadLE32(bytes + 4);
  if (fileLength == 0) return Fail(m::kSwfEmptyFile);
  Reader in{bytes, 8, size, 0};
  std::vector<uint8_t> body;
  if (bytes[0] == kCompressedSignature) {
    if (decompressor_ == nullptr) return Fail(m::kSwfNoDecompressor);
    // The stated length sizes the buffer: refuse what no packed body this size reaches.
    if (fileLength > kSwfMaxFileLength || !selk::InflateCanReach(size - 8, fileLength))
      return Fail(common::FormatString(m::kSwfFileTooLarge, fileLength));
    if (fileLength < 8) return Fail(m::kSwfHeaderCut);
    body.resize(fileLength - 8);
    if (!decompressor_->Decompress(body.data(), static_cast<int32_t>(body.size()), bytes + 8,
                                   static_cast<int32_t>(std::min<size_t>(size - 8, INT32_MAX))))
      return Fail(m::kSwfInflateFailed);
    in = Reader{body.data(), 0, body.size(), 0};
  }
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  if (!in.Rect(xmin, xmax, ymin, ymax) || !in.U16(frameRate_) || !in.U16(frameCount_))
    return Fail(m::kSwfHeaderCut);
  xmin_ = xmin / 20;
  xmax_ = xmax / 20;
  ymin_ = ymin / 20;
  ymax_ = ymax / 20;
  return ReadTags(in);
}

bool SwfMovie::ReadTags(Reader& in) {
  while (in.pos < in.end) {
    int32_t code = 0;
    uint32_t length = 0;
    size_t bodyEnd = 0;
    if (!in.TagHeader(code, length, bodyEnd)) return Fail(m::kSwfHeaderCut);
    headers_.push_back({code, length});
    // Every handler stays inside its body, however little of it it reads.
    Reader body{in.data, in.pos, bodyEnd, 0};
    if (!ReadTag(body, code, length))
      return Fail(common::FormatString(m::kSwfTagCut, SwfTagName(code).c_str()));
    in.pos = bodyEnd;
    in.bit = 0;
  }
  return true;
}

bool SwfMovie::ReadTag(Reader& in, int32_t code, size_t length) {
  switch (code) {
    case CSWFTagEnd::kCode:
      tags_.push_back(std::make_unique<CSWFTagEnd>());
      return true;
    case CSWFTagShowFrame::kCode:
      tags_.push_back(std::make_unique<CSWFTagShowFrame>());
      return true;
    case CSWFTagDefineShape::kCode:
      return ReadDefineShape(in);
    case 9:   // SetBackgroundColor
    case 18:  // SoundStreamHead
    case 45:  // SoundStreamHead2
    case 69:  // FileAttributes
      return true;
    case CSWFTagDoAction::kCode:
      return ReadDoAction(in);
    case CSWFTagDefineSound::kCode:
      return ReadDefineSound(in, length);
    case CSWFTagStartSound::kCode: {
      auto tag = std::make_unique<CSWFTagStartSound>();
      uint16_t id = 0;
      if (!in.U16(id)) return false;
      tag->soundId = id;
      tags_.push_back(std::move(tag));
      return true;
    }
    case kTagDefineBitsLossless:
    case CSWFTagDefineBitsLossless2::kCode:
      return ReadLossless(in, code, length);
    case CSWFTagPlaceObject2::kCode:
    case kTagPlaceObject3: {
      std::unique_ptr<CSWFTagPlaceObject2> tag;
      if (!ReadPlaceObject(in, code == kTagPlaceObject3, tag)) return false;
      tags_.push_back(std::move(tag));
      return true;
    }
    case CSWFTagRemoveObject2::kCode: {
      auto tag = std::make_unique<CSWFTagRemoveObject2>();
      if (!in.U16(tag->depth)) return false;
      tags_.push_back(std::move(tag));
      return true;
    }
    case CSWFTagDefineSprite::kCode:
      return ReadDefineSprite(in, in.end);
    default:
      message_ += common::FormatString(m::kSwfUnsupportedTag, SwfTagName(code).c_str());
      return true;
  }
}

bool SwfMovie::ReadDefineShape(Reader& in) {
  auto tag = std::make_unique<CSWFTagDefineShape>();
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  uint8_t count = 0;
  if (!in.U16(tag->shapeId) || !in.Rect(xmin, xmax, ymin, ymax) || !in.U8(count)) return false;
  tag->xmin = xmin / 20;
  tag->xmax = xmax / 20;
  tag->ymin = ymin / 20;
  tag->ymax = ymax / 20;
  uint16_t extended = 0;
  if (count == 0xFF && !in.U16(extended)) return false;  // read; the count stays 255
  // Only bitmap fills have fields read: a solid fill's colour is taken as the next
  // style types, as the movies this reads were made to expect.
  for (int i = 0; i < count; ++i) {
    uint8_t type = 0;
    if (!in.U8(type)) return false;
    if (type >= 0x40 && type <= 0x43) {
      SwfMatrix unused;
      if (!in.U16(tag->bitmapId) || !in.Matrix(unused)) return false;
    }
  }
  tags_.push_back(std::move(tag));
  return true;
}

bool SwfMovie::ReadDefineSound(Reader& in, size_t length) {
  auto tag = std::make_unique<CSWFTagDefineSound>();
  uint16_t id = 0;
  uint32_t format = 0, rate = 0, size = 0, type = 0, count = 0;
  if (!in.U16(id) || !in.UB(4, format) || !in.UB(2, rate) || !in.UB(1, size) || !in.UB(1, type) ||
      !in.U32(count))
    return false;
  if (format != 3 || length <= 7) {
    // A line of its own, as the other notes end theirs.
    message_ += common::FormatString(m::kSwfUnsupportedSoundFormat, static_cast<int>(format));
    message_ += '\n';
    return true;
  }
  tag->soundId = id;
  tag->format = static_cast<int32_t>(format);
  tag->rateCode = static_cast<int32_t>(rate);
  tag->sizeFlag = static_cast<int32_t>(size);
  tag->typeFlag = static_cast<int32_t>(type);
  tag->sampleCount = static_cast<int32_t>(count);
  const size_t start = in.pos;
  if (!in.Skip(length - 7)) return false;
  tag->samples.assign(in.data + start, in.data + in.pos);
  tags_.push_back(std::move(tag));
  return true;
}

bool SwfMovie::ReadLossless(Reader& in, int32_t code, size_t length) {
  auto tag = std::make_unique<CSWFTagDefineBitsLossless2>();
  if (!in.U16(tag->characterId) || !in.U8(tag->bitmapFormat) || !in.U16(tag->width) ||
      !in.U16(tag->height))
    return false;
  tag->hasAlpha = code == CSWFTagDefineBitsLossless2::kCode;
  if (tag->bitmapFormat == 3) {
    uint8_t tableSize = 0;
    return in.U8(tableSize);
  }
  if (tag->bitmapFormat != 4 && tag->bitmapFormat != 5) return true;
  const int id = tag->characterId;
  const uint64_t pixels = uint64_t{tag->width} * tag->height;
  // An empty bitmap is left to the player, which cannot make its surface.
  if (tag->width > surfacefactory::kMaxRequestedSide ||
      tag->height > surfacefactory::kMaxRequestedSide ||
      pixels > static_cast<uint64_t>(surfacefactory::kMaxRequestedPixels))
    return Fail(common::FormatString(m::kSwfBitmapTooLarge, id, tag->width, tag->height));
  if (decompressor_ == nullptr) return Fail(common::FormatString(m::kSwfBitmapInflateFailed, id));
  // 15-bit rows are padded to 32 bits; 32-bit pixels need no padding.
  const size_t rowBytes =
      tag->bitmapFormat == 4 ? (size_t{tag->width} * 2 + 3) & ~size_t{3} : size_t{tag->width} * 4;
  const size_t needed = rowBytes * tag->height;
  const size_t packed = length - std::min<size_t>(length, 7);
  if (!selk::InflateCanReach(packed, needed))
    return Fail(common::FormatString(m::kSwfBitmapInflateFailed, id));
  std::vector<uint8_t> raw(needed);
  if (!decompressor_->Decompress(raw.data(), static_cast<int32_t>(needed), in.data + in.pos,
                                 static_cast<int32_t>(packed)))
    return Fail(common::FormatString(m::kSwfBitmapInflateFailed, id));
  if (tag->bitmapFormat == 5) {
    tag->pixels = std::move(raw);
  } else {
    tag->pixels.resize(pixels * 4);
    uint8_t* out = tag->pixels.data();
    for (size_t y = 0; y < tag->height; ++y) {
      const uint8_t* row = raw.data() + y * rowBytes;
      for (size_t x = 0; x < tag->width; ++x, out += 4) {
        const uint32_t v = (row[x * 2] << 8) | row[x * 2 + 1];  // pad:1 R:5 G:5 B:5
        const auto widen = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
        out[0] = 0xFF;
        out[1] = widen((v >> 10) & 31);
        out[2] = widen((v >> 5) & 31);
        out[3] = widen(v & 31);
      }
    }
  }
  tags_.push_back(std::move(tag));
  return true;
}

bool SwfMovie::ReadPlaceObject(Reader& in, bool third, std::unique_ptr<CSWFTagPlaceObject2>& out) {
  auto tag = std::make_unique<CSWFTagPlaceObject2>();
  bool clipActions = false, clipDepth = false, name = false, ratio = false;
  if (!in.Flag(clipActions) || !in.Flag(clipDepth) || !in.Flag(name) || !in.Flag(ratio) ||
      !in.Flag(tag->hasColorTransform) || !in.Flag(tag->hasMatrix) || !in.Flag(tag->hasCharacter) ||
      !in.Flag(tag->move))
    return false;
  bool image = false, className = false, cache = false, filters = false;
  uint32_t unused = 0;
  if (third && !(in.UB(3, unused) && in.Flag(image) && in.Flag(className) && in.Flag(cache) &&
                 in.Flag(tag->hasBlendMode) && in.Flag(filters)))
    return false;
  if (!in.U16(tag->depth)) return false;
  std::string text;
  if (third && (className || (image && tag->hasCharacter)) && !in.String(text)) return false;
  if (tag->hasCharacter && !in.U16(tag->characterId)) return false;
  if (tag->hasMatrix && !in.Matrix(tag->matrix)) return false;
  if (tag->hasColorTransform && !in.ColorTransform(tag->colorTransform)) return false;
  if (third) {
    uint16_t skipped = 0;
    uint8_t cacheValue = 0;
    if (ratio && !in.U16(skipped)) return false;
    if (name && !in.String(text)) return false;
    if (clipDepth && !in.U16(skipped)) return false;
    if (filters) common::ShowMessageBox("%s", m::kSwfFilterListUnsupported);
    if (tag->hasBlendMode && !in.U8(tag->blendMode)) return false;
    if (cache && !in.U8(cacheValue)) return false;
    if (clipActions) common::ShowMessageBox("%s", m::kSwfClipActionsUnsupported);
  }
  out = std::move(tag);
  return true;
}

bool SwfMovie::ReadDefineSprite(Reader& in, size_t end) {
  auto tag = std::make_unique<CSWFTagDefineSprite>();
  if (!in.U16(tag->spriteId) || !in.U16(tag->frameCount)) return false;
  int frames = 0;
  while (frames < tag->frameCount) {
    int32_t code = 0;
    uint32_t length = 0;
    size_t bodyEnd = 0;
    if (in.pos >= end || !in.TagHeader(code, length, bodyEnd)) return false;
    Reader body{in.data, in.pos, bodyEnd, 0};
    if (code == CSWFTagShowFrame::kCode) {
      ++frames;
    } else if (code == CSWFTagPlaceObject2::kCode) {
      std::unique_ptr<CSWFTagPlaceObject2> place;
      if (!ReadPlaceObject(body, false, place)) return false;
      tag->placements.push_back(std::move(place));
    }
    in.pos = bodyEnd;
  }
  tags_.push_back(std::move(tag));
  return true;
}

bool SwfMovie::ReadDoAction(Reader& in) {
  auto tag = std::make_unique<CSWFTagDoAction>();
  for (;;) {
    uint8_t code = 0;
    if (!in.U8(code)) return false;  // the list must end inside its tag
    if (code == 0) break;
    uint16_t length = 0;
    if (code >= 0x80 && !in.U16(length)) return false;
    if (length > in.end - in.pos) return false;
    Reader action{in.data, in.pos, in.pos + length, 0};
    switch (code) {
      case CSWFActionStop::kCode:
        tag->actions.push_back(std::make_unique<CSWFActionStop>());
        break;
      case CSWFActionPop::kCode:
        tag->actions.push_back(std::make_unique<CSWFActionPop>());
        break;
      case CSWFActionCallFunction::kCode:
        tag->actions.push_back(std::make_unique<CSWFActionCallFunction>());
        break;
      case CSWFActionGotoFrame::kCode: {
        auto go = std::make_unique<CSWFActionGotoFrame>();
        if (!action.U16(go->frame)) return false;
        tag->actions.push_back(std::move(go));
        break;
      }
      case CSWFActionConstantPool::kCode: {
        auto pool = std::make_unique<CSWFActionConstantPool>();
        uint16_t count = 0;
        if (!action.U16(count)) return false;
        pool->strings.resize(count);
        for (std::string& s : pool->strings)
          if (!action.String(s)) return false;
        tag->actions.push_back(std::move(pool));
        break;
      }
      case CSWFActionPush::kCode: {
        auto push = std::make_unique<CSWFActionPush>();
        while (action.pos < action.end) {
          uint8_t type = 0;
          ActionValue value;
          bool kept = false;
          if (!action.U8(type)) return false;
          switch (type) {
            case 0:
              value.type = ActionValue::kString;
              kept = action.String(value.string);
              if (!kept) return false;
              break;
            case 1:
              if (!action.Skip(4)) return false;
              break;
            case 4:
            case 5:
              if (!action.Skip(1)) return false;
              break;
            case 6:
              if (!action.Skip(8)) return false;
              break;
            case 7: {
              uint32_t v = 0;
              if (!action.U32(v)) return false;
              value.type = ActionValue::kInteger;
              value.integer = static_cast<int32_t>(v);
              kept = true;
              break;
            }
            case 8:
              value.type = ActionValue::kConstant;
              if (!action.U8(value.constant)) return false;
              kept = true;
              break;
            case 9:
              if (!action.Skip(2)) return false;
              break;
            default:  // null, undefined and the rest have no place on the player's stack
              return Fail(common::FormatString(m::kSwfPushTypeUnsupported, type));
          }
          if (kept) push->values.push_back(std::move(value));
        }
        tag->actions.push_back(std::move(push));
        break;
      }
      case kActionPlay:
        break;
      default:
        message_ += common::FormatString(m::kSwfUnsupportedAction, SwfActionName(code).c_str());
        break;
    }
    in.pos += length;
  }
  tags_.push_back(std::move(tag));
  return true;
}

bool SwfDictionaries::Build(const SwfMovie& movie) {
  characters.clear();
  bitmaps.clear();
  sounds.clear();
  failureText.clear();
  for (const auto& tag : movie.Tags()) {
    switch (tag->code) {
      case CSWFTagDefineShape::kCode: {
        const auto* shape = static_cast<const CSWFTagDefineShape*>(tag.get());
        if (!characters.emplace(shape->shapeId, shape).second) {
          failureText = common::FormatString(m::kSwfDuplicateShape, shape->shapeId);
          return false;
        }
        break;
      }
      case CSWFTagDefineSprite::kCode: {
        const auto* sprite = static_cast<const CSWFTagDefineSprite*>(tag.get());
        if (!characters.emplace(sprite->spriteId, sprite).second) {
          failureText = common::FormatString(m::kSwfDuplicateCharacter, sprite->spriteId);
          return false;
        }
        break;
      }
      case CSWFTagDefineBitsLossless2::kCode: {
        const auto* bitmap = static_cast<const CSWFTagDefineBitsLossless2*>(tag.get());
        if (!bitmaps.emplace(bitmap->characterId, bitmap).second) {
          failureText = m::kSwfDuplicateBitmap;
          return false;
        }
        break;
      }
      case CSWFTagDefineSound::kCode: {
        const auto* sound = static_cast<const CSWFTagDefineSound*>(tag.get());
        if (sound->rateCode == 0) {
          failureText = common::FormatString(m::kSwfSoundRateUnsupported, sound->soundId, 0);
          return false;
        }
        sounds[sound->soundId] = sound;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

std::vector<uint8_t> MakeSwfSoundWave(const CSWFTagDefineSound& sound) {
  static constexpr uint32_t kRates[] = {0, 11025, 22050, 44100};
  const uint32_t rate = kRates[sound.rateCode & 3];
  if (rate == 0) return {};
  const uint16_t channels = sound.typeFlag == 1 ? 2 : 1;
  const uint16_t bits = sound.sizeFlag == 1 ? 16 : 8;
  const uint16_t blockAlign = static_cast<uint16_t>(bits * channels / 8);
  const auto dataSize = static_cast<uint32_t>(sound.samples.size());
  std::vector<uint8_t> wave;
  wave.reserve(44 + sound.samples.size());
  const auto tag = [&](const char* t) { wave.insert(wave.end(), t, t + 4); };
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) wave.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto u16 = [&](uint16_t v) {
    wave.push_back(static_cast<uint8_t>(v));
    wave.push_back(static_cast<uint8_t>(v >> 8));
  };
  tag("RIFF");
  u32(36 + dataSize);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * blockAlign);
  u16(blockAlign);
  u16(bits);
  tag("data");
  u32(dataSize);
  wave.insert(wave.end(), sound.samples.begin(), sound.samples.end());
  return wave;
}

void ConvertSwfPixels(const CSWFTagDefineBitsLossless2& bitmap, uint8_t* destination,
                      size_t pitch) {
  const size_t width = bitmap.width;
  if (bitmap.pixels.size() < width * bitmap.height * 4) return;
  const uint8_t* in = bitmap.pixels.data();
  for (size_t y = 0; y < bitmap.height; ++y) {
    uint8_t* out = destination + y * pitch;
    for (size_t x = 0; x < width; ++x, in += 4, out += 4) {
      const uint32_t a = bitmap.hasAlpha ? in[0] : 255;
      for (int c = 0; c < 3; ++c) {
        uint32_t v = in[3 - c];
        // Premultiplied colour can claim more than its alpha: keep it a byte.
        if (a != 0 && a != 255) v = std::min<uint32_t>(v * 255 / a, 255);
        out[c] = static_cast<uint8_t>(v);
      }
      out[3] = static_cast<uint8_t>(a);
    }
  }
}

bool PopSwfCall(std::vector<ActionValue>& stack, const std::vector<std::string>& pool,
                std::string& name, std::vector<ActionValue>& arguments) {
  const size_t size = stack.size();
  if (size < 2) return false;
  const ActionValue& nameValue = stack[size - 1];
  const ActionValue& countValue = stack[size - 2];
  if (nameValue.type != ActionValue::kConstant || nameValue.constant >= pool.size()) return false;
  if (countValue.type != ActionValue::kInteger || countValue.integer < 0 ||
      static_cast<size_t>(countValue.integer) > size - 2)
    return false;
  const auto count = static_cast<size_t>(countValue.integer);
  name = pool[nameValue.constant];
  arguments.assign(stack.rbegin() + 2, stack.rbegin() + 2 + count);
  stack.resize(size - 2 - count);
  return true;
}

}  // namespace partsengine
