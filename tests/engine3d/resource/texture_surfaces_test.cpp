/*
 * Checks the pixel work behind the texture cache: copying colour and alpha between surfaces,
 * combining pictures into new surfaces, and reducing a surface by averaging. The copy rules are
 * run through a table that says, for each depth and set of flags, which source byte ends up in
 * each destination byte. The combinations and reductions take their result from a counting
 * factory, which shows whether a surface was requested at all and can be told to refuse.
 * Reductions are compared with a separate reference model and with a few results worked out by
 * hand. Surfaces are reference counted, and each test releases those it made or received.
 */
#include "engine3d/resource/texture_surfaces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "tests/engine3d/resource/texture_test_surfaces.h"
#include "tests/support/test_support.h"
#include "tools/writers/box_reduce_reference.h"

namespace {

using harroengine::CopyAlpha;
using harroengine::CopyColour;
using harroengine::CopyInvertedAlpha;
using testsupport::CountingFactory;
using testsupport::TestSurface;

// The bytes every source and destination starts with, distinct per place and channel.
int SourceByte(int x, int y, int c) {
  // The four bytes of a pixel lie 59 apart, so taking the wrong channel shows at once. Pixel (1,
  // 0) has 37 + 118 + 7 = 162 as byte 2.
  return (x * 37 + y * 101 + c * 59 + 7) & 0xFF;
}
int PlaneByte(int x, int y) {
  // A separate formula for the alpha plane, so that its values can be told from the pixel bytes:
  // at (0, 0) the plane has 201 and the four source bytes are 7, 66, 125 and 184.
  return (x * 13 + y * 29 + 201) & 0xFF;
}
int DestinationByte(int x, int y, int c) {
  return (x * 3 + y * 5 + c * 17 + 90) & 0xFF;
}

void FillSource(TestSurface* s) {
  // Gives 1, 2, 3 or 4 bytes for the depths 8, 16, 24 and 32. The bytes are written whatever the
  // surface's flags say, because the rules are meant to follow the flags and not the content.
  const int bytes = s->GetBitsPerPixel() / 8;
  for (int y = 0; y < s->GetHeight(); ++y) {
    for (int x = 0; x < s->GetWidth(); ++x) {
      for (int c = 0; c < bytes; ++c)
        s->GetPixelAddress(x, y)[c] = static_cast<uint8_t>(SourceByte(x, y, c));
      // A surface made without an alpha plane returns null here.
      if (s->GetSecondPlaneAddress(0, 0) != nullptr) {
        *s->GetSecondPlaneAddress(x, y) = static_cast<uint8_t>(PlaneByte(x, y));
      }
    }
  }
}

TestSurface* NewDestination(int w, int h) {
  // Has 32 bits, pixels and alpha, which is what the copy rules accept as a destination. The known
  // start bytes make an untouched byte recognisable. The caller releases the surface.
  auto* d = new TestSurface(w, h, 32, true, true);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c)
        d->GetPixelAddress(x, y)[c] = static_cast<uint8_t>(DestinationByte(x, y, c));
    }
  }
  return d;
}

enum class Rule { kColour, kAlpha, kInverted };
// What one destination byte becomes: kept, source byte n, the alpha-plane byte,
// 255 minus one of those, or a constant.
enum Out { K, S0, S1, S2, S3, kPlane, kNot0, kNot3, kNotPlane, k255, k0 };

// Turns an entry of the table into a number for one pixel. At (0, 0) the source's blue is 7, so S0
// gives 7 and kNot0 gives 248. The channel c matters just for K, as the other values name their
// source themselves.
int Expected(Out out, int x, int y, int c) {
  switch (out) {
    case K:
      return DestinationByte(x, y, c);
    case S0:
      return SourceByte(x, y, 0);
    case S1:
      return SourceByte(x, y, 1);
    case S2:
      return SourceByte(x, y, 2);
    case S3:
      return SourceByte(x, y, 3);
    case kPlane:
      return PlaneByte(x, y);
    case kNot0:
      return 255 - SourceByte(x, y, 0);
    case kNot3:
      return 255 - SourceByte(x, y, 3);
    case kNotPlane:
      return 255 - PlaneByte(x, y);
    case k255:
      return 255;
    case k0:
      return 0;
  }
  // No byte equals -1, so a value missing from the switch would make the comparison fail.
  return -1;
}

// Lets the table choose the function by a value. The destination comes first and the source
// second, as in the functions themselves.
bool Apply(Rule rule, ISurface* destination, ISurface* source) {
  switch (rule) {
    case Rule::kColour:
      return CopyColour(destination, source);
    case Rule::kAlpha:
      return CopyAlpha(destination, source);
    case Rule::kInverted:
      return CopyInvertedAlpha(destination, source);
  }
  return false;
}

// Describes a source surface and what each of the four destination bytes should become. The flags
// hasPixel and hasAlpha are what the surface claims about itself, independent of its depth.
struct RuleCase {
  const char* name;
  Rule rule;
  int bitsPerPixel;
  bool hasPixel;
  bool hasAlpha;
  bool alphaPlane;
  Out out[4];  // blue, green, red, alpha
};

constexpr Rule C = Rule::kColour, A = Rule::kAlpha, I = Rule::kInverted;

// Colour copies touch alpha for 32-bit sources and for sources without pixels, which give white.
// Alpha copies prefer the source's own alpha and fall back to its first byte. A 24-bit source that
// claims alpha but has no plane changes nothing. The inverted rule differs for 32 bits with pixels
// and alpha: it takes 255 minus blue where the alpha rule takes the alpha byte. A 16-bit source
// changes nothing under any of the three rules.
const RuleCase kRuleCases[] = {
    {"colour 32 with alpha: all four", C, 32, true, true, false, {S0, S1, S2, S3}},
    {"colour 32: all four", C, 32, true, false, false, {S0, S1, S2, S3}},
    {"colour 24 keeps alpha", C, 24, true, false, false, {S0, S1, S2, K}},
    {"colour 24 with plane keeps alpha", C, 24, true, true, true, {S0, S1, S2, K}},
    {"colour 8 is grey", C, 8, true, false, false, {S0, S0, S0, K}},
    {"colour 16 changes nothing", C, 16, true, false, false, {K, K, K, K}},
    {"colour of alpha only is white", C, 32, false, true, false, {k255, k255, k255, k255}},
    {"colour of nothing is white", C, 32, false, false, false, {k255, k255, k255, k255}},

    {"alpha 32 with alpha", A, 32, true, true, false, {K, K, K, S3}},
    {"alpha of alpha only", A, 32, false, true, false, {K, K, K, S3}},
    {"alpha 24 from its plane", A, 24, true, true, true, {K, K, K, kPlane}},
    {"alpha 8 from its plane", A, 8, false, true, true, {K, K, K, kPlane}},
    {"alpha 24 without its plane", A, 24, true, true, false, {K, K, K, K}},
    {"alpha 32 from blue", A, 32, true, false, false, {K, K, K, S0}},
    {"alpha 24 from first byte", A, 24, true, false, false, {K, K, K, S0}},
    {"alpha 8 from the byte", A, 8, true, false, false, {K, K, K, S0}},
    {"alpha 16 changes nothing", A, 16, true, false, false, {K, K, K, K}},
    {"alpha of nothing is 255", A, 32, false, false, false, {K, K, K, k255}},

    {"inverted 32 with alpha: blue", I, 32, true, true, false, {K, K, K, kNot0}},
    {"inverted 32: blue", I, 32, true, false, false, {K, K, K, kNot0}},
    {"inverted alpha only", I, 32, false, true, false, {K, K, K, kNot3}},
    {"inverted 24 from its plane", I, 24, true, true, true, {K, K, K, kNotPlane}},
    {"inverted 24 from first byte", I, 24, true, false, false, {K, K, K, kNot0}},
    {"inverted 8 from the byte", I, 8, true, false, false, {K, K, K, kNot0}},
    {"inverted 16 changes nothing", I, 16, true, false, false, {K, K, K, K}},
    {"inverted of nothing is 0", I, 32, false, false, false, {K, K, K, k0}},
};

TEST(TextureSurfacesTest, PixelRulesByDepthAndFlags) {
  // Width and height differ, so swapped coordinates would show.
  constexpr int kW = 5, kH = 3;
  for (const RuleCase& t : kRuleCases) {
    SCOPED_TRACE(t.name);
    auto* source = new TestSurface(kW, kH, t.bitsPerPixel, t.hasPixel, t.hasAlpha, t.alphaPlane);
    FillSource(source);
    TestSurface* destination = NewDestination(kW, kH);
    // True is expected in each row, also where the rule leaves the destination as it was. The
    // return value tells whether the surfaces were accepted and not whether a byte changed.
    EXPECT_TRUE(Apply(t.rule, destination, source));
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        for (int c = 0; c < 4; ++c) {
          // Compares all four bytes, so a rule that also writes a channel it should keep fails
          // too.
          ASSERT_EQ(destination->GetPixelAddress(x, y)[c], Expected(t.out[c], x, y, c))
              << "pixel " << x << "," << y << " byte " << c;
        }
      }
    }
    source->Release();
    destination->Release();
  }
}

// The destination must have 32 bits, claim pixels and match the source in width and height. Each
// case breaks one of these conditions, and the three rules have to refuse it alike.
TEST(TextureSurfacesTest, PixelRulesRefuseAWrongDestination) {
  struct Case {
    const char* name;
    int width, height, bitsPerPixel;
    bool hasPixel;
  };
  const Case cases[] = {
      {"alpha only", 4, 4, 32, false},
      {"24 bits", 4, 4, 24, true},
      {"narrower", 3, 4, 32, true},
      {"lower", 4, 3, 32, true},
  };
  for (const Case& c : cases) {
    for (Rule rule : {Rule::kColour, Rule::kAlpha, Rule::kInverted}) {
      SCOPED_TRACE(c.name);
      auto* source = new TestSurface(4, 4, 32, true, true);
      FillSource(source);
      auto* destination = new TestSurface(c.width, c.height, c.bitsPerPixel, c.hasPixel, true);
      // A copy of the whole surface, from its first byte to the address of the row after the last.
      // Comparing it afterwards shows that a refusal comes before the first write.
      const std::vector<uint8_t> before(destination->GetPixelAddress(0, 0),
                                        destination->GetPixelAddress(0, c.height));
      EXPECT_FALSE(Apply(rule, destination, source));
      // A null source or destination returns false as well.
      EXPECT_FALSE(Apply(rule, destination, nullptr));
      EXPECT_FALSE(Apply(rule, nullptr, source));
      EXPECT_EQ(std::vector<uint8_t>(destination->GetPixelAddress(0, 0),
                                     destination->GetPixelAddress(0, c.height)),
                before);
      source->Release();
      destination->Release();
    }
  }
}

// Sets the fourth byte of each pixel and leaves the three colour bytes. A 24-bit surface has no
// fourth byte, so it is refused.
TEST(TextureSurfacesTest, FillAlphaNeedsThirtyTwoBits) {
  TestSurface* destination = NewDestination(3, 2);
  EXPECT_TRUE(harroengine::FillAlpha(destination, 77));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(destination->GetPixelAddress(x, y)[c], DestinationByte(x, y, c));
      EXPECT_EQ(destination->GetPixelAddress(x, y)[3], 77);
    }
  }
  destination->Release();
  auto* wide = new TestSurface(3, 2, 24, true, false);
  EXPECT_FALSE(harroengine::FillAlpha(wide, 77));
  EXPECT_FALSE(harroengine::FillAlpha(nullptr, 77));
  wide->Release();
}

// ---- combinations

class TextureCombineTest : public testsupport::GameFolderTest {
 protected:
  // A 32-bit heap surface of the given flags, painted.
  template <typename F>
  ISurface* Heap(int w, int h, bool hasPixel, bool hasAlpha, F bgra) {
    // The factory is gone when the method returns, while the surface lives on until the caller
    // releases it.
    surfacefactory::CSurfaceFactory heap(true);
    // Without pixels the result is an alpha-only surface whatever hasAlpha says, so this helper
    // cannot make a surface that has neither.
    ISurface* s = hasPixel
                      ? (hasAlpha ? heap.CreateWithAlpha(w, h, 32) : heap.CreatePixelOnly(w, h, 32))
                      : heap.CreateAlphaOnly(w, h);
    testsupport::Paint(s, bgra);
    return s;
  }
  // Compares the fourth byte even when the surface claims no alpha, because the normal textures
  // keep a height there. A failed ASSERT leaves this helper and not the test.
  void ExpectPixels(ISurface* s, int w, int h, auto bgra) {
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetWidth(), w);
    ASSERT_EQ(s->GetHeight(), h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c) {
          ASSERT_EQ(s->GetPixelAddress(x, y)[c], bgra(x, y, c)) << x << "," << y << " byte " << c;
        }
      }
    }
  }

  CountingFactory factory_;
};

// The channels are 50 apart, so a swapped channel is noticed.
int Colour(int x, int y, int c) {
  return (x * 11 + y * 7 + c * 50 + 3) & 0xFF;
}

TEST_F(TextureCombineTest, AlphaMapGivesColourAndTheMapsAlphaRule) {
  struct Case {
    const char* name;
    bool hasPixel, hasAlpha;
    int expectedAlpha;  // -1: the map's blue, -2: the map's alpha byte
  };
  const Case cases[] = {
      {"grey map without alpha: its blue", true, false, -1},
      {"map with alpha: its alpha", true, true, -2},
      {"alpha-only map: its alpha", false, true, -2},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    ISurface* colour = Heap(6, 4, true, false, Colour);
    // Blue and alpha of the map follow different formulas. Pixel (1, 0) has blue 20 and alpha 40,
    // so the resulting alpha tells which of them was used.
    auto map = [](int x, int y, int c) {
      return c == 3 ? (x * 40 + y) & 0xFF : (x * 20 + y * 9) & 0xFF;
    };
    ISurface* alphaMap = Heap(6, 4, t.hasPixel, t.hasAlpha, map);
    // The map is the first argument and the colour picture the last. Swapping them still compiles,
    // as both are surfaces.
    ISurface* made = harroengine::CombineAlphaMap(alphaMap, &factory_, colour);
    ASSERT_NE(made, nullptr);
    // The result has both flags even when neither input has an alpha channel.
    EXPECT_TRUE(made->HasPixel());
    EXPECT_TRUE(made->HasAlpha());
    ExpectPixels(made, 6, 4, [&](int x, int y, int c) {
      if (c < 3) return Colour(x, y, c);
      return map(x, y, t.expectedAlpha == -1 ? 0 : 3);
    });
    for (ISurface* s : {colour, alphaMap, made}) s->Release();
  }
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(TextureCombineTest, AlphaMapOfAnotherSizeIsReportedAndMakesNothing) {
  ISurface* colour = Heap(128, 64, true, false, Colour);
  ISurface* alphaMap = Heap(128, 128, true, false, Colour);
  EXPECT_EQ(harroengine::CombineAlphaMap(alphaMap, &factory_, colour), nullptr);
  // The sizes are compared before the factory is asked, so a mismatch costs no surface.
  EXPECT_EQ(factory_.requests, 0);
  const std::vector<std::string> messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            common::FormatString(messages::engine3d::kCombineSizeMismatch, 128, 64, 128, 128));
  // The expected text above comes from the same format string as the message itself. This literal
  // part catches a change in the string that would drop or reorder the numbers.
  EXPECT_NE(messages[0].find("128 x 64 != 128 x 128"), std::string::npos);
  colour->Release();
  alphaMap->Release();
}

// These failures return null without a message. A difference in size is among them for the normal
// pair, while the alpha-map combination reports it.
TEST_F(TextureCombineTest, CombinationsRefuseQuietly) {
  ISurface* colour = Heap(4, 4, true, false, Colour);
  ISurface* alphaOnly = Heap(4, 4, false, true, Colour);
  ISurface* small = Heap(2, 4, true, false, Colour);
  EXPECT_EQ(harroengine::CombineAlphaMap(colour, &factory_, alphaOnly), nullptr);  // no colour
  EXPECT_EQ(harroengine::CombineNormalPair(colour, &factory_, alphaOnly), nullptr);
  // The height picture is 2 x 4 and the normal map 4 x 4.
  EXPECT_EQ(harroengine::CombineNormalPair(small, &factory_, colour), nullptr);  // sizes differ
  EXPECT_EQ(harroengine::MakeNormalSurface(alphaOnly, &factory_), nullptr);
  EXPECT_EQ(harroengine::MakeNormalSurface(colour, nullptr), nullptr);
  // None of the five calls above reached the factory: the inputs are judged first.
  EXPECT_EQ(factory_.requests, 0);
  factory_.refuse = true;
  EXPECT_EQ(harroengine::CombineAlphaMap(colour, &factory_, colour), nullptr);
  EXPECT_EQ(harroengine::CombineNormalPair(colour, &factory_, colour), nullptr);
  EXPECT_EQ(harroengine::MakeNormalSurface(colour, &factory_), nullptr);
  // With good inputs each of the three calls asks the factory once and returns null when it is
  // refused.
  EXPECT_EQ(factory_.requests, 3);
  EXPECT_TRUE(TakeMessages().empty());
  for (ISurface* s : {colour, alphaOnly, small}) s->Release();
}

TEST_F(TextureCombineTest, NormalMapsTakeTheirAlphaFromTheInvertedRule) {
  // At (2, 1) blue is 121 and alpha is 32. Taking 255 minus blue gives 134, while 255 minus alpha
  // would give 223, so the two cannot be confused.
  auto normal = [](int x, int y, int c) { return c == 3 ? 30 + x : 100 + x * 10 + y + c; };
  // Without alpha the alpha is 0; with alpha it is 255 minus blue, not minus alpha.
  for (bool hasAlpha : {false, true}) {
    SCOPED_TRACE(hasAlpha ? "with alpha" : "without alpha");
    ISurface* source = Heap(5, 3, true, hasAlpha, normal);
    ISurface* made = harroengine::MakeNormalSurface(source, &factory_);
    ASSERT_NE(made, nullptr);
    // The result claims no alpha although its fourth byte is filled: that byte is height and not
    // transparency.
    EXPECT_FALSE(made->HasAlpha());
    ExpectPixels(made, 5, 3, [&](int x, int y, int c) {
      if (c < 3) return normal(x, y, c);
      // For a source without alpha this differs from the bare inverted rule, which would give 255
      // minus blue. Here the fourth byte is 0.
      return hasAlpha ? 255 - normal(x, y, 0) : 0;
    });
    source->Release();
    made->Release();
  }
  // A height pixel of blue 200 is alpha 55, from a 32-bit or an 8-bit height image.
  ISurface* normalMap = Heap(5, 3, true, true, normal);
  // The other channels hold 9, so reading one of them instead of blue would give 246 and not 55.
  ISurface* height32 = Heap(5, 3, true, false, [](int, int, int c) { return c == 0 ? 200 : 9; });
  auto* height8 = new TestSurface(5, 3, 8, true, false);
  for (int y = 0; y < 3; ++y) std::fill_n(height8->GetPixelAddress(0, y), 5, uint8_t{200});
  // The casts give both elements the same type, which the braced list needs.
  for (ISurface* height : {height32, static_cast<ISurface*>(height8)}) {
    ISurface* made = harroengine::CombineNormalPair(height, &factory_, normalMap);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->HasAlpha());
    // The normal map has an alpha of its own, 30 + x, and the height picture replaces it.
    ExpectPixels(made, 5, 3, [&](int x, int y, int c) { return c < 3 ? normal(x, y, c) : 55; });
    made->Release();
  }
  for (ISurface* s : {normalMap, height32, static_cast<ISurface*>(height8)}) s->Release();
  EXPECT_TRUE(TakeMessages().empty());
}

// ---- box reduction

tools::BgraImage RandomImage(std::mt19937& random, int32_t w, int32_t h) {
  tools::BgraImage image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  // The standard fixes the sequence of mt19937, so a seed gives the same picture everywhere and a
  // failure can be repeated. Each byte is the low 8 bits of one number.
  for (uint8_t& b : image.bytes) b = static_cast<uint8_t>(random());
  return image;
}

// Makes a 32-bit surface with alpha from the picture. The caller releases it.
ISurface* SurfaceOf(tools::BgraImage& image) {
  surfacefactory::CSurfaceFactory heap(true);
  ISurface* s = heap.CreateWithAlpha(image.width, image.height, 32);
  testsupport::Paint(s, [&](int x, int y, int c) { return image.Pixel(x, y)[c]; });
  return s;
}

// Compares the fourth byte too, although the reduced surfaces claim no alpha.
void ExpectImage(ISurface* s, tools::BgraImage& expected) {
  ASSERT_EQ(s->GetWidth(), expected.width);
  ASSERT_EQ(s->GetHeight(), expected.height);
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(s->GetPixelAddress(x, y)[c], expected.Pixel(x, y)[c])
            << x << "," << y << " byte " << c;
      }
    }
  }
}

TEST(BoxReductionTest, ReducedCopiesEqualTheAreaWeightedModel) {
  std::mt19937 random(51);
  // The fixed sizes cover sides of 1, which cannot shrink further, and odd sides, where a
  // destination pixel covers parts of source pixels. 255 x 129 by one shift becomes 127 x 64, so a
  // column is 255 / 127 source columns wide.
  std::vector<std::pair<int32_t, int32_t>> sizes = {{1, 1},    {1, 9},   {9, 1},    {2, 1},
                                                    {3, 3},    {5, 7},   {17, 3},   {64, 64},
                                                    {256, 64}, {1, 300}, {255, 129}};
  for (int i = 0; i < 24; ++i) {
    sizes.emplace_back(1 + static_cast<int32_t>(random() % 97),
                       1 + static_cast<int32_t>(random() % 97));
  }
  CountingFactory factory;
  for (auto [w, h] : sizes) {
    tools::BgraImage image = RandomImage(random, w, h);
    ISurface* full = SurfaceOf(image);
    for (int shift = 1; shift <= 4; ++shift) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " >> " << shift);
      ISurface* reduced = harroengine::MakeReducedSurface(full, shift, &factory);
      ASSERT_NE(reduced, nullptr);
      // The source has alpha and the copy does not claim it, yet its fourth byte is averaged like
      // the others.
      EXPECT_FALSE(reduced->HasAlpha());
      // The model gets its size from ReducedSide, the function under test, so the sizes themselves
      // are proved in the ReducedSides test.
      tools::BgraImage expected = tools::ReferenceBoxReduce(
          image, harroengine::ReducedSide(w, shift), harroengine::ReducedSide(h, shift));
      ExpectImage(reduced, expected);
      reduced->Release();
    }
    full->Release();
  }
}

// BoxReduce takes its scale from the two surfaces and is not bound to powers of two.
TEST(BoxReductionTest, AnyDestinationSizeEqualsTheModel) {
  std::mt19937 random(7);
  surfacefactory::CSurfaceFactory heap(true);
  for (int i = 0; i < 40; ++i) {
    const int32_t w = 1 + static_cast<int32_t>(random() % 50),
                  h = 1 + static_cast<int32_t>(random() % 50);
    // The destination can reach 60 while the source stops at 50, so enlarging is covered as well,
    // and so is shrinking one side while the other grows.
    const int32_t dw = 1 + static_cast<int32_t>(random() % 60),
                  dh = 1 + static_cast<int32_t>(random() % 60);
    SCOPED_TRACE(testing::Message() << w << "x" << h << " to " << dw << "x" << dh);
    tools::BgraImage image = RandomImage(random, w, h);
    ISurface* source = SurfaceOf(image);
    ISurface* destination = heap.CreatePixelOnly(dw, dh, 32);
    ASSERT_TRUE(harroengine::BoxReduce(destination, source));
    tools::BgraImage expected = tools::ReferenceBoxReduce(image, dw, dh);
    ExpectImage(destination, expected);
    source->Release();
    destination->Release();
  }
}

TEST(BoxReductionTest, SmallCasesByHand) {
  // 3 x 3 to 1 x 1 averages all nine, truncated; 2 x 1 of blue 0 and 255 gives 127.
  tools::BgraImage nine{3, 3, {}};
  // Blue runs from 10 to 90 and sums to 450, a mean of 50. Green is 255 throughout. Red is 1 eight
  // times and 0 once, and 8 / 9 truncates to 0. Alpha is 28 times 0 to 8, which sums to 1008, a
  // mean of 112.
  for (int i = 0; i < 9; ++i) {
    nine.bytes.insert(nine.bytes.end(),
                      {static_cast<uint8_t>(10 * (i + 1)), 255, static_cast<uint8_t>(i < 8 ? 1 : 0),
                       static_cast<uint8_t>(28 * i)});
  }
  // Blue averages to 127.5 and green to 4.5. Truncation gives 127 and 4, where rounding would give
  // 128 and 5.
  tools::BgraImage pair{2, 1, {0, 4, 0, 0, 255, 5, 0, 0}};
  struct Case {
    tools::BgraImage* image;
    uint8_t expected[4];
  };
  const Case cases[] = {{&nine, {50, 255, 0, 112}}, {&pair, {127, 4, 0, 0}}};
  surfacefactory::CSurfaceFactory heap(true);
  for (const Case& c : cases) {
    ISurface* source = SurfaceOf(*c.image);
    ISurface* destination = heap.CreatePixelOnly(1, 1, 32);
    ASSERT_TRUE(harroengine::BoxReduce(destination, source));
    // The surface is one pixel wide, so the address of column 1 is the end of its four bytes.
    EXPECT_EQ(std::vector<uint8_t>(destination->GetPixelAddress(0, 0),
                                   destination->GetPixelAddress(1, 0)),
              std::vector<uint8_t>(c.expected, c.expected + 4));
    source->Release();
    destination->Release();
  }
}

// The side is shifted right and kept at 1 or more: 5 by 2 gives 1, and 256 by 31 would give 0 and
// is raised to 1. A shift of 0 or less returns the side unchanged and does not enlarge it.
TEST(BoxReductionTest, ReducedSides) {
  struct Case {
    int32_t side;
    int64_t shift;
    int32_t expected;
  };
  // Shifting by the width of the type or more is undefined in C++, so the function has to handle a
  // shift this large before it uses it.
  constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();
  const Case cases[] = {
      {256, 1, 128},
      {64, 2, 16},
      {1, 1, 1},
      {3, 1, 1},
      {5, 2, 1},
      {256, 0, 256},
      {256, -1, 256},
      {256, 31, 1},
      {256, kHuge, 1},
      {std::numeric_limits<int32_t>::max(), 30, 1},
      {255, std::numeric_limits<int64_t>::min(), 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(harroengine::ReducedSide(c.side, c.shift), c.expected) << c.side << " >> " << c.shift;
  }
}

TEST(BoxReductionTest, RefusesBeforeAllocating) {
  struct Case {
    const char* name;
    ISurface* full;
    int64_t shift;
  };
  // The table holds plain pointers, and the loop releases each surface after its case. A shift of
  // 0 is refused because the copy would be as large as the original.
  const Case cases[] = {
      {"width 0", TestSurface::Claiming(0, 16), 1},
      {"height 0", TestSurface::Claiming(16, 0), 1},
      {"negative width", TestSurface::Claiming(-4, 16), 1},
      {"too wide", TestSurface::Claiming(harroengine::kMaxBoxReduceSide + 1, 1), 1},
      {"too high", TestSurface::Claiming(1, std::numeric_limits<int32_t>::max()), 3},
      {"24 bits with pixels", new TestSurface(4, 4, 24, true, false), 1},
      {"no shift", new TestSurface(4, 4, 32, true, false), 0},
  };
  CountingFactory factory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(harroengine::MakeReducedSurface(c.full, c.shift, &factory), nullptr);
    // One factory serves all the cases, so a count of 0 here also covers the cases before.
    EXPECT_EQ(factory.requests, 0);
    c.full->Release();
  }
  // BoxReduce itself refuses what it cannot average, writing nothing.
  surfacefactory::CSurfaceFactory heap(true);
  ISurface* source = heap.CreateWithAlpha(4, 4, 32);
  ISurface* alphaOnly = heap.CreateAlphaOnly(2, 2);
  auto* wide = new TestSurface(2, 2, 24, true, false);
  ISurface* empty = TestSurface::Claiming(0, 2);
  // Refused in turn: a destination without pixels, a 24-bit destination, an empty destination, an
  // empty source and a null destination.
  EXPECT_FALSE(harroengine::BoxReduce(alphaOnly, source));
  EXPECT_FALSE(harroengine::BoxReduce(wide, source));
  EXPECT_FALSE(harroengine::BoxReduce(empty, source));
  EXPECT_FALSE(harroengine::BoxReduce(source, empty));
  EXPECT_FALSE(harroengine::BoxReduce(nullptr, source));
  for (ISurface* s : {source, alphaOnly, static_cast<ISurface*>(wide), empty}) s->Release();
}

// An alpha-only surface is not refused. The copy is made with pixels and gets nothing averaged
// into it, so it stays at zeros.
TEST(BoxReductionTest, SourceWithoutPixelsLeavesTheReducedCopyAsMade) {
  surfacefactory::CSurfaceFactory heap(true);
  ISurface* full = heap.CreateAlphaOnly(9, 8);
  // Painted with 200, so that averaging by mistake would show in the copy.
  testsupport::Paint(full, [](int, int, int) { return 200; });
  CountingFactory factory;
  ISurface* reduced = harroengine::MakeReducedSurface(full, 1, &factory);
  ASSERT_NE(reduced, nullptr);
  // The width is 9 >> 1 = 4, with the odd column cut off, and the height is 8 >> 1 = 4.
  EXPECT_EQ(reduced->GetWidth(), 4);
  EXPECT_EQ(reduced->GetHeight(), 4);
  EXPECT_TRUE(reduced->HasPixel());
  for (int y = 0; y < 4; ++y) {
    // Four pixels of four bytes make the 16 zeros of a row.
    EXPECT_EQ(std::vector<uint8_t>(reduced->GetPixelAddress(0, y), reduced->GetPixelAddress(4, y)),
              std::vector<uint8_t>(16, 0));
  }
  factory.refuse = true;
  // A refusing factory gives null for this kind of source too.
  EXPECT_EQ(harroengine::MakeReducedSurface(full, 1, &factory), nullptr);
  reduced->Release();
  full->Release();
}

}  // namespace
