// The SWF movies of the Flash content kind: the subset they use (bitmap-filled
// rectangles, uncompressed sounds, a display list, sprites reduced to their
// placements, a few actions) read into a header and tag objects in file order.
// What is not understood is skipped, noted in the message text, or fails the load;
// a failure keeps its reason. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/compression.h"

namespace partsengine {

// Sizes the file may ask for before anything is allocated. A bitmap becomes a
// surface: its sides are held to the requested-surface limits (graphics/surface).
inline constexpr uint32_t kSwfMaxFileLength = 64u << 20;

struct SwfMatrix {
  bool hasScale = false;
  int32_t scaleX = 0, scaleY = 0;  // 16.16
  bool hasRotate = false;
  int32_t rotateSkew0 = 0, rotateSkew1 = 0;  // 16.16
  int32_t translateX = 0, translateY = 0;    // twips
};

// sign x (integer part + low 16 bits / 65536).
float SwfFixedToFloat(int32_t value);

struct SwfColorTransform {
  bool hasMult = false;
  int32_t redMult = 0, greenMult = 0, blueMult = 0, alphaMult = 0;  // 8.8
  bool hasAdd = false;
  int32_t redAdd = 0, greenAdd = 0, blueAdd = 0, alphaAdd = 0;
};

class CSWFTag {
 public:
  explicit CSWFTag(int32_t code) : code(code) {}
  virtual ~CSWFTag() = default;
  const int32_t code;
};

class CSWFTagEnd final : public CSWFTag {
 public:
  static constexpr int32_t kCode = 0;
  CSWFTagEnd() : CSWFTag(kCode) {}
};

class CSWFTagShowFrame final : public CSWFTag {
 public:
  static constexpr int32_t kCode = 1;
  CSWFTagShowFrame() : CSWFTag(kCode) {}
};

class CSWFTagDefineShape final : public CSWFTag {
 public:
  static constexpr int32_t kCode = 2;
  CSWFTagDefineShape() : CSWFTag(kCode) {}
  uint16_t shapeId = 0;
  uint16_t bitmapId = 0;                           // 0: no bitmap fill
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // pixels
};

class CSWFAction {
 public:
  explicit CSWFAction(int32_t code) : code(code) {}
  virtual ~CSWFAction() = default;
  const int32_t code;
};

class CSWFTagDoAction final : public CSWFTag {
 public:
  static constexpr int32_t kCode = 12;
  CSWFTagDoAction() : CSWFTag(kCode) {}
  std::vector<std::unique_ptr<CSWFAction>> actions;
};

class CSWFTagDefineSound final : public CSWFTag {
 public:
  static constexpr int32_t kCode = 14;
  CSWFTagDefineSound() : CSWFTag(kCode) {}
  int32_t soundId = 0;
  int32_t format = 0;
  int32_t rateCode = 0;  // 0 5.5 kHz (no wave can be made), 1 11025, 2 22050, 3 44100 Hz
  int32_t sizeFlag = 0;  // 1: 16 bits
  int32_t typeFlag = 0;  // 1: stereo
  int32_t sampleCount = 0;
  std::vector<uint8_t> samples;
};

class CSWFTagStartSound final : public CSWFTag {
 public:
  static constexpr int32_t kCode = 15;
  CSWFTagStartSound() : CSWFTag(kCode) {}
  int32_t soundId = 0;
};

// Tags 20 and 36. Pixels are 4 bytes A, R, G, B whatever the stored format.
class CSWFTagDefineBitsLossless2 final : public CSWFTag {
 public:
  static constexpr int32_t kCode = 36;
  CSWFTagDefineBitsLossless2() : CSWFTag(kCode) {}
  uint16_t characterId = 0;
  uint8_t bitmapFormat = 0;
  uint16_t width = 0, height = 0;
  bool hasAlpha = false;        // tag 36
  std::vector<uint8_t> pixels;  // width x height x 4
};

// Tags 26 and 70 (a PlaceObject3 keeps what PlaceObject2 has, and its blend mode).
class CSWFTagPlaceObject2 final : public CSWFTag {
 public:
  static constexpr int32_t kCode = 26;
  CSWFTagPlaceObject2() : CSWFTag(kCode) {}
  uint16_t depth = 0;
  bool hasCharacter = false;
  uint16_t characterId = 0;
  bool hasMatrix = false;
  SwfMatrix matrix;
  bool hasColorTransform = false;
  SwfColorTransform colorTransform;
  bool move = false;
  bool hasBlendMode = false;
  uint8_t blendMode = 0;
};

class CSWFTagRemoveObject2 final : public CSWFTag {
 public:
  static constexpr int32_t kCode = 28;
  CSWFTagRemoveObject2() : CSWFTag(kCode) {}
  uint16_t depth = 0;
};

class CSWFTagDefineSprite final : public CSWFTag {
 public:
  static constexpr int32_t kCode = 39;
  CSWFTagDefineSprite() : CSWFTag(kCode) {}
  uint16_t spriteId = 0;
  uint16_t frameCount = 0;
  std::vector<std::unique_ptr<CSWFTagPlaceObject2>> placements;
};

class CSWFActionStop final : public CSWFAction {
 public:
  static constexpr int32_t kCode = 0x07;
  CSWFActionStop() : CSWFAction(kCode) {}
};

class CSWFActionPop final : public CSWFAction {
 public:
  static constexpr int32_t kCode = 0x17;
  CSWFActionPop() : CSWFAction(kCode) {}
};

class CSWFActionCallFunction final : public CSWFAction {
 public:
  static constexpr int32_t kCode = 0x3D;
  CSWFActionCallFunction() : CSWFAction(kCode) {}
};

class CSWFActionGotoFrame final : public CSWFAction {
 public:
  static constexpr int32_t kCode = 0x81;
  CSWFActionGotoFrame() : CSWFAction(kCode) {}
  uint16_t frame = 0;
};

class CSWFActionConstantPool final : public CSWFAction {
 public:
  static constexpr int32_t kCode = 0x88;
  CSWFActionConstantPool() : CSWFAction(kCode) {}
  std::vector<std::string> strings;
};

// One pushed value; the player's value stack holds the same records.
struct ActionValue {
  static constexpr int32_t kString = 0;
  static constexpr int32_t kInteger = 7;
  static constexpr int32_t kConstant = 8;
  int32_t type = kInteger;
  std::string string;
  uint8_t constant = 0;
  int32_t integer = 0;
};

class CSWFActionPush final : public CSWFAction {
 public:
  static constexpr int32_t kCode = 0x96;
  CSWFActionPush() : CSWFAction(kCode) {}
  std::vector<ActionValue> values;
};

// "End", "ShowFrame", ..., "Tag(%d)"; "ActionStop", ..., "ActionCode(0x%02x)".
std::string SwfTagName(int32_t code);
std::string SwfActionName(int32_t code);

// A top-level tag as the file has it, stored or not.
struct SwfTagHeader {
  int32_t code = 0;
  uint32_t length = 0;
};

class SwfMovie {
 public:
  // The decompressor is borrowed: compressed bodies and bitmaps need one.
  explicit SwfMovie(IDecompressor* decompressor = nullptr) : decompressor_(decompressor) {}
  SwfMovie(const SwfMovie&) = delete;
  SwfMovie& operator=(const SwfMovie&) = delete;

  void SetDecompressor(IDecompressor* decompressor) { decompressor_ = decompressor; }

  // Resets, then reads the movie. False keeps what was read before the failure
  // (to be discarded) and the reason in FailureText.
  bool Parse(const uint8_t* bytes, size_t size);
  void Reset();

  uint16_t FrameRate() const { return frameRate_; }  // 8.8, raw
  uint16_t FrameCount() const { return frameCount_; }
  int32_t XMin() const { return xmin_; }
  int32_t XMax() const { return xmax_; }
  int32_t YMin() const { return ymin_; }
  int32_t YMax() const { return ymax_; }
  const std::vector<std::unique_ptr<CSWFTag>>& Tags() const { return tags_; }
  const std::vector<SwfTagHeader>& TagHeaders() const { return headers_; }
  // Lines for unsupported content, shown once by the loader.
  const std::string& MessageText() const { return message_; }
  const std::string& FailureText() const { return failure_; }

 private:
  struct Reader;
  bool ReadTags(Reader& in);
  bool ReadTag(Reader& in, int32_t code, size_t end);
  bool ReadDefineShape(Reader& in);
  bool ReadDefineSound(Reader& in, size_t length);
  bool ReadLossless(Reader& in, int32_t code, size_t length);
  bool ReadPlaceObject(Reader& in, bool third, std::unique_ptr<CSWFTagPlaceObject2>& out);
  bool ReadDefineSprite(Reader& in, size_t end);
  bool ReadDoAction(Reader& in);
  bool Fail(std::string reason);

  IDecompressor* decompressor_;
  uint16_t frameRate_ = 0;
  uint16_t frameCount_ = 0;
  int32_t xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
  std::vector<std::unique_ptr<CSWFTag>> tags_;
  std::vector<SwfTagHeader> headers_;
  std::string message_;
  std::string failure_;
};

// The player's look-up tables over a parsed movie (the tags stay the movie's).
// Shapes and sprites share the character ids.
struct SwfDictionaries {
  std::map<uint16_t, const CSWFTag*> characters;
  std::map<uint16_t, const CSWFTagDefineBitsLossless2*> bitmaps;
  std::map<int32_t, const CSWFTagDefineSound*> sounds;  // a later definition replaces
  std::string failureText;

  // Clears, then fills in tag order; a duplicate shape, sprite or bitmap id, or a
  // sound without a wave, fails with its reason in failureText.
  bool Build(const SwfMovie& movie);
};

// The 44-byte RIFF WAVE header and the samples; empty for rate code 0, which the
// player refuses (the whole load fails).
std::vector<uint8_t> MakeSwfSoundWave(const CSWFTagDefineSound& sound);

// Source pixels A, R, G, B to B, G, R, A rows `pitch` bytes apart. With alpha the
// colour was premultiplied: undone for alpha other than 0 and 255; without alpha
// the alpha is 255.
void ConvertSwfPixels(const CSWFTagDefineBitsLossless2& bitmap, uint8_t* destination, size_t pitch);

// CallFunction's operands off the stack: the name (a constant index into the
// pool), the argument count (an integer, 0 or more) and that many arguments, the
// first popped first. False, the stack untouched, when any of them is missing or
// of the wrong type.
bool PopSwfCall(std::vector<ActionValue>& stack, const std::vector<std::string>& pool,
                std::string& name, std::vector<ActionValue>& arguments);

}  // namespace partsengine
