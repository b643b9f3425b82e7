// The "DrawGraph" library as a script calls it: each function through CALLHLL
// from an assembled program on the real VM, bound by the real binder, drawing
// into factory surfaces that the sprite-number service hands out. Each case's
// picture is IGraph's own operation on a copy, the clipped rectangle written
// out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "tests/graphics/draw_graph_support.h"
#include "tests/graphics/surface_support.h"
#include "tests/vm/instruction_fixture.h"

namespace draw_graph_library_test {
namespace {

using graphtest::Bytes;
using graphtest::Surface;

// Checks that arguments pushed by a script reach the drawing functions in the right order and are
// clipped and clamped there. SetUp starts the graph, the plug-in and its manager, then registers
// the dispatcher under the library name so that an assembled CALLHLL can be bound to it. Each run
// uses the declarations below, whose parameter counts must match the words a case pushes. The
// functions are void, so a test reads the outcome from the surfaces' bytes.
constexpr char kDrawGraphLibraryDeclarations[] = R"(
.library DrawGraph
.libfunc BlendAMap void (int, int, int, int, int, int, int, int)
.libfunc Fill void (int, int, int, int, int, int, int, int)
.libfunc FillAlphaColor void (int, int, int, int, int, int, int, int, int)
.libfunc FillAMap void (int, int, int, int, int, int)
.libfunc CopyReduce void (int, int, int, int, int, int, int, int, int, int)
.libfunc DrawLine void (int, int, int, int, int, int, int, int)
.libfunc FillWithAlpha void (int, int, int, int, int, int, int, int, int)
)";

// The scripts push these as sprite arguments, and sprites_.surfaces uses them as keys. The number
// 9 must stay unmapped for the last Fill case.
enum Sprite : int32_t { kDst = 3, kSrc = 5, kNoAlpha = 7 };

class DrawGraphLibraryTest : public vmtest::InstructionTest, protected graphtest::DrawGraphRig {
 protected:
  // The order counts: a failure in Start() ends SetUp before the dispatcher is registered, and
  // TearDown undoes the rig before the VM base.
  void SetUp() override {
    InstructionTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("DrawGraph", drawgraph::DrawGraphFunctionNames(),
                                             &drawgraph::DispatchDrawGraph));
  }
  void TearDown() override {
    Stop();
    InstructionTest::TearDown();
  }

  libs::CLibraryBinder binder_;
};

TEST_F(DrawGraphLibraryTest, EveryFunctionDrawsThroughCallHLL) {
  RegisterSprites();
  using Expected = std::function<void(IGraph*, ISurface * dst, ISurface * src, ISurface * noAlpha)>;
  struct Case {
    const char* function;
    std::vector<int32_t> args;
    Expected expected;  // null: nothing drawn
  };
  const Case cases[] = {
      {"BlendAMap",
       {kDst, 10, -2, kSrc, -3, 4, 20, 9},
       [](IGraph* g, ISurface* d, ISurface* s, ISurface*) {
         // Source x -3 moves both sides by 3 and leaves width 17; destination y -2 moves both by
         // 2, so source y 4 becomes 6 and height 9 becomes 7.
         g->BlendRGBBySrcAlpha(d, 13, 0, s, 0, 6, 17, 7);
       }},
      {"BlendAMap", {kDst, 0, 0, kNoAlpha, 0, 0, 5, 5}, nullptr},
      {"Fill",
       {kDst, -5, 2, 10, 3, 300, -20, 7},
       [](IGraph* g, ISurface* d, ISurface*, ISurface*) { g->FillRGB(d, 0, 2, 5, 3, 255, 0, 7); }},
      {"FillAlphaColor",
       {kDst, 30, 25, 20, 9, 9, 8, 7, 400},
       [](IGraph* g, ISurface* d, ISurface*, ISurface*) {
         // On the 40 by 30 surface 40 - 30 = 10 columns and 30 - 25 = 5 rows remain; the rate 400
         // is clamped to 255.
         g->BlendColorRate(d, 30, 25, 10, 5, 9, 8, 7, 255);
       }},
      {"FillAMap",
       {kDst, 3, 4, 5, 6, -9},
       [](IGraph* g, ISurface* d, ISurface*, ISurface*) { g->FillAlpha(d, 3, 4, 5, 6, 0); }},
      {"FillAMap", {kNoAlpha, 0, 0, 5, 5, 128}, nullptr},
      {"CopyReduce",
       {kDst, -10, 0, 40, 30, kSrc, 0, 0, 80, 60},
       [](IGraph* g, ISurface* d, ISurface* s, ISurface*) {
         // The scale is 80 / 40 = 2, so cutting 10 destination columns skips 20 source columns: 60
         // are reduced to 30.
         g->CopyReduce(d, 0, 0, 30, 30, s, 20, 0, 60, 60);
       }},
      {"DrawLine",
       {kDst, 0, 0, 3, 1, -4, 300, 30},
       [](IGraph*, ISurface* d, ISurface*, ISurface*) {
         for (int32_t x = 0; x <= 3; ++x) {  // row 1 is never reached
           // Bytes run blue, green, red, so the pushed colour -4, 300, 30 is stored as 30, 255, 0.
           uint8_t* p = d->GetPixelAddress(x, 0);
           p[0] = 30;
           p[1] = 255;
           p[2] = 0;
         }
       }},
      {"FillWithAlpha",
       {kNoAlpha, -1, -1, 5, 5, 1, 2, 3, 999},
       [](IGraph* g, ISurface*, ISurface*, ISurface* n) {
         g->FillRGBA(n, 0, 0, 4, 4, 1, 2, 3, 255);
       }},
      {"Fill", {9, 0, 0, 10, 10, 1, 2, 3}, nullptr},  // no surface behind the number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + ::testing::PrintToString(c.args));
    Surface dst = Random(40, 30, true, 1);
    Surface src = Random(80, 60, true, 2);
    Surface noAlpha = Random(8, 8, false, 3);
    // The map holds plain pointers to surfaces that belong to one pass of the loop, so it must be
    // refilled before the script runs.
    sprites_.surfaces = {{kDst, dst.get()}, {kSrc, src.get()}, {kNoAlpha, noAlpha.get()}};
    Surface dstWanted = Copy(dst.get());
    Surface noAlphaWanted = Copy(noAlpha.get());
    RunWithLibrary(kDrawGraphLibraryDeclarations,
                   PushWords(c.args) + "  CALLHLL DrawGraph " + c.function + "\n", 0, &binder_);
    if (c.expected) c.expected(graph::GetGraph(), dstWanted.get(), src.get(), noAlphaWanted.get());
    EXPECT_EQ(Bytes(dst.get()), Bytes(dstWanted.get()));
    // Compared in each case, so a draw that lands on the wrong sprite shows up too.
    EXPECT_EQ(Bytes(noAlpha.get()), Bytes(noAlphaWanted.get()));
  }
}

TEST_F(DrawGraphLibraryTest, AScriptThatDrawsBeforeTheSpriteEngineDrawsNothing) {
  Surface dst = Random(4, 4, true, 4);
  sprites_.surfaces = {{kDst, dst.get()}};
  const std::vector<uint8_t> before = Bytes(dst.get());
  const std::string fill = PushWords({kDst, 0, 0, 4, 4, 1, 2, 3}) + "  CALLHLL DrawGraph Fill\n";
  RunWithLibrary(kDrawGraphLibraryDeclarations, fill, 0, &binder_);
  EXPECT_EQ(Bytes(dst.get()), before);
  RegisterSprites();  // the next call binds and draws
  RunWithLibrary(kDrawGraphLibraryDeclarations, fill, 0, &binder_);
  // Byte 2 is red, pushed as 1; (3, 3) is the far corner of the 4 by 4 fill.
  EXPECT_EQ(dst->GetPixelAddress(3, 3)[2], 1);
}

}  // namespace
}  // namespace draw_graph_library_test
