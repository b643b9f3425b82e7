// The SWF movie reader: movies assembled by hand from the format's tables pin the
// fixture writer, which then makes the rest; the tags read, what is noted, what
// fails and why, and the player's look-up tables over a movie.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/compression.h"
#include "common/messages.h"
#include "graphics/surface/surface_factory.h"
#include "parts/message_texts.h"
#include "parts/swf/swf_movie.h"
#include "tools/writers/swf_writer.h"

namespace swf_reader_test {
namespace {

namespace m = messages::parts;
using namespace partsengine;
using Bytes = std::vector<uint8_t>;

// FWS 10, 88 bytes; frame 0..11000 x 0..8000 twips, 24 fps, 1 frame. PlaceObject2
// depth 1 character 1, translate (20, 40) twips, mult (256, 128, 0, -256) add
// (1, -2, 3, 0); DoAction ConstantPool "gotoAndPlay", Push 2 1 constant 0,
// CallFunction, GotoFrame 3, Stop; ShowFrame; End.
const Bytes kHandMovie = {
    'F',  'W',  'S',  0x0A, 0x58, 0x00, 0x00, 0x00, 0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F,
    0xA0, 0x00,                                                        // RECT, 15 bits
    0x00, 0x18, 0x01, 0x00,                                            // rate 24.0, 1 frame
    0x93, 0x06,                                                        // PlaceObject2, 19
    0x0E, 0x01, 0x00, 0x01, 0x00,                                      // colour, matrix, character
    0x0E, 0x51, 0x40,                                                  // MATRIX, 7 bits
    0xE9, 0x00, 0x20, 0x00, 0x0C, 0x00, 0x01, 0xFF, 0x80, 0x30, 0x00,  // CXFORM, 10 bits
    0x28, 0x03,                                                        // DoAction, 40
    0x88, 0x0E, 0x00, 0x01, 0x00, 'g',  'o',  't',  'o',  'A',  'n',  'd',  'P',  'l',  'a',
    'y',  0x00, 0x96, 0x0C, 0x00, 0x07, 0x02, 0x00, 0x00, 0x00, 0x07, 0x01, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x3D, 0x81, 0x02, 0x00, 0x03, 0x00, 0x07, 0x00, 0x40, 0x00,  // ShowFrame
    0x00, 0x00,                                                              // End
};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Adds no End tag by itself. Several tests pass tag lists without one, which the reader accepts as
// long as the data stops between two tags.
Bytes Movie(const Bytes& tags, bool compressed = false) {
  return tools::WriteSwf({}, tags, compressed);
}

// Tests parse repeatedly into the one movie_, so each Parse has to drop the tags, headers,
// messages and failure text of the one before. decompressor_ is declared first because movie_ is
// constructed from it.
class SwfReader : public ::testing::Test {
 protected:
  SwfReader() : decompressor_(selk::CreateDecompressor()), movie_(decompressor_) {}
  ~SwfReader() override { decompressor_->Release(); }

  bool Parse(const Bytes& file) { return movie_.Parse(file.data(), file.size()); }
  // The index counts the tags the reader kept, not those in the file. A wrong index or a tag of
  // another type throws, from at() or from the reference cast, so a test cannot go on with the
  // wrong object.
  template <class T>
  const T& Tag(size_t index) {
    EXPECT_LT(index, movie_.Tags().size());
    return dynamic_cast<const T&>(*movie_.Tags().at(index));
  }
  std::vector<int32_t> Codes() const {
    std::vector<int32_t> codes;
    for (const auto& t : movie_.Tags()) codes.push_back(t->code);
    return codes;
  }

  IDecompressor* decompressor_;
  SwfMovie movie_;
};

// Has to describe the same placement as the bytes of kHandMovie. The two empty optionals leave
// scale and rotation out of the matrix, and the depth stays at the writer's default, which the
// hand movie needs to be 1.
tools::SwfPlacement HandPlacement() {
  tools::SwfPlacement p;
  p.character = 1;
  p.matrix = tools::SwfMatrixFields{std::nullopt, std::nullopt, 20, 40};
  p.color = tools::SwfColorFields{std::array<int32_t, 4>{256, 128, 0, -256},
                                  std::array<int32_t, 4>{1, -2, 3, 0}};
  return p;
}

// The same actions as in kHandMovie, in the same order. The pushed 2, 1 and constant 0 are the
// argument, the argument count and the name's index in the pool.
Bytes HandActions() {
  return tools::SwfActions()
      .ConstantPool({"gotoAndPlay"})
      .Push({tools::SwfPushValue::Integer(2), tools::SwfPushValue::Integer(1),
             tools::SwfPushValue::Constant(0)})
      .CallFunction()
      .GotoFrame(3)
      .Stop()
      .Tag();
}

// The writer is compared byte for byte with the hand movie first, and the reader is then given the
// hand bytes. A mistake made alike in writer and reader would otherwise cancel out and pass.
TEST_F(SwfReader, WriterMatchesTheHandMovieAndTheReaderReadsIt) {
  const Bytes tags = Cat({tools::SwfPlaceObject2(HandPlacement()), HandActions(),
                          tools::SwfShowFrame(), tools::SwfEnd()});
  EXPECT_EQ(Movie(tags), kHandMovie);

  ASSERT_TRUE(Parse(kHandMovie)) << movie_.FailureText();
  EXPECT_EQ(movie_.XMin(), 0);
  // The movie's bounds are given in pixels: 11000 twips / 20 = 550. The placement's translation
  // further down stays in twips.
  EXPECT_EQ(movie_.XMax(), 550);
  EXPECT_EQ(movie_.YMin(), 0);
  EXPECT_EQ(movie_.YMax(), 400);
  EXPECT_EQ(movie_.FrameRate(), 0x1800);
  EXPECT_EQ(movie_.FrameCount(), 1);
  EXPECT_EQ(Codes(), (std::vector<int32_t>{26, 12, 1, 0}));
  EXPECT_EQ(movie_.MessageText(), "");

  const auto& place = Tag<CSWFTagPlaceObject2>(0);
  EXPECT_EQ(place.depth, 1);
  EXPECT_TRUE(place.hasCharacter);
  EXPECT_EQ(place.characterId, 1);
  EXPECT_FALSE(place.move);
  ASSERT_TRUE(place.hasMatrix);
  EXPECT_FALSE(place.matrix.hasScale);
  EXPECT_FALSE(place.matrix.hasRotate);
  EXPECT_EQ(place.matrix.translateX, 20);
  EXPECT_EQ(place.matrix.translateY, 40);
  ASSERT_TRUE(place.hasColorTransform);
  const SwfColorTransform& cx = place.colorTransform;
  EXPECT_EQ((std::vector<int32_t>{cx.redMult, cx.greenMult, cx.blueMult, cx.alphaMult}),
            (std::vector<int32_t>{256, 128, 0, -256}));
  EXPECT_EQ((std::vector<int32_t>{cx.redAdd, cx.greenAdd, cx.blueAdd, cx.alphaAdd}),
            (std::vector<int32_t>{1, -2, 3, 0}));

  const auto& actions = Tag<CSWFTagDoAction>(1).actions;
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_EQ(dynamic_cast<const CSWFActionConstantPool&>(*actions[0]).strings,
            std::vector<std::string>{"gotoAndPlay"});
  const auto& values = dynamic_cast<const CSWFActionPush&>(*actions[1]).values;
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].type, ActionValue::kInteger);
  EXPECT_EQ(values[0].integer, 2);
  EXPECT_EQ(values[1].integer, 1);
  EXPECT_EQ(values[2].type, ActionValue::kConstant);
  EXPECT_EQ(values[2].constant, 0);
  EXPECT_EQ(actions[2]->code, CSWFActionCallFunction::kCode);
  EXPECT_EQ(dynamic_cast<const CSWFActionGotoFrame&>(*actions[3]).frame, 3);
  EXPECT_EQ(actions[4]->code, CSWFActionStop::kCode);
}

TEST_F(SwfReader, CompressionDoesNotChangeTheTagsAndOnlyCMeansCompressed) {
  ASSERT_TRUE(Parse(kHandMovie));
  const std::vector<int32_t> plain = Codes();
  // Byte 21 is where the tags begin: 8 bytes of signature, version and length, 9 of RECT (5 + 4 x
  // 15 = 65 bits, rounded up) and 4 of rate and frame count. The writer puts its own header in
  // front again.
  const Bytes compressed = Movie(Bytes(kHandMovie.begin() + 21, kHandMovie.end()), true);
  ASSERT_EQ(compressed[0], 'C');
  ASSERT_TRUE(Parse(compressed)) << movie_.FailureText();
  EXPECT_EQ(Codes(), plain);
  EXPECT_EQ(Tag<CSWFTagPlaceObject2>(0).matrix.translateY, 40);
  // Any first byte other than a capital C means plain data, so neither a lower-case c nor Z may
  // start the decompressor.
  for (uint8_t signature : {uint8_t{'F'}, uint8_t{'Z'}, uint8_t{0}, uint8_t{'c'}}) {
    Bytes file = kHandMovie;
    file[0] = signature;
    EXPECT_TRUE(Parse(file)) << int{signature};
    EXPECT_EQ(Codes(), plain) << int{signature};
  }
}

// The next tag must be found from the header's length, not from where the handler stopped.
// Otherwise the leftover bytes, such as the run of 0xFF, would be taken for tag headers.
TEST_F(SwfReader, EveryTagContinuesAfterItsLengthWhateverItsHandlerRead) {
  // A long header on a short body, bodies longer than their fields, skipped tags.
  const Bytes padded = {0x07, 0x00, 0xAA, 0xBB, 0xCC};
  tools::SwfPlacement place;
  place.depth = 9;
  const Bytes placeTag = tools::SwfPlaceObject2(place);
  const Bytes tags =
      Cat({tools::SwfTag(28, padded, true),
           tools::SwfTag(26, Cat({Bytes(placeTag.begin() + 2, placeTag.end()), Bytes(70, 0xFF)})),
           tools::SwfTag(9, {1, 2, 3}), tools::SwfTag(69, {0, 0, 0, 0}), tools::SwfShowFrame(),
           tools::SwfEnd()});
  ASSERT_TRUE(Parse(Movie(tags))) << movie_.FailureText();
  // Tags 9 and 69 are passed over without a tag object and without a message, yet TagHeaders still
  // lists them: six headers for four tags.
  EXPECT_EQ(Codes(), (std::vector<int32_t>{28, 26, 1, 0}));
  EXPECT_EQ(Tag<CSWFTagRemoveObject2>(0).depth, 7);
  EXPECT_EQ(Tag<CSWFTagPlaceObject2>(1).depth, 9);
  ASSERT_EQ(movie_.TagHeaders().size(), 6u);
  EXPECT_EQ(movie_.TagHeaders()[0].length, 5u);
  // A placement with nothing but a depth has 3 bytes, one of flags and two of depth, and 70 bytes
  // of filler follow.
  EXPECT_EQ(movie_.TagHeaders()[1].length, 73u);
  EXPECT_EQ(movie_.MessageText(), "");
}

TEST_F(SwfReader, ShapeFillStylesReadOnlyBitmapFields) {
  const tools::SwfRect bounds{-200, 2000, 40, 1040};
  // The reader takes as many style types as the count says and moves on by bitmap fields only. In
  // the last case the count of 2 is used up by 0x00 and the red byte 0x42, and the bytes 07 00
  // after it give the id 7.
  struct Case {
    const char* name;
    std::vector<tools::SwfFillStyle> fills;
    uint16_t bitmapId;
  } cases[] = {
      {"bitmap", {{0x41, 5}}, 5},
      {"last bitmap wins", {{0x40, 5}, {0x43, 6}}, 6},
      // The colour's three bytes are taken as style types: the real bitmap fill is
      // never reached within the count.
      {"solid then bitmap", {{0x00, 0, 1, 2, 3}, {0x41, 5}}, 0},
      // A red byte of 0x42 is a bitmap type whose id is green and blue.
      {"colour read as a bitmap", {{0x00, 0, 0x42, 0x07, 0x00}, {0x41, 5}}, 7},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Parse(Movie(tools::SwfDefineShape(3, bounds, c.fills)))) << c.name;
    const auto& shape = Tag<CSWFTagDefineShape>(0);
    EXPECT_EQ(shape.shapeId, 3) << c.name;
    EXPECT_EQ(shape.bitmapId, c.bitmapId) << c.name;
    // The bounds are turned from twips into pixels: -200 / 20 = -10 and 1040 / 20 = 52.
    EXPECT_EQ((std::vector<int32_t>{shape.xmin, shape.xmax, shape.ymin, shape.ymax}),
              (std::vector<int32_t>{-10, 100, 2, 52}))
        << c.name;
  }
}

// A sound in another format is left out with a message, but the load still succeeds. Sound 5 has
// format 2, so only sound 4 and the start tag are kept.
TEST_F(SwfReader, SoundsKeepOnlyUncompressedSamples) {
  const Bytes samples = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(Parse(Movie(
      Cat({tools::SwfDefineSound(4, 3, 2, true, true, 3, samples),
           tools::SwfDefineSound(5, 2, 3, true, false, 3, samples), tools::SwfStartSound(4)}))));
  EXPECT_EQ(Codes(), (std::vector<int32_t>{14, 15}));
  const auto& sound = Tag<CSWFTagDefineSound>(0);
  EXPECT_EQ(sound.soundId, 4);
  EXPECT_EQ(sound.format, 3);
  EXPECT_EQ(sound.rateCode, 2);
  EXPECT_EQ(sound.sizeFlag, 1);
  EXPECT_EQ(sound.typeFlag, 1);
  EXPECT_EQ(sound.sampleCount, 3);
  EXPECT_EQ(sound.samples, samples);
  EXPECT_EQ(Tag<CSWFTagStartSound>(1).soundId, 4);
  EXPECT_EQ(movie_.MessageText(),
            common::FormatString(m::kSwfUnsupportedSoundFormat, 2) + "\n");  // ADPCM noted, loaded

  // The header is built from the tag's codes: rate code 2 gives 22050 Hz (0x5622), and stereo with
  // 16 bits gives 4 bytes a frame and 88200 bytes a second (0x15888). The data size is the 6 bytes
  // held, not the sample count of 3 times 4, and the RIFF size is 36 + 6 = 42.
  const Bytes wave = MakeSwfSoundWave(sound);
  const Bytes expected =
      Cat({{'R', 'I', 'F', 'F', 42, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
            ' ', 16,  0,   0,   0,  1, 0,   2,   0,   0x22, 0x56, 0,   0,   0x88, 0x58,
            1,   0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  6,    0,   0,   0},
           samples});
  EXPECT_EQ(wave, expected);
}

TEST_F(SwfReader, LosslessBitmapsBecomeArgbPixels) {
  const Bytes argb = {0x80, 0x40, 0x20, 0x10, 0xFF, 1, 2, 3};
  // 15-bit 0x7C00 (red), 0x03E0 (green), then the row's padding to 4 bytes.
  const Bytes pix15 = {0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0, 0};
  // Format 5 is 32-bit, 4 is 15-bit and 3 is colour-mapped. The last is dropped without failing
  // the parse.
  ASSERT_TRUE(Parse(Movie(Cat({tools::SwfDefineBitsLossless(1, 5, 2, 1, argb, true),
                               tools::SwfDefineBitsLossless(2, 4, 3, 1, pix15, false),
                               tools::SwfDefineBitsLossless(3, 3, 1, 1, {0}, false)}))))
      << movie_.FailureText();
  ASSERT_EQ(movie_.Tags().size(), 2u);  // colour-mapped: nothing kept
  const auto& alpha = Tag<CSWFTagDefineBitsLossless2>(0);
  EXPECT_EQ(alpha.characterId, 1);
  EXPECT_TRUE(alpha.hasAlpha);
  EXPECT_EQ(alpha.pixels, argb);
  const auto& wide = Tag<CSWFTagDefineBitsLossless2>(1);
  // A bitmap written without alpha is kept under the same class and code as one with it; hasAlpha
  // alone tells them apart.
  EXPECT_EQ(wide.code, CSWFTagDefineBitsLossless2::kCode);
  EXPECT_FALSE(wide.hasAlpha);
  // Each 5-bit channel is widened to the full range, 0x1F to 0xFF, and alpha is set to 0xFF. The
  // row padding leaves no pixel behind.
  EXPECT_EQ(wide.pixels, (Bytes{0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF}));

  // Premultiplied colour undone: A=128 R=64 gives 127; the opaque pixel stays.
  Bytes bgra(8, 0xEE);
  ConvertSwfPixels(alpha, bgra.data(), 8);
  // The order changes from A, R, G, B to B, G, R, A. Green 32 x 255 / 128 = 63.75 becomes 0x3F and
  // blue 16 x 255 / 128 = 31.875 becomes 0x1F: fractions are cut, not rounded.
  EXPECT_EQ(bgra, (Bytes{0x1F, 0x3F, 0x7F, 0x80, 3, 2, 1, 0xFF}));
}

// A sprite's inner tags are read until its frame count of ShowFrames has gone by. Removals and
// other tags inside are skipped, so two frames yield the two placements in order, and a count of 0
// yields none even though the inner tags hold some.
TEST_F(SwfReader, SpritesKeepOnlyTheirPlacements) {
  tools::SwfPlacement a, b;
  a.depth = 1;
  a.character = 2;
  b.depth = 2;
  b.move = true;
  const Bytes inner = Cat({tools::SwfPlaceObject2(a), tools::SwfRemoveObject2(1),
                           tools::SwfShowFrame(), tools::SwfPlaceObject2(b),
                           tools::SwfTag(9, {0, 0, 0}), tools::SwfShowFrame(), tools::SwfEnd()});
  ASSERT_TRUE(
      Parse(Movie(Cat({tools::SwfDefineSprite(8, 2, inner), tools::SwfDefineSprite(9, 0, inner)}))))
      << movie_.FailureText();
  const auto& sprite = Tag<CSWFTagDefineSprite>(0);
  EXPECT_EQ(sprite.spriteId, 8);
  EXPECT_EQ(sprite.frameCount, 2);
  ASSERT_EQ(sprite.placements.size(), 2u);
  EXPECT_EQ(sprite.placements[0]->characterId, 2);
  EXPECT_TRUE(sprite.placements[1]->move);
  EXPECT_TRUE(Tag<CSWFTagDefineSprite>(1).placements.empty());

  // More frames than the sprite holds.
  EXPECT_FALSE(Parse(Movie(tools::SwfDefineSprite(8, 3, inner))));
  EXPECT_EQ(movie_.FailureText(), common::FormatString(m::kSwfTagCut, "DefineSprite"));
}

TEST_F(SwfReader, PlaceObject3IsKeptAsPlaceObject2WithItsBlendMode) {
  tools::SwfPlacement p = HandPlacement();
  p.blendMode = 3;
  ASSERT_TRUE(Parse(Movie(tools::SwfPlaceObject3(p))));
  const auto& place = Tag<CSWFTagPlaceObject2>(0);
  EXPECT_EQ(place.code, CSWFTagPlaceObject2::kCode);
  EXPECT_TRUE(place.hasBlendMode);
  EXPECT_EQ(place.blendMode, 3);
  // The negative add value shows that the fields shared with PlaceObject2 are still read at the
  // right place despite the extra flags of the newer tag.
  EXPECT_EQ(place.colorTransform.greenAdd, -2);
}

TEST_F(SwfReader, UnknownTagsAndActionsAreNoted) {
  // Play is dropped silently, and the two unsupported actions are dropped with a message each.
  // Code 0x99 carries two bytes of data that must be skipped by their length for Stop to be found
  // behind them.
  const Bytes actions = tools::SwfActions().Play().Simple(0x04).Long(0x99, {1, 2}).Stop().Tag();
  ASSERT_TRUE(Parse(Movie(Cat({tools::SwfTag(77, {'x', 0}), actions, tools::SwfTag(500, {})}))));
  EXPECT_EQ(Codes(), (std::vector<int32_t>{12}));
  EXPECT_EQ(Tag<CSWFTagDoAction>(0).actions.size(), 1u);
  // The notes are joined in file order. A code with a known name is reported by that name, any
  // other by its number: 500 in decimal for a tag, 0x99 in hexadecimal for an action.
  EXPECT_EQ(movie_.MessageText(),
            common::FormatString(m::kSwfUnsupportedTag, "Metadata") +
                common::FormatString(m::kSwfUnsupportedAction, "ActionNextFrame") +
                common::FormatString(m::kSwfUnsupportedAction, "ActionCode(0x99)") +
                common::FormatString(m::kSwfUnsupportedTag, "Tag(500)"));
}

TEST_F(SwfReader, BadMoviesFailWithTheirReason) {
  // Bytes 4 to 7 hold the file length, little-endian. Setting them all to 0xFF makes a compressed
  // movie claim 4294967295 bytes, which has to be refused by the number alone.
  const auto tooLong = [] {
    Bytes file = Movie({}, true);
    file[4] = file[5] = file[6] = file[7] = 0xFF;
    return file;
  };
  // A stated length of 0 is reported like an empty file, although all the bytes are there.
  const auto lengthZero = [] {
    Bytes file = kHandMovie;
    std::memset(file.data() + 4, 0, 4);
    return file;
  };
  // An action list that runs into the next tag: no closing code inside its own.
  const Bytes openList = tools::SwfTag(12, {0x07});
  // Its pixels would take 65535 x 65535 x 4 bytes, about 17 GB. The size is therefore judged
  // before any pixel data is unpacked, and the reason is the size although the data is short as
  // well.
  const Bytes huge = tools::SwfDefineBitsLossless(6, 5, 0xFFFF, 0xFFFF, {0}, true);
  // 2 x 2 pixels of 4 bytes need 16 bytes, but only 12 are given.
  const Bytes shortPixels = tools::SwfDefineBitsLossless(6, 5, 2, 2, Bytes(12, 0), true);
  // A bitmap becomes a surface: past the requested-surface limits its size is
  // refused; at them it is read (and this one is short of its pixels).
  constexpr auto kSide = static_cast<uint16_t>(surfacefactory::kMaxRequestedSide);
  // The most rows that a bitmap of the greatest width may have within the pixel limit. Together
  // the two give the largest size that still passes the check.
  constexpr auto kRows = static_cast<uint16_t>(surfacefactory::kMaxRequestedPixels / kSide);
  // One byte of pixel data never suffices for the sizes used here. The reason therefore shows how
  // far the reader got: refused for its size, or accepted and then found short when unpacked.
  const auto bitmap = [](uint16_t width, uint16_t height) {
    return Movie(tools::SwfDefineBitsLossless(6, 5, width, height, {0}, true));
  };
  struct Case {
    const char* name;
    Bytes file;
    std::string reason;
  } cases[] = {
      {"empty", {}, m::kSwfEmptyFile},
      {"length zero", lengthZero(), m::kSwfEmptyFile},
      {"short header", Bytes(kHandMovie.begin(), kHandMovie.begin() + 12), m::kSwfHeaderCut},
      {"length too large", tooLong(), common::FormatString(m::kSwfFileTooLarge, 0xFFFFFFFFu)},
      {"bad body", Cat({Bytes(kHandMovie.begin(), kHandMovie.begin() + 8), Bytes(40, 0x55)}), ""},
      {"push null", Movie(tools::SwfActions().Push({tools::SwfPushValue::Raw(2, {})}).Tag()),
       common::FormatString(m::kSwfPushTypeUnsupported, 2)},
      {"push undefined", Movie(tools::SwfActions().Push({tools::SwfPushValue::Raw(3, {})}).Tag()),
       common::FormatString(m::kSwfPushTypeUnsupported, 3)},
      {"action list past its tag", Movie(Cat({openList, tools::SwfEnd()})),
       common::FormatString(m::kSwfTagCut, "DoAction")},
      {"huge bitmap", Movie(huge), common::FormatString(m::kSwfBitmapTooLarge, 6, 0xFFFF, 0xFFFF)},
      {"bitmap short of its size", Movie(shortPixels),
       common::FormatString(m::kSwfBitmapInflateFailed, 6)},
      {"bitmap a side past a surface", bitmap(kSide + 1, 1),
       common::FormatString(m::kSwfBitmapTooLarge, 6, kSide + 1, 1)},
      {"bitmap of more pixels than a surface", bitmap(4097, 4096),
       common::FormatString(m::kSwfBitmapTooLarge, 6, 4097, 4096)},
      {"bitmap at the surface limits", bitmap(kSide, kRows),
       common::FormatString(m::kSwfBitmapInflateFailed, 6)},
  };
  // Turns the fifth row, "bad body", into a compressed movie whose body is no zlib stream: its
  // first byte, 0x55, names method 5, while zlib uses 8. The index is tied to the row's position,
  // so rows may not be added or moved above it without changing it.
  cases[4].file[0] = 'C';
  cases[4].reason = m::kSwfInflateFailed;
  for (const Case& c : cases) {
    EXPECT_FALSE(Parse(c.file)) << c.name;
    EXPECT_EQ(movie_.FailureText(), c.reason) << c.name;
  }

  // Only compressed movies need a decompressor; without one they fail with a reason of their own.
  SwfMovie bare;  // no decompressor
  const Bytes compressed = Movie({}, true);
  EXPECT_FALSE(bare.Parse(compressed.data(), compressed.size()));
  EXPECT_EQ(bare.FailureText(), m::kSwfNoDecompressor);
}

// Cutting a plain movie between two tags leaves a shorter movie that still parses, even without
// End and with the length field stating the old size. Any other cut must fail with a text, as must
// every cut of a compressed movie, whose stream is then incomplete.
TEST_F(SwfReader, EveryCutOfAMovieFailsWithAReasonOrEndsOnATagBoundary) {
  const Bytes tags =
      Cat({tools::SwfDefineBitsLossless(1, 5, 2, 2, Bytes(16, 9), true),
           tools::SwfDefineShape(2, {0, 40, 0, 40}, {{0x41, 1}}), HandActions(),
           tools::SwfPlaceObject2(HandPlacement()),
           tools::SwfDefineSprite(
               3, 1, Cat({tools::SwfPlaceObject2(HandPlacement()), tools::SwfShowFrame()})),
           tools::SwfShowFrame(), tools::SwfEnd()});
  for (bool compressed : {false, true}) {
    const Bytes file = Movie(tags, compressed);
    ASSERT_TRUE(Parse(file)) << movie_.FailureText();
    // The header's 21 bytes, then each tag: long headers on the bitmap and long bodies.
    std::vector<size_t> boundaries = {21};
    // A long header takes 6 bytes and a short one 2. A length of 0x3F or more forces the long
    // form, and the writer uses it for the bitmap, code 36, at any length.
    for (const SwfTagHeader& h : movie_.TagHeaders())
      boundaries.push_back(boundaries.back() + h.length +
                           (h.length >= 0x3F || h.code == 36 ? 6 : 2));
    if (!compressed) {
      // Checks the sums themselves: if the header sizes were wrong, the last boundary would miss
      // the end of the file and the loop below would expect the wrong cuts to pass.
      ASSERT_EQ(boundaries.back(), file.size());
    }
    // The full length is left out, as it was parsed above. Cut 0 is the empty file, and cut 21 is
    // a header without tags, which passes in the plain movie.
    for (size_t cut = 0; cut < file.size(); ++cut) {
      const bool atBoundary =
          !compressed && std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
      EXPECT_EQ(Parse(Bytes(file.begin(), file.begin() + cut)), atBoundary) << cut;
      if (!atBoundary) {
        EXPECT_NE(movie_.FailureText(), "") << cut;
      }
    }
  }
}

// Clashing ids are no parse error: Parse must succeed in each case and only Build refuses. Shapes
// and sprites share one set of ids, while bitmaps and sounds have their own, so a sound may have
// the id of a shape.
TEST(SwfDictionaries, DuplicateIdsAndUnplayableSoundsFailTheLoad) {
  IDecompressor* decompressor = selk::CreateDecompressor();
  const tools::SwfRect r{0, 20, 0, 20};
  const Bytes bitmap = tools::SwfDefineBitsLossless(4, 5, 1, 1, {1, 2, 3, 4}, true);
  const Bytes sprite = tools::SwfDefineSprite(2, 0, {});
  struct Case {
    const char* name;
    Bytes tags;
    std::string reason;
  } cases[] = {
      {"distinct",
       Cat({tools::SwfDefineShape(1, r, {}), sprite, bitmap,
            tools::SwfDefineSound(1, 3, 1, false, false, 1, {0}),
            tools::SwfDefineSound(1, 3, 3, false, false, 1, {0})}),
       ""},
      {"shape twice", Cat({tools::SwfDefineShape(1, r, {}), tools::SwfDefineShape(1, r, {})}),
       common::FormatString(m::kSwfDuplicateShape, 1)},
      {"sprite on a shape's id", Cat({tools::SwfDefineShape(2, r, {}), sprite}),
       common::FormatString(m::kSwfDuplicateCharacter, 2)},
      {"bitmap twice", Cat({bitmap, bitmap}), m::kSwfDuplicateBitmap},
      {"5.5 kHz sound", tools::SwfDefineSound(7, 3, 0, true, false, 1, {0, 0}),
       common::FormatString(m::kSwfSoundRateUnsupported, 7, 0)},
  };
  for (const Case& c : cases) {
    SwfMovie movie(decompressor);
    const Bytes file = tools::WriteSwf({}, c.tags, false);
    ASSERT_TRUE(movie.Parse(file.data(), file.size())) << c.name;
    SwfDictionaries dictionaries;
    EXPECT_EQ(dictionaries.Build(movie), c.reason.empty()) << c.name;
    EXPECT_EQ(dictionaries.failureText, c.reason) << c.name;
    if (c.reason.empty()) {
      // Shape 1 and sprite 2; the bitmap and the sounds do not count as characters.
      EXPECT_EQ(dictionaries.characters.size(), 2u);
      EXPECT_EQ(dictionaries.bitmaps.count(4), 1u);
      ASSERT_EQ(dictionaries.sounds.count(1), 1u);
      // A repeated sound id is allowed, unlike a repeated shape, sprite or bitmap id in the other
      // cases.
      EXPECT_EQ(dictionaries.sounds.at(1)->rateCode, 3);  // the later one replaces
    }
  }
  decompressor->Release();
}

// The top of the stack is the back of the vector: first the name, then the count, then the
// arguments, last pushed first. With 99, 5, 6, 2, C(1) the call is "other" with 6 and 5, and 99
// stays. A refused call leaves the stack as it was, so left is then the full size.
TEST(SwfCall, OperandsComeOffTheStackOnlyWhenAllAreThere) {
  const std::vector<std::string> pool = {"gotoAndPlay", "other"};
  const auto I = [](int32_t v) { return ActionValue{ActionValue::kInteger, {}, 0, v}; };
  const auto C = [](uint8_t i) { return ActionValue{ActionValue::kConstant, {}, i, 0}; };
  const auto S = [](const char* s) { return ActionValue{ActionValue::kString, s, 0, 0}; };
  struct Case {
    const char* name;
    std::vector<ActionValue> stack;
    bool ok;
    std::string function;
    std::vector<int32_t> arguments;
    size_t left;
  } cases[] = {
      {"two arguments", {I(99), I(5), I(6), I(2), C(1)}, true, "other", {6, 5}, 1},
      {"no arguments", {I(0), C(0)}, true, "gotoAndPlay", {}, 0},
      {"name as a string", {I(0), S("gotoAndPlay")}, false, "", {}, 2},
      {"constant past the pool", {I(0), C(2)}, false, "", {}, 2},
      {"count not an integer", {C(0), C(0)}, false, "", {}, 2},
      {"negative count", {I(-1), C(0)}, false, "", {}, 2},
      {"count past the stack", {I(1), I(2), C(0)}, false, "", {}, 3},
      {"empty", {}, false, "", {}, 0},
  };
  // Taken by non-const reference because PopSwfCall removes the operands from the case's own
  // stack.
  for (Case& c : cases) {
    std::string name;
    std::vector<ActionValue> arguments;
    EXPECT_EQ(PopSwfCall(c.stack, pool, name, arguments), c.ok) << c.name;
    // Compared before failed cases are skipped, since an untouched stack is what those cases are
    // about.
    EXPECT_EQ(c.stack.size(), c.left) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(name, c.function) << c.name;
    std::vector<int32_t> got;
    for (const ActionValue& v : arguments) got.push_back(v.integer);
    EXPECT_EQ(got, c.arguments) << c.name;
  }
}

// The value is divided by 65536: 0x18000 is 98304, which gives 1.5, and the negated value gives
// exactly the negated result.
TEST(SwfFixed, SixteenDotSixteenKeepsTheSignOutside) {
  EXPECT_FLOAT_EQ(SwfFixedToFloat(0x18000), 1.5f);
  EXPECT_FLOAT_EQ(SwfFixedToFloat(-0x18000), -1.5f);
  EXPECT_FLOAT_EQ(SwfFixedToFloat(0x4000), 0.25f);
  EXPECT_EQ(SwfTagName(14), "SWFTag_DefineSound");
  EXPECT_EQ(SwfActionName(0x3D), "ActionCallFunction");
}

}  // namespace
}  // namespace swf_reader_test
