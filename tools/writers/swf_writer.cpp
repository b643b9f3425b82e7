/*
 * Assembles movies from the inside out: a bit writer collects a record's fields, Take() hands over
 * the bytes, and SwfTag puts the header in front once the body's length is known. Action lists
 * follow the same path, with each action's body built in a writer of its own. Byte-sized writes
 * align first, so bit fields and whole bytes can be mixed without explicit padding. Closing tags
 * are left to the caller, both for a sprite's inner tags and for the movie.
 */
#include "tools/writers/swf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace tools {

namespace {

// compressBound gives the worst case, so the buffer is large enough for any input; compress2 then
// lowers packedSize to the bytes used and the rest is cut off.
std::vector<uint8_t> Deflate(const uint8_t* data, size_t size) {
  uLongf packedSize = compressBound(size);
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, data, size, Z_DEFAULT_COMPRESSION) != Z_OK)
    throw std::runtime_error("deflate failed");
  packed.resize(packedSize);
  return packed;
}

}  // namespace

void SwfBitWriter::Bits(uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) {
    // bit_ at 0 means no byte is open, so a fresh zero byte is started and only the 1 bits need
    // setting. Bits(5, 3) on an empty writer leaves 0xA0 and bit_ at 3; n of 0 writes nothing.
    if (bit_ == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> bit_);
    bit_ = (bit_ + 1) & 7;
  }
}

void SwfBitWriter::Align() {
  // The unused low bits of the last byte are already zero, so forgetting the position is enough to
  // pad it.
  bit_ = 0;
}

void SwfBitWriter::U8(uint8_t v) {
  Align();
  bytes_.push_back(v);
}

// Low byte first, unlike the bit fields. U32 builds on this, so 0x01020304 is stored as 04 03 02
// 01.
void SwfBitWriter::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}

void SwfBitWriter::U32(uint32_t v) {
  U16(static_cast<uint16_t>(v));
  U16(static_cast<uint16_t>(v >> 16));
}

void SwfBitWriter::String(const std::string& text) {
  Align();
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
}

void SwfBitWriter::Bytes(const std::vector<uint8_t>& bytes) {
  Align();
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void SwfBitWriter::Rect(const SwfRect& r) {
  // One width serves all four edges. The default frame's 11000 needs 15 bits, so the record takes
  // 5 + 4 * 15 = 65 bits, or 9 bytes once padded.
  const int n = SwfSignedBits({r.xmin, r.xmax, r.ymin, r.ymax});
  Bits(static_cast<uint32_t>(n), 5);
  for (int32_t v : {r.xmin, r.xmax, r.ymin, r.ymax}) Bits(static_cast<uint32_t>(v), n);
}

void SwfBitWriter::Matrix(const SwfMatrixFields& m) {
  Align();
  // Scale and rotation each have a presence bit and a width of their own. The translation below
  // has no presence bit: at 0, 0 its width is 0 and no value bits follow.
  for (const auto& pair : {m.scale, m.rotate}) {
    Bits(pair ? 1 : 0, 1);
    if (!pair) continue;
    const int n = SwfSignedBits({pair->first, pair->second});
    Bits(static_cast<uint32_t>(n), 5);
    Bits(static_cast<uint32_t>(pair->first), n);
    Bits(static_cast<uint32_t>(pair->second), n);
  }
  const int n = SwfSignedBits({m.translateX, m.translateY});
  Bits(static_cast<uint32_t>(n), 5);
  Bits(static_cast<uint32_t>(m.translateX), n);
  Bits(static_cast<uint32_t>(m.translateY), n);
}

void SwfBitWriter::ColorTransform(const SwfColorFields& c) {
  Align();
  // Both term sets share one width, so it is the largest that either needs. A multiplier of 256,
  // which is 1.0, needs 10 bits because of the sign.
  int n = 1;
  for (const auto& terms : {c.mult, c.add})
    if (terms)
      n = std::max({n, SwfSignedBits({(*terms)[0], (*terms)[1], (*terms)[2], (*terms)[3]})});
  // The flags go add first, but the values below go multiply first; the format wants both orders
  // as they are.
  Bits(c.add ? 1 : 0, 1);
  Bits(c.mult ? 1 : 0, 1);
  Bits(static_cast<uint32_t>(n), 4);
  for (const auto& terms : {c.mult, c.add})
    if (terms)
      for (int32_t v : *terms) Bits(static_cast<uint32_t>(v), n);
}

// Gives the buffer away by move, so this is the last call on a writer.
std::vector<uint8_t> SwfBitWriter::Take() {
  Align();
  return std::move(bytes_);
}

int SwfSignedBits(std::initializer_list<int32_t> values) {
  int n = 0;
  for (int32_t v : values) {
    int need = 1;
    // Widens until the value fits in two's complement: 1 needs 2 bits, -1 needs 1 and -2 needs 2.
    while (need < 32 && (v < -(int64_t{1} << (need - 1)) || v >= (int64_t{1} << (need - 1))))
      ++need;
    // Zero asks for no bits of its own, so a list of zeros answers 0.
    n = std::max(n, (v == 0) ? n : need);
  }
  return n;
}

std::vector<uint8_t> SwfTag(int code, const std::vector<uint8_t>& body, bool longHeader) {
  SwfBitWriter out;
  // A low field of 0x3F announces the 32-bit length, so a body of exactly 63 bytes can't use the
  // short form. Code 2 with 10 bytes gives (2 << 6) | 10 = 0x8A.
  const bool isLong = longHeader || body.size() >= 0x3F;
  out.U16(static_cast<uint16_t>((code << 6) | (isLong ? 0x3F : body.size())));
  if (isLong) out.U32(static_cast<uint32_t>(body.size()));
  out.Bytes(body);
  return out.Take();
}

std::vector<uint8_t> SwfEnd() {
  return SwfTag(0, {});
}

std::vector<uint8_t> SwfShowFrame() {
  return SwfTag(1, {});
}

std::vector<uint8_t> SwfDefineShape(uint16_t id, const SwfRect& bounds,
                                    const std::vector<SwfFillStyle>& fills) {
  SwfBitWriter out;
  out.U16(id);
  out.Rect(bounds);
  out.U8(static_cast<uint8_t>(fills.size()));
  for (const SwfFillStyle& f : fills) {
    out.U8(f.type);
    if (f.type >= 0x40 && f.type <= 0x43) {
      out.U16(f.bitmapId);
      // A scale of 20.0 in 16.16, since a bitmap pixel spans 20 twips. It takes 22 bits a value,
      // which makes the whole matrix 56 bits, or 7 bytes.
      out.Matrix({std::make_pair(20 << 16, 20 << 16), std::nullopt, 0, 0});
    } else if (f.type == 0x00) {
      out.U8(f.red);
      out.U8(f.green);
      out.U8(f.blue);
    }
  }
  out.U8(0);       // line styles
  out.Bits(1, 4);  // fill bits
  out.Bits(0, 4);  // line bits
  // Six zero bits end the shape at once, with no edges drawn; Take() pads these 14 bits to two
  // bytes.
  out.Bits(0, 6);  // end of shape
  return SwfTag(2, out.Take());
}

std::vector<uint8_t> SwfDefineBitsLossless(uint16_t id, uint8_t format, uint16_t width,
                                           uint16_t height, const std::vector<uint8_t>& raw,
                                           bool alpha) {
  SwfBitWriter out;
  out.U16(id);
  out.U8(format);
  out.U16(width);
  out.U16(height);
  out.Bytes(Deflate(raw.data(), raw.size()));
  // The long header is forced, so even a tiny bitmap has a 6-byte tag header.
  return SwfTag(alpha ? 36 : 20, out.Take(), true);
}

namespace {

std::vector<uint8_t> PlaceObject(const SwfPlacement& p, bool third) {
  SwfBitWriter out;
  // Flags run from the high bit down, and the fields after them must follow the format's fixed
  // order. A character with a matrix and nothing else gives 0x06.
  out.Bits(0, 4);  // clip actions, clip depth, name, ratio
  out.Bits(p.color ? 1 : 0, 1);
  out.Bits(p.matrix ? 1 : 0, 1);
  out.Bits(p.character ? 1 : 0, 1);
  out.Bits(p.move ? 1 : 0, 1);
  // The second flag byte exists only in the later tag; a blend mode alone makes it 0x02. Without
  // this byte the blend mode is ignored.
  if (third) {
    out.Bits(0, 3);
    out.Bits(0, 3);  // image, class name, cache as bitmap
    out.Bits(p.blendMode ? 1 : 0, 1);
    out.Bits(0, 1);  // filter list
  }
  out.U16(p.depth);
  if (p.character) out.U16(*p.character);
  if (p.matrix) out.Matrix(*p.matrix);
  if (p.color) out.ColorTransform(*p.color);
  if (third && p.blendMode) out.U8(*p.blendMode);
  return SwfTag(third ? 70 : 26, out.Take());
}

}  // namespace

std::vector<uint8_t> SwfPlaceObject2(const SwfPlacement& place) {
  return PlaceObject(place, false);
}

std::vector<uint8_t> SwfPlaceObject3(const SwfPlacement& place) {
  return PlaceObject(place, true);
}

std::vector<uint8_t> SwfRemoveObject2(uint16_t depth) {
  SwfBitWriter out;
  out.U16(depth);
  return SwfTag(28, out.Take());
}

std::vector<uint8_t> SwfDefineSprite(uint16_t id, uint16_t frameCount,
                                     const std::vector<uint8_t>& inner) {
  SwfBitWriter out;
  out.U16(id);
  out.U16(frameCount);
  out.Bytes(inner);
  return SwfTag(39, out.Take());
}

std::vector<uint8_t> SwfDefineSound(uint16_t id, int format, int rateCode, bool sixteenBits,
                                    bool stereo, uint32_t sampleCount,
                                    const std::vector<uint8_t>& samples) {
  SwfBitWriter out;
  out.U16(id);
  // These four fields fill one byte: format 3, rate code 3, 16 bits and stereo give 0x3F.
  out.Bits(static_cast<uint32_t>(format), 4);
  out.Bits(static_cast<uint32_t>(rateCode), 2);
  out.Bits(sixteenBits ? 1 : 0, 1);
  out.Bits(stereo ? 1 : 0, 1);
  out.U32(sampleCount);
  out.Bytes(samples);
  return SwfTag(14, out.Take());
}

std::vector<uint8_t> SwfStartSound(uint16_t id) {
  SwfBitWriter out;
  out.U16(id);
  out.U8(0);  // SOUNDINFO without options
  return SwfTag(15, out.Take());
}

SwfActions& SwfActions::Simple(uint8_t code) {
  bytes_.push_back(code);
  return *this;
}

// The length is 16 bits, low byte first, and leaves out these three leading bytes, so a body must
// stay within 65535 bytes.
SwfActions& SwfActions::Long(uint8_t code, const std::vector<uint8_t>& body) {
  bytes_.push_back(code);
  bytes_.push_back(static_cast<uint8_t>(body.size()));
  bytes_.push_back(static_cast<uint8_t>(body.size() >> 8));
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  return *this;
}

SwfActions& SwfActions::GotoFrame(uint16_t frame) {
  SwfBitWriter out;
  out.U16(frame);
  return Long(0x81, out.Take());
}

// A string's position in this list is the index that a pushed constant refers to.
SwfActions& SwfActions::ConstantPool(const std::vector<std::string>& strings) {
  SwfBitWriter out;
  out.U16(static_cast<uint16_t>(strings.size()));
  for (const std::string& s : strings) out.String(s);
  return Long(0x88, out.Take());
}

// One action carries all the values in order, each behind its type byte. A single integer 5
// becomes 96 05 00 07 05 00 00 00.
SwfActions& SwfActions::Push(const std::vector<SwfPushValue>& values) {
  SwfBitWriter out;
  for (const SwfPushValue& v : values) {
    out.U8(v.type);
    if (v.type == 0) {
      out.String(v.text);
    } else if (v.type == 7) {
      out.U32(static_cast<uint32_t>(v.integer));
    } else if (v.type == 8) {
      out.U8(static_cast<uint8_t>(v.integer));
    } else {
      out.Bytes(v.data);
    }
  }
  return Long(0x96, out.Take());
}

std::vector<uint8_t> SwfActions::Tag() const {
  // Works on a copy, so the list can still grow and be turned into a tag again.
  std::vector<uint8_t> body = bytes_;
  body.push_back(0);
  return SwfTag(12, body);
}

std::vector<uint8_t> WriteSwf(const SwfHeader& header, const std::vector<uint8_t>& tags,
                              bool compressed) {
  SwfBitWriter rest;
  rest.Rect(header.frame);
  rest.U16(header.frameRate);
  rest.U16(header.frameCount);
  rest.Bytes(tags);
  // The body is finished before the header because the length field needs its size. With the
  // default header and no tags it is 9 + 2 + 2 = 13 bytes, and the length is 21.
  const std::vector<uint8_t> body = rest.Take();
  SwfBitWriter out;
  out.U8(compressed ? 'C' : 'F');
  out.U8('W');
  out.U8('S');
  out.U8(header.version);
  out.U32(static_cast<uint32_t>(8 + body.size()));
  out.Bytes(compressed ? Deflate(body.data(), body.size()) : body);
  return out.Take();
}

}  // namespace tools
