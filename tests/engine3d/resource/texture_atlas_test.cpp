/*
 * Checks how an atlas packs surfaces into square blocks of its pages, shrinks the pages and draws
 * them. A page is split into quarters until a block just fits, and the tests follow a surface from
 * Add through FindPage to its block, its UV rectangle and at last the pixels of the page surface.
 * Compact changes page sizes and numbers, so blocks and UVs are looked up again after it. Pages
 * hold references to their surfaces, and the fixture checks that these are given back.
 */
#include "engine3d/resource/texture_atlas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "tests/engine3d/resource/texture_test_surfaces.h"

namespace {

using harroengine::AtlasBlock;
using harroengine::CTextureAtlas;

class TextureAtlasTest : public ::testing::Test {
 protected:
  // Runs after the test body, when the local atlas is already gone, so the fixture's reference
  // must be the last and Release must return 0. The factory is a member and still alive at this
  // point.
  ~TextureAtlasTest() override {
    for (ISurface* s : made_) EXPECT_EQ(s->Release(), 0) << "a page kept a reference";
  }
  // A surface that outlives the atlas: the fixture holds the last reference.
  ISurface* Surface(int32_t w, int32_t h, bool hasAlpha = false) {
    ISurface* s = hasAlpha ? heap_.CreateWithAlpha(w, h, 32) : heap_.CreatePixelOnly(w, h, 32);
    made_.push_back(s);
    return s;
  }
  // The check for a negative page is needed because -1 would turn into a huge index. A surface on
  // no page gives a default block, so a comparison fails instead of the test crashing.
  AtlasBlock BlockOf(const CTextureAtlas& atlas, ISurface* s) {
    const int32_t page = atlas.FindPage(s);
    if (page < 0) return {};
    return atlas.Page(static_cast<size_t>(page)).Find(s)->block;
  }

  surfacefactory::CSurfaceFactory heap_{true};
  std::vector<ISurface*> made_;
};

// The first surface splits the 1024 page into 512 quarters and the first of those into 256
// quarters. The second surface then takes the free 256 block, although wider blocks stand before
// it in the list, which keeps the 512 blocks whole for the big one.
TEST_F(TextureAtlasTest, SplitsIntoQuartersAndTakesTheNarrowestFittingBlock) {
  CTextureAtlas atlas(1024, 1024);
  ISurface* first = Surface(256, 256);
  ISurface* second = Surface(256, 256);
  ISurface* big = Surface(512, 512);
  ASSERT_TRUE(atlas.Add(first));
  EXPECT_EQ(BlockOf(atlas, first), (AtlasBlock{0, 0, 256, 256}));
  const std::vector<AtlasBlock> free = {{512, 0, 512, 512},   {0, 512, 512, 512},
                                        {512, 512, 512, 512}, {256, 0, 256, 256},
                                        {0, 256, 256, 256},   {256, 256, 256, 256}};
  EXPECT_EQ(atlas.Page(0).FreeBlocks(), free);
  ASSERT_TRUE(atlas.Add(second));
  EXPECT_EQ(BlockOf(atlas, second), (AtlasBlock{256, 0, 256, 256}));
  ASSERT_TRUE(atlas.Add(big));
  EXPECT_EQ(BlockOf(atlas, big), (AtlasBlock{512, 0, 512, 512}));
  EXPECT_EQ(atlas.PageCount(), 1u);
  float us = 0, uo = 0, vs = 0, vo = 0;
  ASSERT_TRUE(atlas.GetUVRect(second, us, uo, vs, vo));
  // Scale comes before offset on each axis: 256 / 1024 = 0.25 for both scales, and the block at x
  // 256, y 0 gives the offsets 0.25 and 0.
  EXPECT_EQ((std::vector<float>{us, uo, vs, vo}), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.0f}));
}

TEST_F(TextureAtlasTest, AnyOtherSizeTakesTheNextPowerOfTwoFraction) {
  struct Case {
    int32_t w, h;
    AtlasBlock block;
  };
  // The longer side decides, and the block stays square: 129 x 1 needs 256 because 128 is too
  // narrow, and 300 x 17 needs 512. Each case has its own atlas, so every block starts at 0, 0.
  const Case cases[] = {
      {100, 100, {0, 0, 128, 128}}, {129, 1, {0, 0, 256, 256}},  {1, 1, {0, 0, 1, 1}},
      {512, 3, {0, 0, 512, 512}},   {300, 17, {0, 0, 512, 512}},
  };
  for (const Case& c : cases) {
    CTextureAtlas atlas(1024, 1024);
    ISurface* s = Surface(c.w, c.h);
    ASSERT_TRUE(atlas.Add(s)) << c.w << "x" << c.h;
    EXPECT_EQ(BlockOf(atlas, s), c.block) << c.w << "x" << c.h;
  }
}

TEST_F(TextureAtlasTest, RefusalsAndNewPages) {
  CTextureAtlas atlas(1024, 1024);
  ISurface* plain = Surface(64, 64);
  ISurface* withAlpha = Surface(64, 64, true);
  // Over half the page in one side: no page takes it, none is left behind.
  EXPECT_FALSE(atlas.Add(Surface(600, 100)));
  // 513 is one more than half of 1024; a side of exactly 512 is still accepted.
  EXPECT_FALSE(atlas.Add(Surface(100, 513)));
  EXPECT_EQ(atlas.PageCount(), 0u);
  ASSERT_TRUE(atlas.Add(plain));
  // Other flags than the page's open a new page.
  ASSERT_TRUE(atlas.Add(withAlpha));
  EXPECT_EQ(atlas.FindPage(plain), 0);
  EXPECT_EQ(atlas.FindPage(withAlpha), 1);
  EXPECT_TRUE(atlas.Page(1).HasAlpha());
  // A page refuses a surface it holds; Add does not look elsewhere first.
  ASSERT_TRUE(atlas.Add(plain));
  // The first page already holds the surface and the second has other flags, so the repeated Add
  // opens a third page.
  EXPECT_EQ(atlas.PageCount(), 3u);
  EXPECT_FALSE(atlas.Contains(Surface(8, 8)));
  // The last surface made is the 8 x 8 one from the line above, which was never added.
  EXPECT_EQ(atlas.FindPage(made_.back()), -1);
}

TEST_F(TextureAtlasTest, EmptyOrOversizedPagesAndSurfacesAreRefusedBeforeAPageIsMade) {
  struct Case {
    const char* name;
    int32_t pageWidth, pageHeight;
    ISurface* surface;
  };
  // These two are not made by the fixture's Surface(), so the test releases them itself once all
  // cases have run.
  ISurface* empty = testsupport::TestSurface::Claiming(0, 0);
  ISurface* flat = testsupport::TestSurface::Claiming(4, 0);
  // The 1 x 1 surfaces would fit a usable page, so only the page size can cause the refusal. 32768
  // x 16384 pixels of four bytes are 2^31 bytes, one more than int32_t can hold.
  const Case cases[] = {
      {"surface 0 x 0", 1024, 1024, empty},
      {"surface 4 x 0", 1024, 1024, flat},
      {"null surface", 1024, 1024, nullptr},
      {"page 0 x 0", 0, 0, Surface(1, 1)},
      {"negative page", -1024, 1024, Surface(1, 1)},
      {"page bytes past int32", 32768, 16384, Surface(1, 1)},
      {"page of huge sides", 1 << 30, 1 << 30, Surface(1, 1)},
  };
  for (const Case& c : cases) {
    CTextureAtlas atlas(c.pageWidth, c.pageHeight);
    EXPECT_FALSE(atlas.Add(c.surface)) << c.name;
    EXPECT_EQ(atlas.PageCount(), 0u) << c.name;
  }
  empty->Release();
  flat->Release();
}

// The surface with alpha lands on a page of its own and is dropped with it. The other page keeps
// two 256 blocks side by side and shrinks to 512 x 256.
TEST_F(TextureAtlasTest, CompactDropsSingleSurfacePagesAndShrinksTheRest) {
  CTextureAtlas atlas(1024, 1024);
  ISurface* a = Surface(256, 256);
  ISurface* b = Surface(256, 256);
  ISurface* alone = Surface(32, 32, true);
  ASSERT_TRUE(atlas.Add(a));
  ASSERT_TRUE(atlas.Add(b));
  ASSERT_TRUE(atlas.Add(alone));
  atlas.Compact();
  ASSERT_EQ(atlas.PageCount(), 1u);
  EXPECT_EQ(atlas.Page(0).Width(), 512);
  EXPECT_EQ(atlas.Page(0).Height(), 256);
  EXPECT_TRUE(atlas.Page(0).FreeBlocks().empty());
  float us = 0, uo = 0, vs = 0, vo = 0;
  // UVs are relative to the page size and have to be read after Compact: the same block at x 256
  // gave 0.25 on the 1024 page and now gives 256 / 512 = 0.5, with the full height of 1.
  ASSERT_TRUE(atlas.GetUVRect(b, us, uo, vs, vo));
  EXPECT_EQ((std::vector<float>{us, uo, vs, vo}), (std::vector<float>{0.5f, 0.5f, 1.0f, 0.0f}));
  EXPECT_EQ(atlas.FindPage(alone), -1);
  EXPECT_FALSE(atlas.GetUVRect(alone, us, uo, vs, vo));
  // The dropped page gave its reference back: only the fixture's is left.
  EXPECT_EQ(alone->AddRef(), 2);
  alone->Release();
}

TEST_F(TextureAtlasTest, PageSurfaceHoldsEachSurfaceInItsBlockAndZeroElsewhere) {
  graph::CGraph graph;
  ASSERT_TRUE(graph.Init());
  CTextureAtlas atlas(1024, 1024);
  ISurface* a = Surface(100, 100, true);
  ISurface* b = Surface(30, 60, true);
  // The first surface holds bytes from 1 to 200 and the second from 201 to 250, so each byte of
  // the page shows whose it is, and 0 can only mean unused space.
  testsupport::Paint(a, [](int x, int y, int c) { return 1 + (x + y + c) % 200; });
  testsupport::Paint(b, [](int x, int y, int c) { return 201 + (x * y + c) % 50; });
  ASSERT_TRUE(atlas.Add(a));
  ASSERT_TRUE(atlas.Add(b));
  atlas.Compact();
  ASSERT_EQ(atlas.PageCount(), 1u);
  const AtlasBlock blockB = BlockOf(atlas, b);
  EXPECT_EQ(blockB, (AtlasBlock{128, 0, 64, 64}));
  ISurface* page = atlas.Page(0).CreateSurface(&heap_, &graph);
  ASSERT_NE(page, nullptr);
  // The blocks reach 128 + 64 = 192 across, which is rounded up to the power of two 256; the
  // height of 128 is one already.
  ASSERT_EQ(page->GetWidth(), 256);
  ASSERT_EQ(page->GetHeight(), 128);
  EXPECT_TRUE(page->HasAlpha());
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 256; ++x) {
      for (int c = 0; c < 4; ++c) {
        int expected = 0;
        // Tests against the surface's size, not its block: from 100 to 127 the block of 128 is
        // unused and has to be zero.
        if (x < 100 && y < 100) expected = 1 + (x + y + c) % 200;
        if (x >= 128 && x < 158 && y < 60) expected = 201 + ((x - 128) * y + c) % 50;
        ASSERT_EQ(page->GetPixelAddress(x, y)[c], expected) << x << "," << y << " byte " << c;
      }
    }
  }
  page->Release();
}

// A page takes its flags from the surface placed on it. Add accepts one with neither pixels nor
// alpha, and only CreateSurface then returns null.
TEST_F(TextureAtlasTest, PageSurfaceKindFollowsThePageFlags) {
  graph::CGraph graph;
  ASSERT_TRUE(graph.Init());
  struct Case {
    const char* name;
    bool hasPixel, hasAlpha;
    bool made;
  };
  const Case cases[] = {
      {"pixels and alpha", true, true, true},
      {"pixels only", true, false, true},
      {"alpha only", false, true, true},
      {"neither", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* s = new testsupport::TestSurface(8, 8, 32, c.hasPixel, c.hasAlpha);
    CTextureAtlas atlas(64, 64);
    ASSERT_TRUE(atlas.Add(s));
    ISurface* page = atlas.Page(0).CreateSurface(&heap_, &graph);
    ASSERT_EQ(page != nullptr, c.made);
    if (page != nullptr) {
      EXPECT_EQ(page->HasPixel(), c.hasPixel);
      EXPECT_EQ(page->HasAlpha(), c.hasAlpha);
      page->Release();
    }
    // The atlas is still alive here and holds its own reference, so the surface goes only when the
    // atlas does.
    s->Release();
  }
  // A placed surface of another depth cannot be copied as four bytes a pixel.
  auto* wide = new testsupport::TestSurface(8, 8, 24, true, false);
  CTextureAtlas atlas(64, 64);
  ASSERT_TRUE(atlas.Add(wide));
  // Add does not look at the depth; the 24-bit surface is placed and refused only when the page is
  // drawn.
  EXPECT_EQ(atlas.Page(0).CreateSurface(&heap_, &graph), nullptr);
  wide->Release();
}

}  // namespace
