// Writer of ".flat" animation documents for fixtures and the fuzz corpus. It writes
// whatever it is given: counts, lengths and operation lists can be set apart from
// the real ones, so a test can also make files the reader must refuse.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// The bits of a float, for the four-byte values that are floats.
uint32_t FlatFloat(float value);

struct FlatHeader {
  int32_t fps = 30;
  int32_t screenWidth = 640;
  int32_t screenHeight = 480;
  float cameraDistance = 1000.0f;
  float viewWidth = 640.0f;
  int32_t documentWidth = 640;
  int32_t documentHeight = 480;
};

// The 92-byte record, fields in file order.
struct FlatGraphicKey {
  int32_t x = 0, y = 0;
  float scaleX = 1.0f, scaleY = 1.0f;
  float rotateX = 0, rotateY = 0, rotateZ = 0;
  std::array<int32_t, 3> add{0, 0, 0};
  std::array<int32_t, 3> mul{255, 255, 255};
  int32_t alpha = 255;
  std::array<int32_t, 4> rect{0, 0, 0, 0};
  int32_t drawMethod = 0;
  int32_t anchorX = 0, anchorY = 0;
  int32_t flipVertical = 0, flipHorizontal = 0;  // written as given; 1 is true
};

struct FlatScriptKey {
  int32_t frame = 0;
  std::vector<int32_t> codes;  // written as given, then the ending 0 unless `unended`
  bool unended = false;
};

struct FlatLayer {
  std::string name;
  std::string item;
  int32_t kind = 3;  // 3 graphic, 4 sound, 5 script, other: no keys
  int32_t start = 0;
  std::optional<int32_t> frameCount;  // default: the graphic keys' count
  std::vector<FlatGraphicKey> graphicKeys;
  std::vector<int32_t> soundFrames;
  std::vector<FlatScriptKey> scriptKeys;
  std::optional<int32_t> keyCount;  // stated instead of the sound or script keys' count
};

struct FlatTimeLine {
  std::vector<FlatLayer> layers;
  std::optional<int32_t> layerCount;
};

struct FlatEntry {
  std::string name;
  int32_t type = 4;  // 2 image, 4 sound, 5 time line, 6 stop motion, 7 emitter
  std::vector<uint8_t> data;
  std::optional<int32_t> size;  // stated instead of data.size()
};

// A padded string: the length, then the text with zero bytes up to a multiple of 4.
std::vector<uint8_t> FlatString(const std::string& text);
std::vector<uint8_t> FlatHeaderBody(const FlatHeader& header);
std::vector<uint8_t> FlatTimeLineBody(const FlatTimeLine& timeLine);
std::vector<uint8_t> FlatStopMotionData(const std::string& baseImage, int32_t hold, int32_t mode);
// The name, then the 33 values as four-byte words (floats through FlatFloat).
std::vector<uint8_t> FlatEmitterData(const std::string& image,
                                     const std::array<uint32_t, 33>& values);
std::vector<uint8_t> FlatLibraryBody(const std::vector<FlatEntry>& entries,
                                     std::optional<int32_t> entryCount = std::nullopt);
// Tag (4 bytes, NUL-padded), the body's length (or `length`), the body.
std::vector<uint8_t> FlatChunk(const std::string& tag, const std::vector<uint8_t>& body,
                               std::optional<int32_t> length = std::nullopt);

struct FlatDocument {
  FlatHeader header;
  std::optional<FlatTimeLine> main;               // an "MTLC" chunk when set
  std::optional<std::vector<FlatEntry>> library;  // a "LIBL" chunk when set
};

// "FLAT", then "MTLC" and "LIBL" when set.
std::vector<uint8_t> WriteFlat(const FlatDocument& document);

}  // namespace tools
