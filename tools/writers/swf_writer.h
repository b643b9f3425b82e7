// Writer of SWF movies for fixtures and benchmarks: the bit-packed records, short
// and long tag headers, FWS and CWS files, and the tags the runtime's movies use.
// Every tag function answers the whole tag, header included; a movie is the
// concatenation of its tags handed to WriteSwf.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct SwfRect {  // twips
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

struct SwfMatrixFields {
  std::optional<std::pair<int32_t, int32_t>> scale;   // 16.16
  std::optional<std::pair<int32_t, int32_t>> rotate;  // skew 0, skew 1, 16.16
  int32_t translateX = 0, translateY = 0;             // twips
};

struct SwfColorFields {                        // red, green, blue, alpha
  std::optional<std::array<int32_t, 4>> mult;  // 8.8
  std::optional<std::array<int32_t, 4>> add;
};

class SwfBitWriter {
 public:
  // n bits of the value, most significant first (UB[n], and SB[n] for signed).
  void Bits(uint32_t value, int n);
  void Align();
  void U8(uint8_t v);
  void U16(uint16_t v);
  void U32(uint32_t v);
  void String(const std::string& text);  // with its NUL
  void Bytes(const std::vector<uint8_t>& bytes);
  void Rect(const SwfRect& rect);
  void Matrix(const SwfMatrixFields& matrix);
  void ColorTransform(const SwfColorFields& color);  // CXFORMWITHALPHA
  std::vector<uint8_t> Take();

 private:
  std::vector<uint8_t> bytes_;
  int bit_ = 0;  // bits used of the last byte
};

// The fewest bits SB[n] holds every value in.
int SwfSignedBits(std::initializer_list<int32_t> values);

// A tag header and body; a body of 63 bytes or more, or `longHeader`, gets the
// 32-bit length.
std::vector<uint8_t> SwfTag(int code, const std::vector<uint8_t>& body, bool longHeader = false);
std::vector<uint8_t> SwfEnd();
std::vector<uint8_t> SwfShowFrame();

struct SwfFillStyle {
  uint8_t type = 0x41;  // 0x00 solid (RGB written), 0x40..0x43 bitmap (id and matrix)
  uint16_t bitmapId = 0;
  uint8_t red = 0, green = 0, blue = 0;
};
// DefineShape: fill styles, no line styles, an empty shape.
std::vector<uint8_t> SwfDefineShape(uint16_t id, const SwfRect& bounds,
                                    const std::vector<SwfFillStyle>& fills);

// DefineBitsLossless (20) or, with alpha, DefineBitsLossless2 (36): `raw` as the
// format stores it (5: A R G B or pad R G B; 4: big-endian 15-bit rows padded to
// 4 bytes), deflated.
std::vector<uint8_t> SwfDefineBitsLossless(uint16_t id, uint8_t format, uint16_t width,
                                           uint16_t height, const std::vector<uint8_t>& raw,
                                           bool alpha);

struct SwfPlacement {
  uint16_t depth = 1;
  std::optional<uint16_t> character;
  std::optional<SwfMatrixFields> matrix;
  std::optional<SwfColorFields> color;
  bool move = false;
  std::optional<uint8_t> blendMode;  // PlaceObject3 only
};
std::vector<uint8_t> SwfPlaceObject2(const SwfPlacement& place);
std::vector<uint8_t> SwfPlaceObject3(const SwfPlacement& place);
std::vector<uint8_t> SwfRemoveObject2(uint16_t depth);
// `inner`: the sprite's tags, concatenated.
std::vector<uint8_t> SwfDefineSprite(uint16_t id, uint16_t frameCount,
                                     const std::vector<uint8_t>& inner);

// DefineSound with its fields as given (format 3: uncompressed little-endian).
std::vector<uint8_t> SwfDefineSound(uint16_t id, int format, int rateCode, bool sixteenBits,
                                    bool stereo, uint32_t sampleCount,
                                    const std::vector<uint8_t>& samples);
std::vector<uint8_t> SwfStartSound(uint16_t id);

struct SwfPushValue {
  uint8_t type = 7;  // 0 string, 7 integer, 8 constant index; others as raw `data`
  std::string text;
  int32_t integer = 0;
  std::vector<uint8_t> data;
  static SwfPushValue String(std::string s) { return {0, std::move(s), 0, {}}; }
  static SwfPushValue Integer(int32_t v) { return {7, {}, v, {}}; }
  static SwfPushValue Constant(uint8_t index) { return {8, {}, index, {}}; }
  static SwfPushValue Raw(uint8_t type, std::vector<uint8_t> data) {
    return {type, {}, 0, std::move(data)};
  }
};

// A DoAction tag's action list; Tag() adds the closing code 0.
class SwfActions {
 public:
  SwfActions& Stop() { return Simple(0x07); }
  SwfActions& Play() { return Simple(0x06); }
  SwfActions& Pop() { return Simple(0x17); }
  SwfActions& CallFunction() { return Simple(0x3D); }
  SwfActions& Simple(uint8_t code);
  SwfActions& GotoFrame(uint16_t frame);
  SwfActions& ConstantPool(const std::vector<std::string>& strings);
  SwfActions& Push(const std::vector<SwfPushValue>& values);
  // An action of code 0x80 or more with the body as given.
  SwfActions& Long(uint8_t code, const std::vector<uint8_t>& body);
  std::vector<uint8_t> Tag() const;

 private:
  std::vector<uint8_t> bytes_;
};

struct SwfHeader {
  uint8_t version = 10;
  SwfRect frame{0, 11000, 0, 8000};
  uint16_t frameRate = 0x1800;  // 8.8
  uint16_t frameCount = 1;
};
// The file: "FWS", or "CWS" with everything after the first 8 bytes deflated; the
// length field is the uncompressed file's.
std::vector<uint8_t> WriteSwf(const SwfHeader& header, const std::vector<uint8_t>& tags,
                              bool compressed);

}  // namespace tools
