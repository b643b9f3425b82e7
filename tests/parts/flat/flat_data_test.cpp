// The flat animation document: the writer checked against files assembled byte by
// byte, then what the reader makes of the writer's files, good and bad.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/cg/decode_cg.h"
#include "graphics/surface/surface_factory.h"
#include "parts/flat/flat_data.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/flat_writer.h"

namespace flat_data_test {
namespace {

using partsengine::CFlatData;
using partsengine::CFlatKeyDataGraphic;
using partsengine::CFlatKeyDataScript;
using partsengine::CFlatLayerData;
using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

// Little-endian words and raw text, for files assembled by hand.
struct Assembled {
  Bytes b;
  // The cast to unsigned comes before the shift so that negative values split into their two's
  // complement bytes: -3 becomes FD FF FF FF. Returning the object lets a whole record be chained
  // in file order.
  Assembled& I(int32_t v) {
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  // Goes through the bit pattern, not the numeric value: 0.5f is 0x3F000000 and is appended as 00
  // 00 00 3F.
  Assembled& F(float f) {
    int32_t v = 0;
    std::memcpy(&v, &f, 4);
    return I(v);
  }
  // Adds neither a length word nor padding; the caller writes both. Text with zero bytes needs the
  // s suffix, because a plain literal would end at its first zero.
  Assembled& T(const std::string& raw) {
    b.insert(b.end(), raw.begin(), raw.end());
    return *this;
  }
};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Header(int32_t fps = 30) {
  tools::FlatHeader header;
  header.fps = fps;
  return tools::FlatChunk("FLAT", tools::FlatHeaderBody(header));
}
tools::FlatTimeLine Lines(std::vector<tools::FlatLayer> layers) {
  tools::FlatTimeLine timeLine;
  timeLine.layers = std::move(layers);
  return timeLine;
}
Bytes Main(const tools::FlatTimeLine& t) {
  return tools::FlatChunk("MTLC", tools::FlatTimeLineBody(t));
}
Bytes Library(const std::vector<tools::FlatEntry>& entries) {
  return tools::FlatChunk("LIBL", tools::FlatLibraryBody(entries));
}
// An empty count leaves frameCount unset, and the writer then takes it from the keys, as the
// one-key graphic layer of the byte layout test shows. A given count is written as it stands, even
// if it contradicts the keys.
tools::FlatLayer MakeLayer(int32_t kind, int32_t start = 0, std::optional<int32_t> count = {},
                           std::string name = "l", std::string item = "i") {
  tools::FlatLayer layer;
  layer.kind = kind;
  layer.start = start;
  layer.frameCount = count;
  layer.name = std::move(name);
  layer.item = std::move(item);
  return layer;
}
// Graphic keys carry no frame number of their own: they sit on consecutive frames from start, so
// Graphic(5, 3) has keys at 5, 6 and 7.
tools::FlatLayer Graphic(int32_t start, int32_t keys) {
  tools::FlatLayer layer = MakeLayer(3, start, {}, "g", "img");
  layer.graphicKeys.resize(static_cast<size_t>(keys));
  return layer;
}
// Sound keys name their own frames, which need not lie within the layer's single frame: a key at
// 10 is still found.
tools::FlatLayer Sounds(std::vector<int32_t> frames) {
  tools::FlatLayer layer = MakeLayer(4, 0, 1, "s", "snd");
  layer.soundFrames = std::move(frames);
  return layer;
}
// The codes are given without the closing 0, which the writer adds. Setting unended leaves it out,
// to build a list that runs off its end.
tools::FlatScriptKey ScriptKey(int32_t frame, std::vector<int32_t> codes, bool unended = false) {
  tools::FlatScriptKey key;
  key.frame = frame;
  key.codes = std::move(codes);
  key.unended = unended;
  return key;
}
tools::FlatLayer Script(std::vector<tools::FlatScriptKey> keys) {
  tools::FlatLayer layer = MakeLayer(5, 0, 1);
  layer.scriptKeys = std::move(keys);
  return layer;
}
tools::FlatEntry Entry(const std::string& name, int32_t type, Bytes data) {
  tools::FlatEntry entry;
  entry.name = name;
  entry.type = type;
  entry.data = std::move(data);
  return entry;
}
// Three bytes, so that the data needs one byte of padding while the stored size stays 3.
tools::FlatEntry Sound(const std::string& name) {
  return Entry(name, 4, {1, 2, 3});
}
// Real QNT data, because the reader decodes images while parsing; arbitrary bytes would make it
// refuse the whole file.
tools::FlatEntry Image(const std::string& name, int32_t w, int32_t h) {
  tools::ImagePixels pixels{w, h, Bytes(static_cast<size_t>(w * h * 4), 0x80)};
  return Entry(name, 2, tools::WriteQNT(pixels));
}
// The mode is fixed at 2; only the name, the base image and the hold vary. A hold of 0 makes an
// entry the reader refuses.
tools::FlatEntry Motion(const std::string& name, const std::string& base, int32_t hold) {
  return Entry(name, 6, tools::FlatStopMotionData(base, hold, 2));
}

// Sets up the image decoder that parsing a library depends on, and owns the one document under
// test. Each Parse replaces that document, so pointers taken from an earlier one must not be used
// afterwards.
class FlatDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factories come first because the decoder is handed two of them.
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
        surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)));
  }
  // Undoes SetUp in reverse: the document goes first, then the decoder, then the factories the
  // decoder was given.
  void TearDown() override {
    if (doc_ != nullptr) doc_->Release();
    decodecg::DestroyDecodeCG();
    surfacefactory::DestroySurfaceFactories();
  }
  // Starts from a new document each time, so nothing of an earlier file can satisfy a later check.
  // After a refusal doc_ still points to the new document, which the next Parse or TearDown
  // releases.
  bool Parse(const Bytes& bytes) {
    if (doc_ != nullptr) doc_->Release();
    doc_ = new CFlatData();
    return CFlatData::Parse(*doc_, bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  // Needs a successful Parse of a file with a main time line, since that pointer is not checked
  // here. An index out of range throws through at().
  const CFlatLayerData& Layer(size_t i) const { return *doc_->MainTimeLine()->Layers().at(i); }

  CFlatData* doc_ = nullptr;
};

// Nearly every field set here gets a value of its own, so that two swapped fields show up in the
// bytes as well as in the values read back.
TEST_F(FlatDataTest, WriterMatchesTheByteLayout) {
  tools::FlatGraphicKey key;
  key.x = -3;
  key.y = 4;
  key.scaleX = 0.5f;
  key.rotateZ = 90.0f;
  key.add = {1, 2, 3};
  key.alpha = 128;
  key.rect = {5, 6, 7, 8};
  key.drawMethod = 1;
  key.anchorX = 9;
  key.anchorY = 10;
  key.flipVertical = 1;
  tools::FlatLayer graphic = MakeLayer(3, 5, {}, "layer", "img");
  graphic.graphicKeys = {key};
  tools::FlatLayer script = Script({ScriptKey(2, {1, 7, 2})});
  // An empty name is written as a length word of 0 with no bytes after it.
  script.name = "";
  script.item = "x";
  tools::FlatDocument document;
  document.header = {30, 640, 480, 1000.0f, 320.0f, 800, 600};
  document.main = Lines({graphic, Sounds({10}), script});
  document.library = {Entry("sm", 6, tools::FlatStopMotionData("img", 2, 1)), Sound("snd")};

  Assembled header;
  // The length 32 counts the eight words after it, not the tag or the length word itself.
  header.T("FLAT").I(32).I(30).I(640).I(480).F(1000).F(320).I(800).I(600).I(0);
  Assembled layers;
  layers.I(3);
  // After the layer count, each string is its length and then its bytes, filled with zeros to a
  // multiple of four: "layer" has length 5 and takes 8 bytes. Then come kind 3, start 5 and frame
  // count 1; a graphic layer has no separate key count.
  layers.I(5).T("layer\0\0\0"s).I(3).T("img\0"s).I(3).I(5).I(1);
  // One key is 23 words, 92 bytes. Fields left unset above appear with their defaults: scaleY 1
  // and the three colour multipliers 255.
  layers.I(-3).I(4).F(0.5f).F(1).F(0).F(0).F(90).I(1).I(2).I(3).I(255).I(255).I(255).I(128);
  layers.I(5).I(6).I(7).I(8).I(1).I(9).I(10).I(1).I(0);
  // Unlike the graphic layer, a sound layer has a key count after its frame count: kind 4, start
  // 0, one frame, one key, and that key's frame 10.
  layers.I(1).T("s\0\0\0"s).I(3).T("snd\0"s).I(4).I(0).I(1).I(1).I(10);
  // The script key is its frame 2, the codes 1, 7, 2 and the closing 0.
  layers.I(0).I(1).T("x\0\0\0"s).I(5).I(0).I(1).I(1).I(2).I(1).I(7).I(2).I(0);
  Assembled library;
  library.I(2);
  // The data size 16 covers the base name's length word, its four padded bytes, the hold and the
  // mode.
  library.I(2).T("sm\0\0"s).I(6).I(16).I(3).T("img\0"s).I(2).I(1);
  // The size word says 3 although four bytes follow: padding is not counted, so a reader has to
  // round up to find the next entry.
  library.I(3).T("snd\0"s).I(4).I(3).T("\1\2\3\0"s);
  Assembled file = header;
  // The bodies are assembled separately because their length has to be written before them.
  file.T("MTLC")
      .I(static_cast<int32_t>(layers.b.size()))
      .T(std::string(layers.b.begin(), layers.b.end()));
  file.T("LIBL")
      .I(static_cast<int32_t>(library.b.size()))
      .T(std::string(library.b.begin(), library.b.end()));
  EXPECT_EQ(tools::WriteFlat(document), file.b);

  ASSERT_TRUE(Parse(file.b));
  EXPECT_EQ(doc_->Fps(), 30);
  EXPECT_EQ(doc_->ScreenWidth(), 640);
  EXPECT_EQ(doc_->ScreenHeight(), 480);
  EXPECT_EQ(doc_->CameraDistance(), 1000.0f);
  EXPECT_EQ(doc_->ViewWidth(), 320.0f);
  EXPECT_EQ(doc_->DocumentWidth(), 800);
  EXPECT_EQ(doc_->DocumentHeight(), 600);
  ASSERT_EQ(doc_->MainTimeLine()->Layers().size(), 3u);
  EXPECT_EQ(Layer(0).Name(), "layer");
  EXPECT_EQ(Layer(0).ItemName(), "img");
  // The cast is unchecked, so the kind is asserted before any field is read through it. The key is
  // looked up by frame 5, the layer's start, not by its index.
  const auto* k = static_cast<const CFlatKeyDataGraphic*>(Layer(0).Keys().at(5));
  ASSERT_EQ(k->GetKind(), partsengine::IKeyData::kGraphic);
  EXPECT_EQ(std::vector<int32_t>({k->x, k->y, k->addR, k->addG, k->addB, k->mulR, k->mulG, k->mulB,
                                  k->alpha, k->rectX, k->rectY, k->rectWidth, k->rectHeight,
                                  k->drawMethod, k->anchorX, k->anchorY}),
            std::vector<int32_t>({-3, 4, 1, 2, 3, 255, 255, 255, 128, 5, 6, 7, 8, 1, 9, 10}));
  EXPECT_EQ(std::vector<float>({k->scaleX, k->scaleY, k->rotateX, k->rotateY, k->rotateZ}),
            std::vector<float>({0.5f, 1, 0, 0, 90}));
  EXPECT_TRUE(k->flipVertical);
  EXPECT_FALSE(k->flipHorizontal);
  EXPECT_NE(Layer(1).FindSoundKey(10), nullptr);
  EXPECT_EQ(Layer(1).FindSoundKey(9), nullptr);
  // The layer does have a key at frame 5, but a graphic one, which a search for sound keys must
  // not return.
  EXPECT_EQ(Layer(0).FindSoundKey(5), nullptr);
  EXPECT_EQ(Layer(2).Keys().at(2)->GetKind(), partsengine::IKeyData::kScript);
  ASSERT_NE(doc_->FindStopMotion("sm"), nullptr);
  EXPECT_EQ(doc_->FindStopMotion("sm")->baseImage, "img");
  EXPECT_EQ(doc_->FindStopMotion("sm")->hold, 2);
  EXPECT_EQ(doc_->FindStopMotion("sm")->mode, 1);
  ASSERT_NE(doc_->FindSound("snd"), nullptr);
  EXPECT_EQ(Bytes(doc_->FindSound("snd")->GetData(), doc_->FindSound("snd")->GetData() + 3),
            Bytes({1, 2, 3}));
}

TEST_F(FlatDataTest, ChunksAndStrings) {
  // The stored length is 5 but the text ends at its first zero, so the name reads "ab" while eight
  // bytes are consumed. The layer starts at 100 with 10 frames, so its last frame is 100 + 10 - 1
  // = 109.
  Assembled shortString;
  shortString.I(5).T("ab\0\0\0\0\0\0"s).I(2).T("it\0\0"s).I(7).I(100).I(10);
  const Bytes stringLayer = tools::FlatChunk(
      "MTLC", Assembled().I(1).T(std::string(shortString.b.begin(), shortString.b.end())).b);
  tools::FlatHeader fps12;
  fps12.fps = 12;
  // Only the length word is changed to 40; the body stays 32 bytes. The time line behind it is
  // found only if the reader goes on after 32 bytes, and its bytes also keep the claimed 40 inside
  // the file.
  Bytes longLength = tools::FlatChunk("FLAT", tools::FlatHeaderBody(fps12), 40);
  // The checks after the loop read the document left by the last case, so the string layer has to
  // stay last.
  const struct {
    const char* what;
    Bytes file;
    int32_t fps;
    int32_t lastFrame;  // -2: no main time line
  } cases[] = {
      {"a lone header", Header(24), 24, -2},
      {"a header length of 40 reads 32 bytes", Cat({longLength, Main(Lines({Graphic(0, 2)}))}), 12,
       1},
      {"an unknown tag's body is chunks", tools::FlatChunk("ABCD", Header(5)), 5, -2},
      {"a tag cut by a zero byte is unknown", tools::FlatChunk(std::string("FL\0T", 4), Header(6)),
       6, -2},
      {"a later time line replaces one", Cat({Header(), Main(Lines({Graphic(0, 9)})), Main({})}),
       30, -1},
      {"a padded string of 5 takes 8 bytes", Cat({Header(), stringLayer}), 30, 109},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Parse(c.file));
    EXPECT_EQ(doc_->Fps(), c.fps);
    // -2 is kept apart from -1, which is the last frame of a time line that exists but has no
    // layers.
    if (c.lastFrame == -2) {
      EXPECT_EQ(doc_->MainTimeLine(), nullptr);
    } else {
      ASSERT_NE(doc_->MainTimeLine(), nullptr);
      EXPECT_EQ(doc_->MainTimeLine()->LastFrame(), c.lastFrame);
    }
  }
  // The string of length 5 and the keyless kind 7 layer.
  EXPECT_EQ(Layer(0).Name(), "ab");
  EXPECT_EQ(Layer(0).ItemName(), "it");
  EXPECT_EQ(Layer(0).Kind(), 7);
  EXPECT_TRUE(Layer(0).Keys().empty());
}

TEST_F(FlatDataTest, KeysOfTheThreeKinds) {
  // Code 1 takes the next word as the jump frame and code 2 sets stop, in either order. In the
  // third list 9 is skipped as a single word, and the later jump to 6 replaces the one to 4. An
  // empty list leaves the jump at -1.
  const tools::FlatLayer script = Script({ScriptKey(1, {1, 7, 2}), ScriptKey(2, {2, 1, 7}),
                                          ScriptKey(3, {1, 4, 9, 1, 6}), ScriptKey(4, {})});
  ASSERT_TRUE(Parse(Cat({Header(), Main(Lines({Graphic(5, 3), script}))})));
  std::vector<int32_t> frames;
  for (const auto& [frame, key] : Layer(0).Keys()) frames.push_back(frame);
  EXPECT_EQ(frames, std::vector<int32_t>({5, 6, 7}));
  EXPECT_EQ(doc_->MainTimeLine()->LastFrame(), 7);
  const struct {
    int32_t frame, jump;
    bool stop;
  } keys[] = {{1, 7, true}, {2, 7, true}, {3, 6, false}, {4, -1, false}};
  for (const auto& k : keys) {
    const auto* key = static_cast<const CFlatKeyDataScript*>(Layer(1).Keys().at(k.frame));
    EXPECT_EQ(key->jumpFrame, k.jump) << k.frame;
    EXPECT_EQ(key->stop, k.stop) << k.frame;
  }
}

TEST_F(FlatDataTest, LibraryEntries) {
  // Each word holds its index plus one, so an expected value tells which word a field came from:
  // directionMode 11 is word 10, seedFactor 33 is word 32. The words replaced below are the float
  // and the two booleans.
  std::array<uint32_t, 33> values{};
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>(i + 1);
  values[1] = tools::FlatFloat(2.5f);
  values[15] = 2;  // a boolean word other than 1 is false
  values[20] = 1;
  const tools::FlatTimeLine nested = Lines({Graphic(0, 4)});
  // The entry of unknown type 9 must be passed over without failing the file.
  ASSERT_TRUE(Parse(Cat(
      {Header(),
       Library({Image("pic/a", 3, 2), Sound("s"), Entry("t", 5, tools::FlatTimeLineBody(nested)),
                Motion("m", "pic/a", 1), Entry("e", 7, tools::FlatEmitterData("m", values)),
                Entry("skipped", 9, {0})})})));
  // Names are stored with backslashes and normalized on lookup too, so both spellings find the
  // same image.
  EXPECT_TRUE(doc_->HasImage("pic\\a"));
  EXPECT_TRUE(doc_->HasImage("pic/a"));
  EXPECT_EQ(doc_->Images().begin()->first, "pic\\a");
  EXPECT_TRUE(doc_->HasSound("s"));
  EXPECT_FALSE(doc_->HasImage("s"));
  ASSERT_TRUE(doc_->HasTimeLine("t"));
  EXPECT_EQ(doc_->FindTimeLine("t")->LastFrame(), 3);
  EXPECT_TRUE(doc_->HasStopMotion("m"));
  ASSERT_TRUE(doc_->HasEmitter("e"));
  EXPECT_FALSE(doc_->HasSound("skipped"));
  const auto* e = doc_->FindEmitter("e");
  EXPECT_EQ(e->imageName, "m");
  EXPECT_EQ(e->shape, 1);
  EXPECT_EQ(e->radius, 2.5f);
  EXPECT_EQ(e->particleCount, 3);
  EXPECT_EQ(e->directionMode, 11);
  EXPECT_FALSE(e->followEmitter);
  EXPECT_TRUE(e->gravity);
  EXPECT_EQ(e->fadeInFrames, 30);
  EXPECT_EQ(e->seedFactor, 33);

  // A stop motion answers with the size of its base image, here 3 x 2. For a sound or an unknown
  // name the -1 set before the call is still there afterwards.
  const struct {
    const char* name;
    int32_t width, height;
  } sizes[] = {{"pic/a", 3, 2}, {"m", 3, 2}, {"s", -1, -1}, {"none", -1, -1}};
  for (const auto& s : sizes) {
    int32_t w = -1, h = -1;
    doc_->GetImageSize(s.name, w, h);
    EXPECT_EQ(w, s.width) << s.name;
    EXPECT_EQ(h, s.height) << s.name;
  }
}

// A slash becomes a backslash unless it is the second byte of a double-byte character, as in
// Shift-JIS. After the lead byte 0x81 or 0xE0 the first slash is kept and the next one changed;
// 0x80 is no lead byte, so its slash changes.
TEST_F(FlatDataTest, NormalizedNames) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a/b/c", "a\\b\\c"},  {"A\\b", "A\\b"},    {"\x81/x/", "\x81/x\\"},
      {"\xE0//", "\xE0/\\"}, {"\x80/", "\x80\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(partsengine::NormalizeFlatName(c.in), c.out) << c.in;
}

TEST_F(FlatDataTest, RefusedFiles) {
  // Claims the largest possible frame count with no key data behind it.
  tools::FlatLayer hugeGraphic = Graphic(0, 0);
  hugeGraphic.frameCount = std::numeric_limits<int32_t>::max();
  tools::FlatLayer hugeSound = Sounds({});
  // At four bytes a frame this count needs 2^32 bytes, which would wrap to 0 in 32-bit arithmetic
  // and seem to fit.
  hugeSound.keyCount = 1 << 30;
  const tools::FlatLayer unended = Script({ScriptKey(0, {1, 3}, true)});
  const tools::FlatLayer twiceScript = Script({ScriptKey(4, {}), ScriptKey(4, {})});
  // The first key sits on the last int32 frame, so the second would need frame 2^31.
  tools::FlatLayer wrapping = Graphic(std::numeric_limits<int32_t>::max(), 2);
  // No keys here, so only the sum of start and count can reveal the overflow.
  const tools::FlatLayer keylessPastEnd = MakeLayer(7, std::numeric_limits<int32_t>::max(), 2);
  tools::FlatEntry noData = Sound("x");
  noData.size = 0;
  tools::FlatEntry pastEnd = Sound("x");
  pastEnd.size = 100;
  tools::FlatTimeLine hugeLayerCount = Lines({Graphic(0, 1)});
  hugeLayerCount.layerCount = 1 << 30;
  Assembled negativeString;
  // One layer whose name length is -4. The zero words after it leave enough bytes that the file is
  // not merely too short.
  negativeString.I(1).I(-4).I(0).I(0).I(0).I(0).I(0);
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"a short tag", Cat({Header(), Bytes{'M', 'T'}})},
      {"a body past the end", tools::FlatChunk("FLAT", tools::FlatHeaderBody({}), 33)},
      {"a negative chunk length", Cat({tools::FlatChunk("ABCD", {}, -8), Header()})},
      {"a short header", tools::FlatChunk("FLAT", Bytes(28, 0))},
      {"a negative string length", tools::FlatChunk("MTLC", negativeString.b)},
      {"a huge layer count", Main(hugeLayerCount)},
      {"a huge graphic key count", Main(Lines({hugeGraphic}))},
      {"a huge sound key count", Main(Lines({hugeSound}))},
      {"a sound frame twice", Main(Lines({Sounds({10, 3, 10})}))},
      {"a script frame twice", Main(Lines({twiceScript}))},
      {"an operation list without its end", Main(Lines({unended}))},
      {"key frames past the int32 range", Main(Lines({wrapping}))},
      {"a last frame past the int32 range", Main(Lines({keylessPastEnd}))},
      {"a huge entry count",
       tools::FlatChunk("LIBL", tools::FlatLibraryBody({Sound("a")}, 1 << 30))},
      {"an entry without data", Library({noData})},
      {"an entry past the end", Library({pastEnd})},
      {"a name twice", Library({Sound("a/b"), Sound("a\\b")})},
      {"a name twice, other order", Library({Image("a\\b", 1, 1), Sound("a/b")})},
      {"a name twice across libraries", Library({Sound("m"), Motion("m", "i", 1)})},
      {"an image that does not decode", Library({Entry("i", 2, {1, 2, 3, 4})})},
      {"a hold of 0", Library({Motion("m", "i", 0)})},
      {"a short emitter", Library({Entry("e", 7, tools::FlatString("i"))})},
      {"a bad nested time line",
       Library({Entry("t", 5, tools::FlatTimeLineBody(Lines({Sounds({1, 1})})))})},
  };
  for (const auto& c : cases) EXPECT_FALSE(Parse(c.file)) << c.what;
  // A null pointer with a length and a valid pointer with length 0 are both refused. These calls
  // bypass the helper and reuse the document left by the last case.
  EXPECT_FALSE(CFlatData::Parse(*doc_, nullptr, 4));
  EXPECT_FALSE(CFlatData::Parse(*doc_, cases[0].file.data(), 0));
}

// A file may end after any whole chunk, so a prefix parses exactly when the cut falls on a chunk
// boundary; a cut in a tag, a length or a body must fail.
TEST_F(FlatDataTest, EveryCutInsideAChunkFails) {
  const tools::FlatLayer script = Script({ScriptKey(0, {1, 3})});
  const Bytes parts[] = {Header(), Main(Lines({Graphic(2, 2), Sounds({1}), script})),
                         Library({Image("i", 2, 2), Sound("s"), Motion("m", "i", 1)})};
  Bytes file;
  std::vector<size_t> boundaries{0};
  for (const Bytes& p : parts) {
    file.insert(file.end(), p.begin(), p.end());
    boundaries.push_back(file.size());
  }
  ASSERT_TRUE(Parse(file));
  // Starts at 1 and stops before the full size, so the recorded boundaries 0 and file.size() are
  // not reached; the two between the chunks are the cuts that must succeed.
  for (size_t cut = 1; cut < file.size(); ++cut) {
    const bool boundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
    EXPECT_EQ(Parse(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut))), boundary)
        << cut;
  }
}

TEST_F(FlatDataTest, ALibraryNeedsTheDecoder) {
  // TearDown calls this again, so a second call has to be harmless.
  decodecg::DestroyDecodeCG();
  // The library has no entries, so it is the chunk itself that needs the decoder, not an image in
  // it.
  EXPECT_FALSE(Parse(Cat({Header(), Library({})})));
  EXPECT_TRUE(Parse(Header()));
}

TEST_F(FlatDataTest, GraphicKeysAreValues) {
  // The arguments are position, scale, the three rotations, anchor, draw method and alpha. Colours
  // are not among them and start at add 0 and multiply 255.
  CFlatKeyDataGraphic key(1, 2, 0.5f, 2.0f, 10, 20, 30, 3, 4, 2, 99);
  key.mulG = 7;
  const CFlatKeyDataGraphic copy = key;
  EXPECT_EQ(
      std::vector<float>({copy.scaleX, copy.scaleY, copy.rotateX, copy.rotateY, copy.rotateZ}),
      std::vector<float>({0.5f, 2, 10, 20, 30}));
  EXPECT_EQ(std::vector<int32_t>({copy.x, copy.y, copy.anchorX, copy.anchorY, copy.drawMethod,
                                  copy.alpha, copy.mulR, copy.mulG, copy.addR}),
            std::vector<int32_t>({1, 2, 3, 4, 2, 99, 255, 7, 0}));
  // Reset restores the drawing defaults, not all zeros: alpha and the multipliers go back to 255
  // and the scale to 1.
  key.Reset();
  EXPECT_EQ(std::vector<int32_t>({key.x, key.alpha, key.mulG, key.drawMethod}),
            std::vector<int32_t>({0, 255, 255, 0}));
  EXPECT_EQ(key.scaleX, 1.0f);
}

}  // namespace
}  // namespace flat_data_test
