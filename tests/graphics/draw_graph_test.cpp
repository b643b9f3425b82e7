// The "DrawGraph" plug-in through its dispatcher, with a hand-built argument block
// and a fake sprite-number service. Each drawing case is checked against IGraph's
// own operation on a copy, with the clipped rectangle written out by hand.
#include "graphics/plugins/draw_graph.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "libs/builtin_libraries.h"
#include "tests/graphics/draw_graph_support.h"
#include "tests/graphics/surface_support.h"
#include "tests/vm/library_functions.h"

namespace draw_graph_test {
namespace {

using graphtest::Bytes;
using graphtest::Surface;

// Drives the plug-in's dispatcher directly, without a VM: arguments go into a block as 32-bit
// words and a function number selects the operation. Each test starts with a fresh graph, plug-in
// and manager, and no sprite service is known until the test registers it. The drawing tests start
// from random pixels and compare bytes with a separately drawn copy, so a stray pixel fails a case
// just as a missing one does. The later tests cover binding: when the plug-in becomes ready, when
// it lets go of the graph and how it picks up a new one.
enum Sprite : int32_t { kDst = 1, kSrc = 2, kNoAlpha = 3, kLine = 4, kMissing = 9 };
// The values are the dispatcher's function numbers, so the order is fixed: BlendAMap is 0,
// FillWithAlpha is 6, and 7 is a number it must reject.
enum Function : uint32_t {
  kBlendAMap,
  kFill,
  kFillAlphaColor,
  kFillAMap,
  kCopyReduce,
  kDrawLine,
  kFillWithAlpha
};

class DrawGraphTest : public ::testing::Test, protected graphtest::DrawGraphRig {
 protected:
  // Starting anew for each test matters to those that expect an unbound plug-in: a service
  // registered by an earlier test would make their Fill draw.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start()); }
  void TearDown() override { Stop(); }

  // Returns whether the dispatcher knows the number, not whether it drew: a Fill with no service
  // registered still gives true. The result is preset to 77, so a write of another value is
  // noticed.
  static bool Call(uint32_t number, std::initializer_list<int32_t> ints) {
    trov3vm::HLLArgumentBlock block;
    int at = 0;
    // Negative values travel as their two's complement bits: -5 becomes 0xFFFFFFFB.
    for (int32_t v : ints) block.words[at++] = static_cast<uint32_t>(v);
    uintptr_t result = 77;
    const bool known = drawgraph::DispatchDrawGraph(number, &block, &result);
    EXPECT_EQ(result, 77u);  // the functions give no result
    return known;
  }
};

TEST_F(DrawGraphTest, FunctionTable) {
  ASSERT_TRUE(libs::RegisterBuiltinLibrary("DrawGraph", drawgraph::DrawGraphFunctionNames(),
                                           &drawgraph::DispatchDrawGraph));
  EXPECT_NE(vmtest::ExpectLibraryFunctions(
                "DrawGraph", {"BlendAMap", "Fill", "FillAlphaColor", "FillAMap", "CopyReduce",
                              "DrawLine", "FillWithAlpha"}),
            nullptr);
}

TEST_F(DrawGraphTest, RectanglesAreClippedAndColoursClamped) {
  RegisterSprites();
  struct Case {
    const char* what;
    uint32_t function;
    std::vector<int32_t> args;
    // IGraph's operation on the copies (dst, src, the surface without alpha).
    std::function<void(IGraph*, ISurface*, ISurface*, ISurface*)> expected;
  };
  // In several null entries the rectangle ends at or before 0 and nothing is left: y -4 with
  // height 4 ends at 0, INT_MIN + INT_MAX is -1, and source x -400 with width 200 ends at -200.
  const Case cases[] = {
      {"fill from x -5",
       kFill,
       {kDst, -5, 2, 10, 3, 1, 2, 3},
       [](IGraph* g, ISurface* d, ISurface*, ISurface*) { g->FillRGB(d, 0, 2, 5, 3, 1, 2, 3); }},
      {"fill clamps",
       kFill,
       {kDst, 95, 98, 10, 10, 300, -20, 7},
       [](IGraph* g, ISurface* d, ISurface*, ISurface*) {
         // The surface is 100 by 100, so 100 - 95 = 5 columns and 100 - 98 = 2 rows remain.
         g->FillRGB(d, 95, 98, 5, 2, 255, 0, 7);
       }},
      {"fill outside", kFill, {kDst, 100, 0, 10, 10, 1, 2, 3}, nullptr},
      {"fill of no height", kFill, {kDst, 0, -4, 10, 4, 1, 2, 3}, nullptr},
      {"fill of a huge rectangle",
       kFill,
       {kDst, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1, 2, 3},
       nullptr},
      {"fill beyond int range",
       kFill,
       {kDst, 50, 60, INT_MAX, INT_MAX, 1, 2, 3},
       [](IGraph* g, ISurface* d, ISurface*, ISurface*) {
         // 50 + INT_MAX does not fit in 32 bits; a wrapped right edge would turn negative and the
         // fill would vanish instead of being cut to 50 by 40.
         g->FillRGB(d, 50, 60, 50, 40, 1, 2, 3);
       }},
      {"fill of a missing sprite", kFill, {kMissing, 0, 0, 10, 10, 1, 2, 3}, nullptr},
      {"fill at a rate",
       kFillAlphaColor,
       {kDst, 90, -1, 20, 5, 9, 8, 7, 400},
       [](IGraph* g, ISurface* d, ISurface*, ISurface*) {
         // x 90 leaves 10 of 20 columns, and y -1 loses one of 5 rows.
         g->BlendColorRate(d, 90, 0, 10, 4, 9, 8, 7, 255);
       }},
      {"alpha fill",
       kFillAMap,
       {kDst, 3, 4, 5, 6, -9},
       [](IGraph* g, ISurface* d, ISurface*, ISurface*) { g->FillAlpha(d, 3, 4, 5, 6, 0); }},
      {"alpha fill without alpha", kFillAMap, {kNoAlpha, 0, 0, 5, 5, 128}, nullptr},
      {"fill with alpha without alpha",
       kFillWithAlpha,
       {kNoAlpha, -1, -1, 5, 5, 1, 2, 3, 999},
       [](IGraph* g, ISurface*, ISurface*, ISurface* n) {
         g->FillRGBA(n, 0, 0, 4, 4, 1, 2, 3, 255);
       }},
      {"blend from source x -3",
       kBlendAMap,
       {kDst, 10, 0, kSrc, -3, 0, 20, 5},
       [](IGraph* g, ISurface* d, ISurface* s, ISurface*) {
         // The 3 columns missing on the left of the source are skipped in the destination as well:
         // 10 becomes 13 and 20 becomes 17.
         g->BlendRGBBySrcAlpha(d, 13, 0, s, 0, 0, 17, 5);
       }},
      {"blend to destination -4, cut by both widths",
       kBlendAMap,
       {kDst, -4, 97, kSrc, 190, 0, 30, 30},
       [](IGraph* g, ISurface* d, ISurface* s, ISurface*) {
         // Destination x -4 moves the source from 190 to 194, where only 200 - 194 = 6 of the
         // remaining 26 columns exist. Rows 97 to 99 give height 3.
         g->BlendRGBBySrcAlpha(d, 0, 97, s, 194, 0, 6, 3);
       }},
      {"blend from a source without alpha",
       kBlendAMap,
       {kDst, 0, 0, kNoAlpha, 0, 0, 5, 5},
       nullptr},
      {"reduce with destination x -10",
       kCopyReduce,
       {kDst, -10, 0, 100, 100, kSrc, 0, 0, 200, 200},
       [](IGraph* g, ISurface* d, ISurface* s, ISurface*) {
         // Two source pixels make one destination pixel, so 10 columns cut on the left skip 20 in
         // the source.
         g->CopyReduce(d, 0, 0, 90, 100, s, 20, 0, 180, 200);
       }},
      // The source cut shortens the destination by the same share: the scale stays.
      {"reduce with source x -20",
       kCopyReduce,
       {kDst, 0, 0, 100, 100, kSrc, -20, 0, 200, 200},
       [](IGraph* g, ISurface* d, ISurface* s, ISurface*) {
         // The 20 missing source columns are a tenth of 200, so the destination also loses a
         // tenth: it starts at 10 and is 90 wide.
         g->CopyReduce(d, 10, 0, 90, 100, s, 0, 0, 180, 200);
       }},
      {"reduce cut by the source size, 64-bit",
       kCopyReduce,
       {kDst, 0, 0, 1000000000, 1000000000, kSrc, 0, 0, 2000000000, 2000000000},
       [](IGraph* g, ISurface* d, ISurface* s, ISurface*) {
         // The source is cut to 200, and 200 * 1000000000 / 2000000000 = 100. The product,
         // 200000000000, is too large for 32 bits.
         g->CopyReduce(d, 0, 0, 100, 100, s, 0, 0, 200, 200);
       }},
      {"reduce cut by the destination size",
       kCopyReduce,
       {kDst, 60, 80, 100, 100, kSrc, 0, 0, 200, 200},
       [](IGraph* g, ISurface* d, ISurface* s, ISurface*) {
         // Only 40 by 20 fits at (60, 80), and at scale 2 that takes 80 by 40 of the source.
         g->CopyReduce(d, 60, 80, 40, 20, s, 0, 0, 80, 40);
       }},
      {"reduce of no width", kCopyReduce, {kDst, 0, 0, 0, 100, kSrc, 0, 0, 200, 200}, nullptr},
      {"reduce from far left",
       kCopyReduce,
       {kDst, 0, 0, 100, 100, kSrc, -400, 0, 200, 200},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Surface dst = Random(100, 100, true, 1);
    Surface src = Random(200, 200, true, 2);
    Surface noAlpha = Random(20, 20, false, 3);
    sprites_.surfaces = {{kDst, dst.get()}, {kSrc, src.get()}, {kNoAlpha, noAlpha.get()}};
    Surface dstWanted = Copy(dst.get());
    Surface noAlphaWanted = Copy(noAlpha.get());
    std::vector<int32_t> args = c.args;
    // Built here because Call() takes an initializer_list, which cannot be made from a vector at
    // run time.
    trov3vm::HLLArgumentBlock block;
    for (size_t i = 0; i < args.size(); ++i) block.words[i] = static_cast<uint32_t>(args[i]);
    uintptr_t result = 77;
    ASSERT_TRUE(drawgraph::DispatchDrawGraph(c.function, &block, &result));
    // The source surface is passed as it is, not as a copy; only dst and noAlpha are compared
    // afterwards.
    if (c.expected) c.expected(graph::GetGraph(), dstWanted.get(), src.get(), noAlphaWanted.get());
    EXPECT_EQ(Bytes(dst.get()), Bytes(dstWanted.get()));
    EXPECT_EQ(Bytes(noAlpha.get()), Bytes(noAlphaWanted.get()));
    EXPECT_EQ(result, 77u);
  }
}

TEST_F(DrawGraphTest, Lines) {
  RegisterSprites();
  using Pixels = std::vector<std::pair<int, int>>;
  struct Case {
    std::vector<int32_t> ends;  // x1, y1, x2, y2
    Pixels pixels;              // (x, y) in any order
  };
  // The surface is 8 by 8, so columns and rows 0 to 7 are visible. The steep line {1, 3, 0, 0}
  // steps by row from its upper end: x gains 256 / 3 = 85 per row and is 255 at row 3, still below
  // 256, so it stays in column 0.
  const Case cases[] = {
      {{-10, 5, 10, 5}, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
      // The row step is 256 / 3 = 85: row 1 is never reached.
      {{0, 0, 3, 1}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {{1, 3, 0, 0}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {{3, 20, 3, -5}, {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}}},
      {{7, 0, 0, 7}, {{7, 0}, {6, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}, {1, 6}, {0, 7}}},
      {{-5, -5, -1, 10}, {}},
      {{2, 8, 5, 30}, {}},
      // Moved to x 0 and 7 along the line: both ends land on row 3 (products in 64 bits).
      {{INT_MIN, 0, INT_MAX, 7}, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}}},
      // Moved in x to (0, 11) and (7, 4), then in y to (4, 7).
      {{-1, 12, 10, 1}, {{7, 4}, {6, 5}, {5, 6}, {4, 7}}},
      // Passes the corner: the moved ends stay outside.
      {{-2, 1, 1, -2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ends));
    Surface line = Random(8, 8, true, 4);
    sprites_.surfaces = {{kLine, line.get()}};
    Surface wanted = Copy(line.get());
    // Starts from a copy of the untouched surface, so pixels outside the list must keep their
    // random values.
    for (auto [x, y] : c.pixels) {
      uint8_t* p = wanted->GetPixelAddress(x, y);
      p[0] = 30;  // blue
      p[1] = 255;
      p[2] = 0;
    }
    // The colour follows the ends as red, green, blue: -4 is clamped to 0 and 300 to 255.
    ASSERT_TRUE(Call(kDrawLine, {kLine, c.ends[0], c.ends[1], c.ends[2], c.ends[3], -4, 300, 30}));
    EXPECT_EQ(Bytes(line.get()), Bytes(wanted.get()));
  }
}

TEST_F(DrawGraphTest, NothingIsDrawnUntilTheSpriteEngineHasRegistered) {
  Surface dst = Random(10, 10, true, 5);
  sprites_.surfaces = {{kDst, dst.get()}};
  const std::vector<uint8_t> before = Bytes(dst.get());
  drawgraph::CApp* app = drawgraph::GetDrawGraph();
  // The call succeeds although nothing can be drawn yet; the bytes are compared after both early
  // calls.
  ASSERT_TRUE(Call(kFill, {kDst, 0, 0, 10, 10, 1, 2, 3}));
  manager_->RegisterInterface(&drawplugin::kChangeNumToISurface2Guid,
                              static_cast<IChangeNumToISurface2*>(&sprites_));
  ASSERT_TRUE(Call(kFill, {kDst, 0, 0, 10, 10, 1, 2, 3}));  // one of the two is not enough
  EXPECT_EQ(Bytes(dst.get()), before);
  EXPECT_FALSE(app->IsReady());

  RegisterSprites();
  ASSERT_TRUE(Call(kFill, {kDst, 0, 0, 1, 1, 1, 2, 3}));
  EXPECT_TRUE(app->IsReady());
  EXPECT_EQ(dst->GetPixelAddress(0, 0)[2], 1);  // red
  // 7 is one past kFillWithAlpha, the highest number.
  EXPECT_FALSE(Call(7, {}));
  // A known number with a null block and a null result must still be accepted, even though the
  // plug-in is ready to draw by now.
  EXPECT_TRUE(drawgraph::DispatchDrawGraph(kFill, nullptr, nullptr));
}

TEST_F(DrawGraphTest, AReleasedOrReplacedGraphIsNeverUsed) {
  RegisterSprites();
  Surface dst = Random(4, 4, true, 6);
  sprites_.surfaces = {{kDst, dst.get()}};
  drawgraph::CApp* app = drawgraph::GetDrawGraph();
  // A failed ASSERT leaves only this lambda, not the test, so the pixel checks after each call
  // still run.
  auto fillRed = [&](int32_t red) { ASSERT_TRUE(Call(kFill, {kDst, 0, 0, 1, 1, red, 0, 0})); };
  fillRed(1);
  ASSERT_TRUE(app->IsReady());
  EXPECT_EQ(app->AddRef(), 2);
  EXPECT_EQ(app->Release(), 1);
  EXPECT_EQ(app->Release(), 0);  // forgets IGraph: the next call binds it again
  EXPECT_EQ(app->Release(), 0);
  // The count has reached 0, yet the plug-in still works, and the sprite service need not be
  // registered again.
  fillRed(2);
  EXPECT_EQ(dst->GetPixelAddress(0, 0)[2], 2);

  // The plug-in was bound to this graph by the last fill, so a pointer kept without checking would
  // now dangle. Red stays 2.
  graph::DestroyGraph();  // gone: nothing drawn
  fillRed(3);
  EXPECT_EQ(dst->GetPixelAddress(0, 0)[2], 2);
  EXPECT_FALSE(app->IsReady());
  // The plug-in must find the new graph by itself on the next call. Stop() later destroys this
  // one.
  ASSERT_TRUE(graph::CreateGraph());  // a new one is bound and initialised
  fillRed(4);
  EXPECT_EQ(dst->GetPixelAddress(0, 0)[2], 4);
}

TEST_F(DrawGraphTest, OtherGuidsAreIgnoredAndExtraSlotsDoNothing) {
  drawgraph::CApp* app = drawgraph::GetDrawGraph();
  constexpr common::GUID kOther = common::MakeGuid("{00000009-0000-0000-0000-000000000000}");
  // The service is offered under a GUID the plug-in does not use, then under a null one; neither
  // may count as a registration.
  app->SetInterface(&kOther, &sprites_);
  app->SetInterface(nullptr, &sprites_);
  app->Reserved3();
  app->Reserved4(1, 2, 3, 4, 5, 6, 7, 8, 9);
  Surface dst = Random(4, 4, true, 7);
  sprites_.surfaces = {{kDst, dst.get()}};
  const std::vector<uint8_t> before = Bytes(dst.get());
  // RegisterSprites() is not called here, so this Fill would draw only if one of the calls above
  // had bound the service.
  ASSERT_TRUE(Call(kFill, {kDst, 0, 0, 4, 4, 1, 2, 3}));
  EXPECT_EQ(Bytes(dst.get()), before);
  EXPECT_FALSE(app->IsReady());
}

}  // namespace
}  // namespace draw_graph_test
