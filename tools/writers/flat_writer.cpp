/*
 * Turns the Flat structures into bytes by appending four-byte words to a growing vector. Small
 * helpers append strings, keys and layers to a body; FlatChunk then puts a tag and a length in
 * front of the finished body, and WriteFlat joins the chunks. An optional count or length replaces
 * just the number written, while the real data still follows in full.
 */
#include "tools/writers/flat_writer.h"

#include <cstring>

namespace tools {

namespace {

// Lowest byte first on every host: 0x01020304 becomes 04 03 02 01.
void Word(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void Int(std::vector<uint8_t>& out, int32_t value) {
  Word(out, static_cast<uint32_t>(value));
}
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
// Aligns the whole vector, not the last item, so callers must have begun that item at a multiple
// of 4.
void PadTo4(std::vector<uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// The words add up as 2 + 5 + 3 + 3 + 1 + 4 + 5 = 23, or 92 bytes; the order of the calls is the
// layout.
void GraphicKey(std::vector<uint8_t>& out, const FlatGraphicKey& k) {
  Int(out, k.x);
  Int(out, k.y);
  for (float f : {k.scaleX, k.scaleY, k.rotateX, k.rotateY, k.rotateZ}) Word(out, FlatFloat(f));
  for (int32_t v : k.add) Int(out, v);
  for (int32_t v : k.mul) Int(out, v);
  Int(out, k.alpha);
  for (int32_t v : k.rect) Int(out, v);
  for (int32_t v : {k.drawMethod, k.anchorX, k.anchorY, k.flipVertical, k.flipHorizontal}) {
    Int(out, v);
  }
}

void Layer(std::vector<uint8_t>& out, const FlatLayer& layer) {
  Append(out, FlatString(layer.name));
  Append(out, FlatString(layer.item));
  Int(out, layer.kind);
  Int(out, layer.start);
  // The default counts graphic keys whatever the kind, so a sound or script layer without them
  // states 0 frames unless frameCount is set.
  Int(out, layer.frameCount.value_or(static_cast<int32_t>(layer.graphicKeys.size())));
  // Graphic keys get no count of their own: the frame count above stands for it, and keyCount is
  // ignored for this kind.
  if (layer.kind == 3) {
    for (const FlatGraphicKey& key : layer.graphicKeys) GraphicKey(out, key);
  } else if (layer.kind == 4) {
    Int(out, layer.keyCount.value_or(static_cast<int32_t>(layer.soundFrames.size())));
    for (int32_t frame : layer.soundFrames) Int(out, frame);
  } else if (layer.kind == 5) {
    Int(out, layer.keyCount.value_or(static_cast<int32_t>(layer.scriptKeys.size())));
    for (const FlatScriptKey& key : layer.scriptKeys) {
      Int(out, key.frame);
      for (int32_t code : key.codes) Int(out, code);
      // The codes are written without a count, so this 0 is what marks their end.
      if (!key.unended) Int(out, 0);
    }
  }
}

}  // namespace

uint32_t FlatFloat(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::vector<uint8_t> FlatString(const std::string& text) {
  std::vector<uint8_t> out;
  // Sized up front: GCC 12 at -O3 otherwise misreads the growth as an overflow.
  out.reserve(4 + text.size() + 3);
  // The length leaves out the padding: "abcde" states 5, then takes five bytes and three zeros, 12
  // bytes in all.
  Int(out, static_cast<int32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  PadTo4(out);
  return out;
}

std::vector<uint8_t> FlatHeaderBody(const FlatHeader& h) {
  std::vector<uint8_t> out;
  for (int32_t v : {h.fps, h.screenWidth, h.screenHeight}) Int(out, v);
  Word(out, FlatFloat(h.cameraDistance));
  Word(out, FlatFloat(h.viewWidth));
  Int(out, h.documentWidth);
  Int(out, h.documentHeight);
  // A fixed zero with no field in FlatHeader; it completes the eight words of the body.
  Int(out, 0);
  return out;
}

std::vector<uint8_t> FlatTimeLineBody(const FlatTimeLine& timeLine) {
  std::vector<uint8_t> out;
  Int(out, timeLine.layerCount.value_or(static_cast<int32_t>(timeLine.layers.size())));
  for (const FlatLayer& layer : timeLine.layers) Layer(out, layer);
  return out;
}

std::vector<uint8_t> FlatStopMotionData(const std::string& baseImage, int32_t hold, int32_t mode) {
  std::vector<uint8_t> out = FlatString(baseImage);
  Int(out, hold);
  Int(out, mode);
  return out;
}

std::vector<uint8_t> FlatEmitterData(const std::string& image,
                                     const std::array<uint32_t, 33>& values) {
  std::vector<uint8_t> out = FlatString(image);
  for (uint32_t v : values) Word(out, v);
  return out;
}

std::vector<uint8_t> FlatLibraryBody(const std::vector<FlatEntry>& entries,
                                     std::optional<int32_t> entryCount) {
  std::vector<uint8_t> out;
  Int(out, entryCount.value_or(static_cast<int32_t>(entries.size())));
  for (const FlatEntry& entry : entries) {
    Append(out, FlatString(entry.name));
    Int(out, entry.type);
    // Stated before padding: 5 bytes of data state 5 but occupy 8.
    Int(out, entry.size.value_or(static_cast<int32_t>(entry.data.size())));
    Append(out, entry.data);
    PadTo4(out);
  }
  return out;
}

std::vector<uint8_t> FlatChunk(const std::string& tag, const std::vector<uint8_t>& body,
                               std::optional<int32_t> length) {
  std::vector<uint8_t> out(4, 0);
  // A longer tag is cut to 4 bytes, and a shorter one keeps the zeros already there.
  std::memcpy(out.data(), tag.data(), tag.size() < 4 ? tag.size() : 4);
  Int(out, length.value_or(static_cast<int32_t>(body.size())));
  Append(out, body);
  return out;
}

std::vector<uint8_t> WriteFlat(const FlatDocument& document) {
  std::vector<uint8_t> out = FlatChunk("FLAT", FlatHeaderBody(document.header));
  if (document.main) Append(out, FlatChunk("MTLC", FlatTimeLineBody(*document.main)));
  if (document.library) Append(out, FlatChunk("LIBL", FlatLibraryBody(*document.library)));
  return out;
}

}  // namespace tools
