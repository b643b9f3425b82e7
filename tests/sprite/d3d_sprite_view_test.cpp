/*
 * Checks how sprite records turn into device work, from single vertices and blend states up to
 * whole frames. The first group runs on a device that records its calls: a test puts sprites into
 * a view state, builds and draws them, then reads the log, which is why the log is cleared just
 * before the drawing under test. The vertex writer and the texture maker are also called directly.
 * The second group draws one scene through OpenGL and through the software renderer and compares
 * pixels, and is skipped where no OpenGL device can be made.
 */
#include "sprite/d3d_sprite_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/device/graph_engine.h"
#include "platform/debug_output.h"
#include "platform/end_signal.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl_device.h"
#include "platform/window/window.h"
#include "sprite/message_texts.h"
#include "sprite/view_drawing.h"
#include "tests/sprite/d3d_test_support.h"

namespace {

namespace gpu = platform::gpu;
using fenno::CD3DSpriteRecord;
using fenno::D3DSpriteVertex;
using spritetest::D3DSpriteTest;
using spritetest::TracePlugin;

// A record over a surface whose texture is 128 x 64: what a 100 x 50 surface gets.
struct WrittenRecord {
  // The record gets a surface reference of its own, so the test still releases the one it got from
  // the factory. The texture is larger than the picture, 128 x 64 against 100 x 50, so a
  // coordinate divided by the wrong size shows up in the expectations.
  explicit WrittenRecord(ISurface* surface) {
    record.surface = surface;
    surface->AddRef();
    record.texture = new graphengine::SurfaceTextureRecord(nullptr, 128, 64, 100, 50);
    record.x = 10;
    record.y = 20;
    record.width = 100;
    record.height = 50;
    record.blendRate = 255;
    record.show = true;
  }
  // The vertices written with view offset (5, 5); empty when none were.
  std::vector<D3DSpriteVertex> Write() {
    // Room for one sprite: two triangles of three vertices. The writer moves the pointer past what
    // it wrote, so the distance from the start of the array is the vertex count, and a record that
    // draws nothing gives an empty vector.
    D3DSpriteVertex out[6] = {};
    D3DSpriteVertex* at = out;
    // Starts away from 0 so that a test can tell a stored first vertex of 12 from a field that was
    // left untouched at 0.
    int32_t counter = 12;
    fenno::WriteD3DSpriteVertices(record, at, counter, 5, 5);
    return std::vector<D3DSpriteVertex>(out, at);
  }
  CD3DSpriteRecord record;
};

// The left edge is x 10 plus offset 5 minus 0.5, which is 14.5, and the top is 20 + 5 - 0.5 =
// 24.5. The covered size is added to these: a full 100 x 50 ends at 114.5 and 74.5. An area of
// four zeros means the whole surface, while a zero height beside a width of 30 stays zero. At (90,
// 40) only 10 x 10 texels are left of the 30 x 50 asked for. A left edge of -5 becomes 0 and the
// width stays 10.
TEST_F(D3DSpriteTest, RectangleVerticesSitHalfAPixelInAndAddressTheClippedSourceArea) {
  ISurface* surface = factory_->CreatePixelOnly(100, 50, 32);
  const struct {
    fenno::SpriteRect area;
    float left, top, right, bottom;  // positions
    float u0, v0, u1, v1;            // in texels of the 128 x 64 texture
  } cases[] = {
      {{0, 0, 0, 0}, 14.5f, 24.5f, 114.5f, 74.5f, 0, 0, 100, 50},
      {{10, 0, 30, 0}, 14.5f, 24.5f, 44.5f, 24.5f, 10, 0, 40, 0},  // zero height
      {{10, 0, 30, 50}, 14.5f, 24.5f, 44.5f, 74.5f, 10, 0, 40, 50},
      {{90, 40, 30, 50}, 14.5f, 24.5f, 24.5f, 34.5f, 90, 40, 100, 50},  // cut at the edge
      {{-5, 0, 10, 50}, 14.5f, 24.5f, 24.5f, 74.5f, 0, 0, 10, 50},      // raised to 0
      {{200, 0, 30, 50}, 14.5f, 24.5f, 14.5f, 24.5f, 200, 0, 200, 0},   // misses: empty
  };
  for (const auto& c : cases) {
    WrittenRecord w(surface);
    w.record.surfaceArea = c.area;
    const std::vector<D3DSpriteVertex> v = w.Write();
    ASSERT_EQ(v.size(), 6u) << c.area.x;
    // The record keeps the counter's value from before its own vertices were added, which is where
    // its draw call has to start.
    EXPECT_EQ(w.record.firstVertex, 12);
    // Two triangles that share the diagonal from top right to bottom left: top left, top right,
    // bottom left, then bottom left, top right, bottom right.
    const float expect[6][4] = {{c.left, c.top, c.u0, c.v0},    {c.right, c.top, c.u1, c.v0},
                                {c.left, c.bottom, c.u0, c.v1}, {c.left, c.bottom, c.u0, c.v1},
                                {c.right, c.top, c.u1, c.v0},   {c.right, c.bottom, c.u1, c.v1}};
    for (int i = 0; i < 6; ++i) {
      // Only the positions are checked here, since an area with no size shows no texel.
      if (c.area.x == 200) {  // nothing covered: every corner at the top-left
        EXPECT_FLOAT_EQ(v[i].x, c.left);
        EXPECT_FLOAT_EQ(v[i].y, c.top);
        continue;
      }
      EXPECT_FLOAT_EQ(v[i].x, expect[i][0]) << c.area.x << " vertex " << i;
      EXPECT_FLOAT_EQ(v[i].y, expect[i][1]) << c.area.x << " vertex " << i;
      // The writer answers fractions of the texture, not of the surface: a right edge at texel 100
      // is 100 / 128 = 0.78125, so the padding beyond the picture is not shown.
      EXPECT_FLOAT_EQ(v[i].u, expect[i][2] / 128) << c.area.x << " vertex " << i;
      EXPECT_FLOAT_EQ(v[i].v, expect[i][3] / 64) << c.area.x << " vertex " << i;
      EXPECT_FLOAT_EQ(v[i].z, 0.5f);
      EXPECT_FLOAT_EQ(v[i].rhw, 1.0f);
      // The top byte is the blend rate of 255 and the other three are the multiply colour, which
      // this record leaves at its default, so the result is opaque white.
      EXPECT_EQ(v[i].color, 0xFFFFFFFFu);
    }
  }
  surface->Release();
}

// A free quad takes its place from its four corners alone. Corner 0 at (0, 0) lands on 4.5, the
// view offset less half a pixel, although the record's own position is (10, 20).
TEST_F(D3DSpriteTest, FreeQuadsColoursAndRecordsThatDrawNothing) {
  ISurface* surface = factory_->CreatePixelOnly(100, 50, 32);
  {
    WrittenRecord w(surface);
    w.record.transformMode = fenno::kTransformQuad;
    w.record.blendRate = 200;
    w.record.multiplyColor[0] = 10;
    w.record.multiplyColor[1] = 20;
    w.record.multiplyColor[2] = 30;
    for (int i = 0; i < 4; ++i) {
      // The fourth value is w, and the vertex carries its reciprocal, so 2.0 comes out as 0.5. It
      // differs from 1 so that a value passed through unchanged would fail.
      w.record.corners[i] = {float(i * 10), float(i * 20), 0.25f, 2.0f};
      w.record.texCoords[i] = {float(i * 32), float(i * 16)};
    }
    const std::vector<D3DSpriteVertex> v = w.Write();
    ASSERT_EQ(v.size(), 6u);
    // Corners are stored as top left, top right, bottom left, bottom right, and the six vertices
    // pick from them in the same triangle order as a plain rectangle.
    const int order[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) {
      const int k = order[i];
      EXPECT_FLOAT_EQ(v[i].x, k * 10 + 5 - 0.5f);
      EXPECT_FLOAT_EQ(v[i].y, k * 20 + 5 - 0.5f);
      EXPECT_FLOAT_EQ(v[i].z, 0.25f);
      EXPECT_FLOAT_EQ(v[i].rhw, 0.5f);
      // Texture coordinates are given in texels and divided by the texture size. Corner 3 holds
      // (96, 48), which gives 96 / 128 = 0.75 and 48 / 64 = 0.75.
      EXPECT_FLOAT_EQ(v[i].u, k * 32 / 128.0f);
      EXPECT_FLOAT_EQ(v[i].v, k * 16 / 64.0f);
      // Rate 200 is 0xC8 in the top byte, followed by the multiply colour in index order: 10, 20
      // and 30 are 0x0A, 0x14 and 0x1E.
      EXPECT_EQ(v[i].color, 0xC80A141Eu);
    }
  }
  // Hidden, rate 0, no texture, or a draw method above 3: nothing, counter kept.
  const std::function<void(CD3DSpriteRecord&)> spoil[] = {
      [](CD3DSpriteRecord& r) { r.show = false; },
      [](CD3DSpriteRecord& r) { r.blendRate = 0; },
      [](CD3DSpriteRecord& r) { common::SafeRelease(r.texture); },
      [](CD3DSpriteRecord& r) { r.drawMethod = 4; },
  };
  // Each round starts from a record that would draw and breaks just one condition, so an empty
  // result can only come from that condition. The first vertex stays 0 instead of becoming 12.
  for (const auto& s : spoil) {
    WrittenRecord w(surface);
    s(w.record);
    EXPECT_TRUE(w.Write().empty());
    EXPECT_EQ(w.record.firstVertex, 0);
  }
  surface->Release();
}

// A normal opaque sprite at rate 255 needs no blending, and rate 254 already turns it on. Multiply
// uses its blend factors for the colours, so an alpha or a lower rate needs an extra texture stage
// that blends by the current alpha. That is stage 1, or stage 2 when an add colour has taken stage
// 1, as in the case with rate 200.
TEST_F(D3DSpriteTest, BlendStatesFollowTheDrawMethodRateAndAlpha) {
  const uint32_t kOff = 0, kOn = 1;
  const struct {
    int32_t method;
    int32_t rate;
    bool alpha;
    bool add;
    uint32_t enable, source, dest;
    uint32_t alphaOp0;  // 0: not looked at
    uint32_t colorOp1, colorOp2;
  } cases[] = {
      {0, 255, false, false, kOff, 0, 0, 0, gpu::top::kDisable, gpu::top::kDisable},
      {0, 254, false, false, kOn, gpu::blend::kSrcAlpha, gpu::blend::kInvSrcAlpha,
       gpu::top::kModulate, gpu::top::kDisable, gpu::top::kDisable},
      {0, 255, true, true, kOn, gpu::blend::kSrcAlpha, gpu::blend::kInvSrcAlpha,
       gpu::top::kModulate, gpu::top::kAdd, gpu::top::kDisable},
      {1, 255, true, false, kOn, gpu::blend::kSrcAlpha, gpu::blend::kOne, gpu::top::kModulate,
       gpu::top::kDisable, gpu::top::kDisable},
      {1, 255, false, false, kOn, gpu::blend::kOne, gpu::blend::kOne, gpu::top::kDisable,
       gpu::top::kDisable, gpu::top::kDisable},
      {1, 128, false, false, kOn, gpu::blend::kSrcAlpha, gpu::blend::kOne, gpu::top::kSelectArg2,
       gpu::top::kDisable, gpu::top::kDisable},
      {2, 255, false, false, kOn, gpu::blend::kZero, gpu::blend::kSrcColor, 0, gpu::top::kDisable,
       gpu::top::kDisable},
      {2, 255, true, false, kOn, gpu::blend::kZero, gpu::blend::kSrcColor, gpu::top::kModulate,
       gpu::top::kBlendCurrentAlpha, gpu::top::kDisable},
      {2, 200, false, true, kOn, gpu::blend::kZero, gpu::blend::kSrcColor, gpu::top::kModulate,
       gpu::top::kAdd, gpu::top::kBlendCurrentAlpha},
      {3, 255, true, false, kOn, gpu::blend::kInvDestColor, gpu::blend::kOne, gpu::top::kModulate,
       gpu::top::kModulate, gpu::top::kDisable},
  };
  for (const auto& c : cases) {
    view_ = std::make_unique<fenno::CSpriteViewState>(factory_, graph_);
    batch_.Clear();
    // A multiply sprite with an add colour first, so stage 2 is in use before each case.
    fenno::CSpriteRecord* before = Put(1, 0, 0, 0, 4, 4, true);
    before->drawMethod = fenno::kDrawMultiply;
    before->EditLook()->addColor[0] = 9;
    fenno::CSpriteRecord* r = Put(2, 0, 0, 1, 4, 4, c.alpha);
    r->drawMethod = c.method;
    r->blendRate = c.rate;
    // Only the fourth component is set, which shows that an add colour counts even when its red,
    // green and blue are zero.
    if (c.add) r->EditLook()->addColor[3] = 1;
    Log().Clear();
    // The log is cleared before the reset, so the states that the reset sends are part of what
    // StatesAtDraw replays.
    engine_->ResetRenderStates();
    ASSERT_TRUE(BuildAndDraw());
    ASSERT_EQ(Log().Count("DrawPrimitive"), 2u);
    // Draw 1 is the second call, the sprite under test. The map's index operator gives 0 for a
    // state that the log never set, which compares equal to kOff.
    auto s = StatesAtDraw(1);
    const std::string at = "method " + std::to_string(c.method) + " rate " +
                           std::to_string(c.rate) + (c.alpha ? " alpha" : "");
    EXPECT_EQ(s["rs27"], c.enable) << at;
    // With blending off the source and destination factors have no effect, so the zeros in the
    // table are not compared.
    if (c.enable == kOn) {
      EXPECT_EQ(s["rs19"], c.source) << at;
      EXPECT_EQ(s["rs20"], c.dest) << at;
    }
    if (c.alphaOp0 != 0) {
      EXPECT_EQ(s["ts0.4"], c.alphaOp0) << at;
    }
    EXPECT_EQ(s["ts0.1"], gpu::top::kModulate) << at;
    EXPECT_EQ(s["ts1.1"], c.colorOp1) << at;
    EXPECT_EQ(s["ts2.1"], c.colorOp2) << at;
    if (c.add) {
      // The add colour travels packed in one render state with its fourth component in the top
      // byte, so a 1 there reads 0x01000000.
      EXPECT_EQ(s["rs60"], 0x01000000u) << at;
    }
  }
}

// The arguments are the primitive type, the first vertex and the number of triangles. Three equal
// sprites make one call with 6 triangles. When the middle one differs, each sprite gets its own 2
// triangles, starting at vertices 0, 6 and 12. When the middle one writes nothing, the outer two
// lie side by side in the buffer and make one call with 4.
TEST_F(D3DSpriteTest, EqualNeighboursShareOneDrawCall) {
  const struct {
    int32_t middleRate;
    int32_t middleMethod;
    bool sharedSurface;
    std::vector<std::string> draws;
  } cases[] = {
      {255, 0, true, {"DrawPrimitive(4, 0, 6)"}},
      {128,
       0,
       true,
       {"DrawPrimitive(4, 0, 2)", "DrawPrimitive(4, 6, 2)", "DrawPrimitive(4, 12, 2)"}},
      {255,
       0,
       false,
       {"DrawPrimitive(4, 0, 2)", "DrawPrimitive(4, 6, 2)", "DrawPrimitive(4, 12, 2)"}},
      // A method above 3 draws nothing and writes nothing: its neighbours still meet.
      {255, 4, true, {"DrawPrimitive(4, 0, 4)"}},
  };
  for (const auto& c : cases) {
    view_ = std::make_unique<fenno::CSpriteViewState>(factory_, graph_);
    batch_.Clear();
    fenno::CSpriteRecord* a = Put(1, 0, 0, 1);
    fenno::CSpriteRecord* b = Put(2, 0, 0, 2);
    fenno::CSpriteRecord* d = Put(3, 0, 0, 3);
    b->blendRate = c.middleRate;
    b->drawMethod = c.middleMethod;
    // Put makes a new surface for each sprite, so without this step the three differ in texture
    // and cannot be joined, even with equal rates and methods.
    if (c.sharedSurface) {
      fenno::SetSpriteSurface(*b, a->surface);
      fenno::SetSpriteSurface(*d, a->surface);
    }
    Log().Clear();
    ASSERT_TRUE(BuildAndDraw());
    EXPECT_EQ(Log().Lines("DrawPrimitive"), c.draws) << c.middleRate << " " << c.middleMethod;
    EXPECT_EQ(batch_.drawCalls, static_cast<int32_t>(c.draws.size()));
  }
}

// Four plug-ins cover the cases: low and high are visible at z 5 and 10, hidden belongs to a
// sprite that is not shown, and bare sits on a sprite without a surface. Bare must leave no mark
// in the trace, because sprite 5 gets no record and so is neither built nor drawn.
TEST_F(D3DSpriteTest, OnlySpritesWithASurfaceGetRecordsAndPluginsDrawInTheirPlace) {
  std::string trace;
  auto* low = new TracePlugin('L', trace);
  auto* high = new TracePlugin('H', trace);
  auto* hidden = new TracePlugin('X', trace);
  auto* bare = new TracePlugin('N', trace);
  // With an engine set, this plug-in switches the Z test on and changes the cull mode while
  // drawing, which the later part of the test relies on.
  high->engine = engine_;
  Put(1, 0, 0, 10)->EditLook()->plugin = high;
  Put(2, 0, 0, 7);
  Put(3, 0, 0, 5)->EditLook()->plugin = low;
  fenno::CSpriteRecord* h = Put(4, 0, 0, 6);
  h->EditLook()->plugin = hidden;
  h->show = false;
  fenno::CSpriteRecord* custom = fenno::GetOrCreateSprite(5, *view_);
  custom->custom = true;
  custom->EditLook()->plugin = bare;
  // The plug-in fields were assigned as raw pointers, so the references they own are added by
  // hand. The test keeps the one from construction for its final check.
  for (auto* p : {low, high, hidden, bare}) p->AddRef();  // the records' references

  Log().Clear();
  ASSERT_TRUE(BuildAndDraw());
  EXPECT_EQ(batch_.records.size(), 4u);
  EXPECT_EQ(batch_.records.count(5), 0u);
  // Built in ascending number, hidden ones too; drawn by z: 5, the quad at 7, 10.
  EXPECT_EQ(trace, "HBLBXBLDHD");
  // Only sprite 2 draws a quad. Sprites 1 and 3 have surfaces too, but their plug-ins draw
  // instead.
  EXPECT_EQ(Log().Count("DrawPrimitive"), 1u);
  // The view's Z test and culling never reach what follows it.
  trace.clear();
  // At z 11 it follows the high plug-in at z 10, so it is the first quad after the disturbed
  // states. Sprite 2 at z 7 is draw 0, which makes this one draw 1.
  Put(6, 0, 0, 11);
  Log().Clear();
  ASSERT_TRUE(BuildAndDraw());
  const auto s = StatesAtDraw(1);
  EXPECT_EQ(s.at("rs" + std::to_string(gpu::rs::kZEnable)), gpu::zb::kFalse);
  EXPECT_EQ(s.at("rs" + std::to_string(gpu::rs::kCullMode)), gpu::cull::kCcw);

  // A plug-in removed from the batch is let go there.
  EXPECT_TRUE(fenno::RemovePluginFromBatch(batch_, high));
  EXPECT_EQ(batch_.records.at(1)->plugin, nullptr);
  batch_.Clear();
  view_.reset();
  // A count of 0 shows that the batch and the view have given back what they held. Both must be
  // gone before this point, or the releases would answer more than 0.
  for (auto* p : {low, high, hidden, bare}) EXPECT_EQ(p->Release(), 0);
}

// Before its first build the view clears to colour 0, which is fully transparent. After a build it
// clears to 4278190080, which is 0xFF000000, opaque black.
TEST_F(D3DSpriteTest, TheViewClearsTransparentUntilBuiltAndLogsAFailingRunOnce) {
  auto made = fenno::CreateD3DSpriteView(640, 480);
  ASSERT_NE(made, nullptr);
  std::string trace;
  auto* plugin = new TracePlugin('P', trace);
  Put(1, 0, 0, 0)->EditLook()->plugin = plugin;
  plugin->AddRef();
  const std::string clear = std::to_string(gpu::clear::kTarget | gpu::clear::kZBuffer);

  ASSERT_TRUE(engine_->BeginScene());
  Log().Clear();
  EXPECT_TRUE(fenno::DrawD3DSpriteView(*made, engine_));
  EXPECT_EQ(Log().Lines("Clear"), std::vector<std::string>{"Clear(" + clear + ", 0, 1, 0)"});
  TakeMessages();

  // A plug-in whose build fails costs only its own view: the view is built and drawn,
  // the build answers false, and the failure is logged once (the plug-in's box tells
  // its cause).
  const struct {
    bool answer;
    // A failure is logged when the build before it did not fail. The second false in a row stays
    // silent, and the success in the third frame makes the fourth frame's failure count as new.
    size_t logged;
  } frames[] = {{false, 1}, {false, 0}, {true, 0}, {false, 1}};
  // Drops lines written earlier in the test, so the first frame's count covers its own build
  // alone.
  TakeLogged();
  for (const auto& f : frames) {
    plugin->buildAnswer = f.answer;
    EXPECT_EQ(
        fenno::BuildD3DSpriteView(*made, engine_, 0, 0, view_->current, view_->previous, factory_),
        f.answer);
    EXPECT_TRUE(made->built);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
    const std::vector<std::string> logged = TakeLogged();
    EXPECT_EQ(logged.size(), f.logged);
    if (!logged.empty()) {
      EXPECT_EQ(logged[0], std::string(messages::sprite::kD3DPluginBuildFailed) + "\n");
    }
  }
  plugin->buildAnswer = true;
  ASSERT_TRUE(
      fenno::BuildD3DSpriteView(*made, engine_, 0, 0, view_->current, view_->previous, factory_));
  Log().Clear();
  EXPECT_TRUE(fenno::DrawD3DSpriteView(*made, engine_));
  EXPECT_EQ(Log().Lines("Clear"),
            std::vector<std::string>{"Clear(" + clear + ", 4278190080, 1, 0)"});
  EXPECT_TRUE(engine_->EndScene());

  // Released, the view builds and draws nothing.
  made->ReleaseResources();
  EXPECT_TRUE(made->current.records.empty());
  Log().Clear();
  EXPECT_TRUE(
      fenno::BuildD3DSpriteView(*made, engine_, 0, 0, view_->current, view_->previous, factory_));
  EXPECT_TRUE(fenno::DrawD3DSpriteView(*made, engine_));
  EXPECT_EQ(Log().calls.size(), 0u);
  made.reset();
  view_.reset();
  // The built view took part in the plug-in's lifetime, so both it and the view state have to go
  // before the count can reach 0.
  EXPECT_EQ(plugin->Release(), 0);
}

}  // namespace

namespace {

// Once the game is ending the device refuses new textures on purpose, and compiles
// give up: a build that fails then (a transition's first frame making its white
// texture, a plug-in whose shader compile the end cut short) shows no box and writes
// no line, or an end signal mid-frame would leave a failure the game never had. Run in
// a process of its own: the end cannot be taken back.
TEST_F(D3DSpriteTest, AFailureOnceTheGameIsEndingShowsNoBox) {
  // In this style the child starts the test binary afresh and runs this test up to the death
  // statement, instead of continuing from a fork of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto buildAfterTheEnd = [this] {
    size_t lines = 0;
    // Replaces the fixture's observer with one that counts every line, so any debug output from
    // here on makes the final check fail.
    platform::SetDebugOutputObserver([&lines](std::string_view) { ++lines; });
    auto made = fenno::CreateD3DSpriteView(640, 480);
    std::string trace;
    auto* plugin = new TracePlugin('P', trace);
    Put(1, 0, 0, 0)->EditLook()->plugin = plugin;
    plugin->buildAnswer = false;
    // The handler must be in place before the signal is raised, because the default action of
    // SIGTERM would end the process before anything was checked.
    platform::CatchEndSignals();
    std::raise(SIGTERM);
    const bool ending = platform::Ending();
    const bool built =
        fenno::BuildD3DSpriteView(*made, engine_, 0, 0, view_->current, view_->previous, factory_);
    // Reports a failure directly as well, so the silence is tested for this function itself and
    // not only for the path through the build.
    fenno::ShowD3DFailure(messages::sprite::kDirect3DBuildFailed);
    const size_t boxes = TakeMessages().size();
    platform::SetDebugOutputObserver(nullptr);
    std::fprintf(stderr, "ending %d built %d boxes %zu lines %zu\n", ending, built, boxes, lines);
    // The exit code alone carries the verdict: 0 only when the end was noticed, the build failed
    // and neither a box nor a line appeared. The line printed above shows which part was wrong.
    std::_Exit(ending && !built && boxes == 0 && lines == 0 ? 0 : 1);
  };
  EXPECT_EXIT(buildAfterTheEnd(), ::testing::ExitedWithCode(0), "ending 1 built 0 boxes 0 lines 0");
}

// Each side is rounded up on its own to the next power of two, 300 to 512 and 17 to 32, while 1,
// 64 and 128 stay as they are. The record also keeps the picture's real size.
TEST_F(D3DSpriteTest, SurfaceTexturesKeepTheirPowerOfTwoSize) {
  const struct {
    int32_t w, h;
    int32_t textureW, textureH;
  } cases[] = {{300, 17, 512, 32}, {1, 1, 1, 1}, {128, 64, 128, 64}};
  for (const auto& c : cases) {
    ISurface* surface = factory_->CreatePixelOnly(c.w, c.h, 32);
    graphengine::SurfaceTextureRecord* t = graphengine::CreatePow2SurfaceTexture(surface, engine_);
    ASSERT_NE(t, nullptr) << c.w;
    EXPECT_EQ(t->textureWidth, c.textureW);
    EXPECT_EQ(t->textureHeight, c.textureH);
    EXPECT_EQ(t->width, c.w);
    EXPECT_EQ(t->height, c.h);
    EXPECT_EQ(t->texture->GetTextureWidth(), c.textureW);
    // The texture record starts with one reference, so after one AddRef the two releases answer 1
    // and then 0.
    t->AddRef();
    EXPECT_EQ(t->Release(), 1);
    EXPECT_EQ(t->Release(), 0);
    surface->Release();
  }
  EXPECT_EQ(graphengine::CreatePow2SurfaceTexture(nullptr, engine_), nullptr);
}

}  // namespace

// ---- Pictures on OpenGL beside the software frame of the same scene

namespace {

// The frame holds three by two tiles of 8 x 8 pixels, the size of the sprites that Put makes.
constexpr int32_t kSceneW = 24;
constexpr int32_t kSceneH = 16;

// Puts the same view state through both renderers. The device part comes last in SetUp, so a skip
// leaves engine_ null, and TearDown, which still runs after a skip, tests for that before
// releasing it.
class D3DPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(graph::CreateGraph());
    graph_ = graph::GetGraph();
    ASSERT_TRUE(graph_->Init());
    factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    view_ = std::make_unique<fenno::CSpriteViewState>(factory_, graph_);
    if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context can be made here";
    platform::gpu::SetAdapterFactory(nullptr);
    engine_ = new graphengine::CGraphEngine();
    engine_->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
    if (!engine_->CreateDevice()) GTEST_SKIP() << "no OpenGL device";
  }
  void TearDown() override {
    // The views go before the engine whose device they use, and the graph and the surface
    // factories go last.
    d3dView_.reset();
    view_.reset();
    if (engine_ != nullptr) engine_->Release();
    platform::gpu::SetAdapterFactory(nullptr);
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
  }

  // An 8 x 8 sprite whose colour runs across it and whose alpha (when it has one)
  // runs down it from 0 to 255; a colour-only surface's fourth byte is noise.
  fenno::CSpriteRecord* Put(int32_t number, int32_t x, int32_t y, bool alpha, int32_t method,
                            int32_t rate, uint8_t tint) {
    ISurface* s = alpha ? factory_->CreateWithAlpha(8, 8, 32) : factory_->CreatePixelOnly(8, 8, 32);
    for (int32_t py = 0; py < 8; ++py) {
      for (int32_t px = 0; px < 8; ++px) {
        uint8_t* p = s->GetPixelAddress(px, py);
        // The cast wraps on purpose-free overflow: tint 240 at column 7 is 380, stored as 124.
        // Both renderers read the same bytes, so the wrap does not affect the comparison.
        p[0] = static_cast<uint8_t>(tint + px * 20);
        p[1] = static_cast<uint8_t>(255 - px * 30);
        p[2] = static_cast<uint8_t>(tint ^ (py * 31));
        // Integer division gives 0 in row 0, 36 in row 1 and 255 in row 7, so one sprite covers
        // the range from invisible to opaque.
        p[3] = alpha ? static_cast<uint8_t>(py * 255 / 7) : 77;
      }
    }
    fenno::CSpriteRecord* r = fenno::GetOrCreateSprite(number, *view_);
    fenno::SetSpriteSurface(*r, s);
    s->Release();
    r->x = x;
    r->y = y;
    // The number doubles as the depth, so sprites with higher numbers are drawn over those with
    // lower ones.
    r->z = number;
    r->drawMethod = method;
    r->blendRate = rate;
    return r;
  }

  ISurface* SoftwareFrame() {
    ISurface* target = factory_->CreatePixelOnly(kSceneW, kSceneH, 32);
    fenno::CSoftwareRenderer renderer;
    renderer.graph = graph_;
    fenno::DrawSpriteView(renderer, target, 0, 0, view_->current);
    return target;
  }

  // Answers a frame that the caller releases, or null when any step failed. The build comes before
  // the scene begins, and the chain stops at the first step that fails.
  ISurface* DeviceFrame() {
    d3dView_ = fenno::CreateD3DSpriteView(kSceneW, kSceneH);
    IRenderTexture* target = engine_->CreateRenderTexture();
    ISurface* frame = factory_->CreatePixelOnly(kSceneW, kSceneH, 32);
    bool ok = d3dView_ != nullptr && target != nullptr &&
              target->Create(kSceneW, kSceneH, 1, graphengine::kFormatKindA8R8G8B8, 0, true) &&
              fenno::BuildD3DSpriteView(*d3dView_, engine_, 0, 0, view_->current, view_->previous,
                                        factory_) &&
              engine_->BeginScene();
    if (ok) {
      engine_->ResetRenderStates();
      ok = target->BeginRender();
      if (ok) {
        ok = fenno::DrawD3DSpriteView(*d3dView_, engine_);
        // EndRender stands on the left so that it runs even when drawing failed. With ok first,
        // the short circuit would leave the render target open. EndScene below follows the same
        // pattern.
        ok = target->EndRender() && ok;
      }
      ok = engine_->EndScene() && ok;
    }
    ok = ok && target->CopyToSurface(frame);
    if (target != nullptr) target->Release();
    d3dView_.reset();
    if (!ok) common::SafeRelease(frame);
    return frame;
  }

  IGraph* graph_ = nullptr;
  ISurfaceFactory* factory_ = nullptr;
  std::unique_ptr<fenno::CSpriteViewState> view_;
  std::unique_ptr<fenno::CD3DSpriteView> d3dView_;
  graphengine::CGraphEngine* engine_ = nullptr;
};

TEST_F(D3DPictureTest, TheDeviceFrameMatchesTheSoftwareFrame) {
  // An opaque ground under each blended sprite; the last one half on the black.
  Put(1, 0, 0, false, fenno::kDrawNormal, 255, 40);
  Put(2, 8, 0, false, fenno::kDrawNormal, 255, 90);
  Put(3, 16, 0, false, fenno::kDrawNormal, 255, 140);
  Put(4, 0, 8, false, fenno::kDrawNormal, 255, 190);
  Put(5, 8, 8, false, fenno::kDrawNormal, 255, 240);
  const struct {
    int32_t x, y;
    bool alpha;
    int32_t method, rate;
  } blended[] = {
      {2, 2, true, fenno::kDrawNormal, 200},      {10, 2, true, fenno::kDrawAdditive, 255},
      {18, 2, true, fenno::kDrawMultiply, 255},   {2, 10, false, fenno::kDrawScreen, 128},
      {10, 10, false, fenno::kDrawAdditive, 100}, {14, 10, true, fenno::kDrawScreen, 255},
      {18, 12, false, fenno::kDrawMultiply, 160},
  };
  int32_t number = 10;
  // Numbers from 10 up place these sprites above the five grounds. Those at x 18 reach column 25
  // of a frame 24 wide, so clipping at the edge is compared too.
  for (const auto& b : blended) Put(number++, b.x, b.y, b.alpha, b.method, b.rate, 60);

  ISurface* software = SoftwareFrame();
  ISurface* device = DeviceFrame();
  ASSERT_NE(device, nullptr);
  int32_t worst = 0;
  for (int32_t y = 0; y < kSceneH; ++y) {
    for (int32_t x = 0; x < kSceneW; ++x) {
      const uint8_t* s = software->GetPixelAddress(x, y);
      const uint8_t* d = device->GetPixelAddress(x, y);
      // Only the three colour bytes are compared, and a difference of up to 2 is accepted, so the
      // frames need not match bit for bit. The largest difference is kept for the test report.
      for (int c = 0; c < 3; ++c) {
        const int32_t diff = std::abs(int32_t{s[c]} - int32_t{d[c]});
        worst = std::max(worst, diff);
        EXPECT_LE(diff, 2) << "pixel (" << x << ", " << y << ") channel " << c;
      }
    }
  }
  RecordProperty("worst", worst);
  software->Release();
  device->Release();
}

}  // namespace
