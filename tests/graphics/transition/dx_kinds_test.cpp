// The Direct3D kinds: their device calls and vertices on the recording backend,
// and their pictures on OpenGL beside the software kinds of the same types.
#include "graphics/transition/kinds_dx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/device/graph_engine.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "graphics/transition/kinds.h"
#include "graphics/transition/kinds_shape.h"
#include "graphics/transition/transition.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl_device.h"
#include "platform/gpu/recording_device.h"

namespace viewtrans {
namespace dx_kinds_test {
namespace {

namespace gpu = platform::gpu;
using Trace = std::vector<std::string>;

// ---- Spies: the engine, its vertex buffers and the two views, each noting the
// calls the kinds make before passing them on.

class CBufferSpy final : public IVertexBuffer {
 public:
  // Takes over the caller's reference to inner and gives it back when the spy's own count reaches
  // zero. The trace is the engine spy's, so buffer calls and state calls land in one sequence.
  CBufferSpy(IVertexBuffer* inner, int32_t id, Trace& trace)
      : inner_(inner), id_(id), trace_(trace) {}
  int32_t AddRef() override { return ++count_; }
  // The spy does not delete itself at zero, because CEngineSpy::buffers owns it. Tests can
  // therefore still read its vertices and ask Alive after the kind has let go.
  int32_t Release() override {
    const int32_t left = --count_;
    if (left == 0) {
      inner_->Release();
      inner_ = nullptr;
    }
    return left;
  }
  // Keeps the arguments for RightFormat and for the size checks, whether or not the inner buffer
  // can be made.
  bool Create(int32_t count, const int32_t* elements, int32_t elementCount, bool dynamic) override {
    created = count;
    elements_.assign(elements, elements + elementCount);
    dynamic_ = dynamic;
    return inner_->Create(count, elements, elementCount, dynamic);
  }
  void ReleaseResource() override { inner_->ReleaseResource(); }
  bool IsCreated() override { return inner_->IsCreated(); }
  // The address is kept because Unlock gets no pointer, yet has to know where the kind wrote.
  void* Lock() override { return locked_ = inner_->Lock(); }
  // The copy is taken before the inner Unlock, after which the locked memory may no longer be
  // readable. It spans all the vertices asked for in Create, not just those written. After a
  // failed Lock the earlier copy stays.
  bool Unlock() override {
    if (locked_ != nullptr) {
      vertices.assign(static_cast<DXVertex*>(locked_), static_cast<DXVertex*>(locked_) + created);
    }
    locked_ = nullptr;
    return inner_->Unlock();
  }
  int32_t GetVertexCount() override { return inner_->GetVertexCount(); }
  // The comma notes the call first and then returns the inner result, so a failing call is in the
  // trace as well.
  bool Bind() override { return Note("Bind"), inner_->Bind(); }
  bool DrawTriangleList(int32_t start, int32_t count) override {
    Note("List(" + std::to_string(start) + "," + std::to_string(count) + ")");
    return inner_->DrawTriangleList(start, count);
  }
  bool DrawIndexedTriangleList(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override {
    return Note("Indexed"), inner_->DrawIndexedTriangleList(a, b, c, d, e);
  }
  bool DrawTriangleStrip() override { return Note("Strip"), inner_->DrawTriangleStrip(); }
  bool DrawLineList() override { return Note("Lines"), inner_->DrawLineList(); }
  bool IsFilled() override { return inner_->IsFilled(); }

  // False once the kind has dropped its last reference; the spy object itself is still there to be
  // asked.
  bool Alive() const { return count_ > 0; }
  // The element list has to match exactly, order included, and the buffer has to be dynamic.
  bool RightFormat() const { return elements_ == std::vector<int32_t>{0, 4, 6} && dynamic_; }

  // Vertices asked for in Create, which is also how many Unlock copies.
  int32_t created = 0;
  std::vector<DXVertex> vertices;  // as of the last Unlock

 private:
  // Prefixes the buffer's number, giving entries such as "v0.Bind" or "v1.List(0,32)".
  void Note(const std::string& call) { trace_.push_back("v" + std::to_string(id_) + "." + call); }

  IVertexBuffer* inner_;
  int32_t id_;
  Trace& trace_;
  // Starts at 1 for whoever called CreateVertexBuffer.
  int32_t count_ = 1;
  void* locked_ = nullptr;
  std::vector<int32_t> elements_;
  bool dynamic_ = false;
};

class CViewSpy final : public IRenderTexture {
 public:
  // Stands in for view A or B. Reference counts go straight to the inner texture, while the spy
  // object belongs to the fixture.
  CViewSpy(IRenderTexture* inner, char name, Trace& trace)
      : inner_(inner), name_(name), trace_(trace) {}
  int32_t AddRef() override { return inner_->AddRef(); }
  int32_t Release() override { return inner_->Release(); }
  bool Create(int32_t w, int32_t h, int32_t levels, int32_t format, int32_t aa,
              bool depth) override {
    return inner_->Create(w, h, levels, format, aa, depth);
  }
  void ReleaseResource() override { inner_->ReleaseResource(); }
  bool IsCreated() override { return inner_->IsCreated(); }
  bool BeginRender() override { return inner_->BeginRender(); }
  bool EndRender() override { return inner_->EndRender(); }
  int32_t GetWidth() override { return inner_->GetWidth(); }
  int32_t GetHeight() override { return inner_->GetHeight(); }
  // The one view call that is traced, as "A.SetToStage(0)"; it shows which picture the next draw
  // uses.
  bool SetToStage(int32_t stage) override {
    trace_.push_back(std::string(1, name_) + ".SetToStage(" + std::to_string(stage) + ")");
    return inner_->SetToStage(stage);
  }
  bool UnsetFromStage(int32_t stage) override { return inner_->UnsetFromStage(stage); }
  bool CopyToSurface(ISurface* surface) override { return inner_->CopyToSurface(surface); }

 private:
  IRenderTexture* inner_;
  char name_;
  Trace& trace_;
};

class CEngineSpy final : public IGraphEngine {
 public:
  // Forwards each call to the real engine and notes the ones that set render state. It holds no
  // reference of its own, so the inner engine has to outlive it.
  explicit CEngineSpy(IGraphEngine* inner) : inner_(inner) {}
  ~CEngineSpy() override = default;
  int32_t AddRef() override { return inner_->AddRef(); }
  int32_t Release() override { return inner_->Release(); }
  bool CreateDevice() override { return inner_->CreateDevice(); }
  bool HasDevice() override { return inner_->HasDevice(); }
  bool AddDXPlugin(IDXPlugin* p) override { return inner_->AddDXPlugin(p); }
  bool RemoveDXPlugin(IDXPlugin* p) override { return inner_->RemoveDXPlugin(p); }
  IDepthSurface* CreateDepthSurface() override { return inner_->CreateDepthSurface(); }
  IIndexBuffer* CreateIndexBuffer() override { return inner_->CreateIndexBuffer(); }
  IPixelShader* CreatePixelShader() override { return inner_->CreatePixelShader(); }
  IRenderTexture* CreateRenderTexture() override { return inner_->CreateRenderTexture(); }
  ITexture* CreateTexture() override { return inner_->CreateTexture(); }
  // The kinds get a spy in place of the buffer. Its id is its place in buffers, so "v0" in a trace
  // is the first buffer made since the list was last cleared. A failed creation stays null and
  // takes no number.
  IVertexBuffer* CreateVertexBuffer() override {
    IVertexBuffer* inner = inner_->CreateVertexBuffer();
    if (inner == nullptr) return nullptr;
    // Held by unique_ptr so that the raw pointers given out stay valid when the vector grows.
    buffers.push_back(
        std::make_unique<CBufferSpy>(inner, static_cast<int32_t>(buffers.size()), trace));
    return buffers.back().get();
  }
  IVertexShader* CreateVertexShader() override { return inner_->CreateVertexShader(); }
  IViewport* CreateViewport() override { return inner_->CreateViewport(); }
  ITexture* GetCachedTexture(ISurface* s, bool m) override {
    return inner_->GetCachedTexture(s, m);
  }
  bool ClearTarget(uint32_t c) override { return inner_->ClearTarget(c); }
  bool ClearTargetAndZ(uint32_t c, float z) override { return inner_->ClearTargetAndZ(c, z); }
  bool ClearZ(float z) override { return inner_->ClearZ(z); }
  bool BeginScene() override { return inner_->BeginScene(); }
  bool EndScene() override { return inner_->EndScene(); }
  bool Present() override { return inner_->Present(); }
  bool IsRenderTargetFormatSupported(int32_t f) override {
    return inner_->IsRenderTargetFormatSupported(f);
  }
  int32_t GetAntiAliasingMode() override { return inner_->GetAntiAliasingMode(); }
  bool IsMultiSampleSupported(int32_t m) override { return inner_->IsMultiSampleSupported(m); }
  bool SupportsShaderModel2() override { return inner_->SupportsShaderModel2(); }
  bool SupportsShaderModel3() override { return inner_->SupportsShaderModel3(); }
  bool SupportsAnisotropicFilter() override { return inner_->SupportsAnisotropicFilter(); }
  int32_t GetMaxAnisotropy() override { return inner_->GetMaxAnisotropy(); }
  // Not traced, so a kind calling this would go unnoticed by the trace comparison.
  void ResetRenderStates() override { inner_->ResetRenderStates(); }
  bool SetTextureFilter(int32_t stage, int32_t kind, bool mip) override {
    // The flag prints as 0 or 1, so stage 0, kind 1 without mip reads "Filter(0,1,0)".
    Note("Filter(" + std::to_string(stage) + "," + std::to_string(kind) + "," +
         std::to_string(mip) + ")");
    return inner_->SetTextureFilter(stage, kind, mip);
  }
  bool SetTextureClamp(int32_t stage, bool clamp) override {
    // Noted without arguments, as are AlphaTest, ColorWrite, Lighting and the like: the expected
    // routines contain none of them, so a single such entry already fails the comparison.
    Note("Clamp");
    return inner_->SetTextureClamp(stage, clamp);
  }
  bool SetBlendMode(int32_t mode) override {
    Note("Blend(" + std::to_string(mode) + ")");
    return inner_->SetBlendMode(mode);
  }
  bool SetAlphaTest(bool e, int32_t r) override {
    return Note("AlphaTest"), inner_->SetAlphaTest(e, r);
  }
  bool SetColorOp(int32_t stage, int32_t mode) override {
    Note("ColorOp(" + std::to_string(stage) + "," + std::to_string(mode) + ")");
    return inner_->SetColorOp(stage, mode);
  }
  bool SetAlphaOp(int32_t stage, int32_t mode) override {
    Note("AlphaOp(" + std::to_string(stage) + "," + std::to_string(mode) + ")");
    return inner_->SetAlphaOp(stage, mode);
  }
  bool SetZEnable(bool e) override {
    return Note("Z(" + std::to_string(e) + ")"), inner_->SetZEnable(e);
  }
  bool SetZWriteEnable(bool e) override {
    return Note("ZWrite(" + std::to_string(e) + ")"), inner_->SetZWriteEnable(e);
  }
  bool SetColorWriteEnable(bool e) override {
    return Note("ColorWrite"), inner_->SetColorWriteEnable(e);
  }
  bool SetLighting(bool e) override { return Note("Lighting"), inner_->SetLighting(e); }
  bool SetWireframe(bool e) override { return Note("Wireframe"), inner_->SetWireframe(e); }
  bool SetTextureFactor(uint32_t c) override { return Note("Factor"), inner_->SetTextureFactor(c); }
  bool SetCullMode(int32_t m) override { return Note("Cull"), inner_->SetCullMode(m); }
  bool SetBaseStates() override { return Note("Base"), inner_->SetBaseStates(); }
  int32_t GetUsedVideoMemorySize() override { return inner_->GetUsedVideoMemorySize(); }

  // Shared by reference with the buffer and view spies. It is declared before buffers, so it is
  // destroyed after them.
  Trace trace;
  std::vector<std::unique_ptr<CBufferSpy>> buffers;

 private:
  void Note(const std::string& call) { trace.push_back(call); }
  IGraphEngine* inner_;
};

// One draw routine's calls, as the table of the routines gives them.
Trace Routine(char view, int32_t buffer, int32_t blend, int32_t alphaOp, int32_t filter,
              const std::string& draw) {
  // The expected nine calls of one draw, in their exact order: texture, depth off, the blending
  // states, the filter, then bind and draw. A state set twice, left out or moved breaks the match.
  const std::string v = "v" + std::to_string(buffer) + ".";
  return {std::string(1, view) + ".SetToStage(0)",
          "Z(0)",
          "ZWrite(0)",
          "ColorOp(0,1)",
          "Blend(" + std::to_string(blend) + ")",
          "AlphaOp(0," + std::to_string(alphaOp) + ")",
          "Filter(0," + std::to_string(filter) + ",0)",
          v + "Bind",
          v + draw};
}
Trace OpaqueStrip(char view, int32_t buffer, int32_t filter = 0) {
  // Opaque drawing pairs blend mode 0 with alpha op 0, and faded drawing pairs blend 1 with alpha
  // op 2. List below uses the same pairs.
  return Routine(view, buffer, 0, 0, filter, "Strip");
}
Trace FadedStrip(char view, int32_t buffer, int32_t filter = 0) {
  return Routine(view, buffer, 1, 2, filter, "Strip");
}
Trace List(char view, int32_t buffer, bool faded, int32_t triangles) {
  // The count is in triangles, so a buffer of 96 vertices is expected as "List(0,32)".
  return Routine(view, buffer, faded ? 1 : 0, faded ? 2 : 0, 0,
                 "List(0," + std::to_string(triangles) + ")");
}
Trace Join(Trace a, const Trace& b) {
  // The first trace was taken by value, so the caller's copy is untouched.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Positions as the kinds write them: the pixel position less half a pixel.
float Px(float pixel) {
  // Direct3D 9 has its pixel centres at whole coordinates, hence the shift: a quad over 100 pixels
  // runs from -0.5 to 99.5.
  return pixel - 0.5f;
}
uint32_t AlphaOfVertex(const DXVertex& v) {
  // The colour is ARGB, with alpha in the top byte.
  return v.colour >> 24;
}

class DXKindRecordingTest : public ::testing::Test {
 protected:
  // The recording adapter has to be in place before CreateDevice, since the device comes from it.
  // The views are made by the real engine rather than the spy, so their creation leaves nothing in
  // the trace.
  void SetUp() override {
    gpu::ResetSharedRecordingLog();
    // The cast fixes which signature of CreateRecordingAdapter is meant: the one without
    // arguments.
    gpu::SetAdapterFactory(
        static_cast<std::unique_ptr<gpu::IAdapter> (*)()>(&gpu::CreateRecordingAdapter));
    engine_ = new graphengine::CGraphEngine();
    engine_->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
    ASSERT_TRUE(engine_->CreateDevice());
    spy_ = std::make_unique<CEngineSpy>(engine_);
    for (IRenderTexture** t : {&a_, &b_}) {
      *t = engine_->CreateRenderTexture();
      ASSERT_TRUE((*t)->Create(kWidth, kHeight, 1, graphengine::kFormatKindA8R8G8B8, 0, true));
    }
    // Both views write to the engine spy's trace, which keeps texture calls in order with the
    // state calls around them.
    viewA_ = std::make_unique<CViewSpy>(a_, 'A', spy_->trace);
    viewB_ = std::make_unique<CViewSpy>(b_, 'B', spy_->trace);
  }
  // Order matters: the kind may still hold buffer spies that spy_ owns, the view spies refer to
  // spy_'s trace, and spy_ points at the engine. The null checks cover a SetUp that stopped half
  // way, since GoogleTest still runs TearDown then.
  void TearDown() override {
    kind_.reset();
    viewA_.reset();
    viewB_.reset();
    if (a_ != nullptr) a_->Release();
    if (b_ != nullptr) b_->Release();
    spy_.reset();
    if (engine_ != nullptr) engine_->Release();
    // Takes the recording adapter away again, so that later tests do not get it.
    gpu::SetAdapterFactory(nullptr);
  }

  // The type's kind made and started at the size; its Draw's calls only.
  Trace DrawType(int32_t type, float progress, int32_t width = kWidth, int32_t height = kHeight) {
    // The old kind goes before its buffer spies, which it may still point to. The new kind stays
    // in kind_ afterwards, so callers can look at its vertices or release it.
    kind_.reset();
    spy_->buffers.clear();
    kind_ = MakeDXKind(type);
    EXPECT_NE(kind_, nullptr) << type;
    if (kind_ == nullptr) return {};
    EXPECT_TRUE(kind_->Init(spy_.get(), width, height)) << type;
    EXPECT_TRUE(engine_->BeginScene());
    // Drops what Init and BeginScene noted, leaving the trace to Draw alone.
    spy_->trace.clear();
    EXPECT_TRUE(kind_->Draw(spy_.get(), viewA_.get(), viewB_.get(), progress)) << type;
    Trace trace = spy_->trace;
    EXPECT_TRUE(engine_->EndScene());
    return trace;
  }
  // Buffers count in the order Init made them. The contents are those of the last Unlock, and a
  // number never made throws.
  const std::vector<DXVertex>& Vertices(size_t buffer) {
    return spy_->buffers.at(buffer)->vertices;
  }

  // The sides differ widely, so a kind that mixes up width and height gives visibly wrong
  // vertices.
  static constexpr int32_t kWidth = 100;
  static constexpr int32_t kHeight = 10;
  graphengine::CGraphEngine* engine_ = nullptr;
  std::unique_ptr<CEngineSpy> spy_;
  IRenderTexture* a_ = nullptr;
  IRenderTexture* b_ = nullptr;
  std::unique_ptr<CViewSpy> viewA_, viewB_;
  std::unique_ptr<CDXTransitionType> kind_;
};

TEST_F(DXKindRecordingTest, EachKindDrawsThroughTheNamedRoutines) {
  // Each screen row is three copies of a six-vertex quad, 18 vertices; 10 rows make 180 vertices
  // or 60 triangles.
  const int32_t rows = kHeight * 18;
  const struct {
    // The types in one entry must give the same buffers and the same calls; their vertices may
    // differ and are checked in the tests below.
    std::vector<int32_t> types;
    std::vector<int32_t> bufferSizes;  // in the order Init makes them
    // The buffer numbers follow creation and not drawing: in the first entry A's quad is buffer 0,
    // yet B in buffer 1 is drawn first, underneath.
    Trace draw;
  } cases[] = {
      {{1, 6, 24, 52, 47}, {4, 4}, Join(OpaqueStrip('B', 1), FadedStrip('A', 0))},
      {{45, 46, 12, 13}, {6, 4}, Join(OpaqueStrip('B', 1), FadedStrip('A', 0))},
      {{7, 8}, {96, 4}, Join(OpaqueStrip('B', 1), List('A', 0, false, 32))},
      {{9}, {192, 4}, Join(OpaqueStrip('B', 1), List('A', 0, false, 64))},
      {{43}, {4, 4}, Join(OpaqueStrip('B', 1, 1), OpaqueStrip('A', 0, 1))},
      {{44}, {4, 4}, Join(OpaqueStrip('A', 1, 1), OpaqueStrip('B', 0, 1))},
      {{48}, {4, 4}, Join(OpaqueStrip('A', 0), FadedStrip('B', 1, 1))},
      {{20, 22}, {4, 4}, Join(OpaqueStrip('A', 0), OpaqueStrip('B', 1, 1))},
      {{21, 23}, {4, 4}, Join(OpaqueStrip('B', 0), OpaqueStrip('A', 1, 1))},
      {{39, 54, 60},
       {rows, rows},
       Join(List('B', 1, true, rows / 3), List('A', 0, true, rows / 3))},
      {{14}, {12, 4}, Join(OpaqueStrip('B', 1), List('A', 0, false, 4))},
      {{15}, {12, 4}, Join(OpaqueStrip('A', 1), List('B', 0, false, 4))},
      {{16}, {6, 4}, Join(OpaqueStrip('B', 1), List('A', 0, false, 2))},
      {{17}, {6, 4}, Join(OpaqueStrip('A', 1), List('B', 0, false, 2))},
  };
  for (const auto& c : cases) {
    for (int32_t type : c.types) {
      SCOPED_TRACE(type);
      // Cleared for each type, so the DrawPrimitive count below covers this type alone.
      gpu::SharedRecordingLog().Clear();
      EXPECT_EQ(DrawType(type, 0.5f), c.draw);
      ASSERT_EQ(spy_->buffers.size(), c.bufferSizes.size());
      for (size_t i = 0; i < c.bufferSizes.size(); ++i) {
        EXPECT_EQ(spy_->buffers[i]->created, c.bufferSizes[i]);
        EXPECT_TRUE(spy_->buffers[i]->RightFormat());
        EXPECT_EQ(Vertices(i).size(), static_cast<size_t>(c.bufferSizes[i]));  // all written
      }
      // The two draws reach the device.
      EXPECT_EQ(gpu::SharedRecordingLog().Count("DrawPrimitive"), 2u);
      EXPECT_TRUE(kind_->Release());
      // Release has to bring each buffer's count to zero; a reference kept by the kind would leave
      // one alive.
      for (const auto& buffer : spy_->buffers) EXPECT_FALSE(buffer->Alive());
      // Nothing to draw with after Release.
      EXPECT_FALSE(kind_->Draw(spy_.get(), viewA_.get(), viewB_.get(), 0.5f));
      kind_.reset();
    }
  }
}

TEST_F(DXKindRecordingTest, TheTypeTable) {
  // 53 is a gap inside the range, and the other values lie outside 1 to 60, extremes included.
  for (int32_t type : {0, -1, 53, 61, INT32_MIN, INT32_MAX}) EXPECT_EQ(MakeDXKind(type), nullptr);
  for (int32_t type = 1; type <= 60; ++type) {
    if (type != 53) {
      EXPECT_NE(MakeDXKind(type), nullptr) << type;
    }
  }
  // Wave amplitudes and scrolling: the largest shift at mid-transition on 800 pixels.
  const struct {
    int32_t type;
    // The shifts are 1/2, 1/4, 1/8 and 1/16 of the 800-pixel width, and the second four types
    // repeat them without scrolling.
    int32_t largestShift;
    bool scrolls;
  } waves[] = {{39, 400, true},  {54, 200, true},  {55, 100, true},  {56, 50, true},
               {57, 400, false}, {58, 200, false}, {59, 100, false}, {60, 50, false}};
  for (const auto& w : waves) {
    SCOPED_TRACE(w.type);
    // Run at 800 x 80 because the small default size would leave the weakest waves only a few
    // pixels of shift.
    DrawType(w.type, 0.5f, 800, 80);
    // The middle copy's left edge is the shift; the others sit a width away.
    int32_t shift = 0;
    for (size_t row = 0; row < 80; ++row) {
      // Vertex 6 of a row is the middle copy's left edge. Adding 0.5 undoes the half-pixel offset,
      // and the absolute value counts shifts to either side.
      shift = std::max(shift, static_cast<int32_t>(std::fabs(Vertices(1)[row * 18 + 6].x + 0.5f)));
    }
    // One pixel of slack, since the cast above drops fractions and the wave's peak need not fall
    // on a row.
    EXPECT_NEAR(shift, w.largestShift, 1);
    // Row 0 of the screen shows source row 40 when the rows scroll by half the height.
    EXPECT_FLOAT_EQ(Vertices(1)[0].v, w.scrolls ? 0.5f : 0.0f);
  }
}

TEST_F(DXKindRecordingTest, SoftWipeBands) {
  // Positions along the axis from the kind's edge and the alpha at each, for the
  // three vertex pairs in strip order (LR and TB: edge pair first).
  const struct {
    // The figures fit a band 254 pixels long whose front is at (length + 254) * progress: (100 +
    // 254) * 0.5 = 177, (600 + 254) * 0.5 = 427 and (10 + 254) * 0.5 = 132. Behind the front alpha
    // climbs one step a pixel, so with the front at 177 position 100 has 77.
    int32_t type;
    int32_t length;  // W or H; the other side is 10
    float progress;
    // Measured from the edge where the wipe begins, so the mirrored types 46 and 13 list their far
    // edge first.
    float pos[3];
    uint32_t alpha[3];
  } cases[] = {
      // b = 177 still entering: 177 at the left edge, one step less a pixel to 77.
      {45, 100, 0.5f, {0, 0, 100}, {255, 177, 77}},
      {45, 100, 1.0f, {0, 100, 100}, {255, 255, 255}},
      {45, 100, 0.0f, {0, 0, 0}, {255, 0, 0}},
      // The whole band on screen: c = 427 - 254, 255 down to 0 over 254 pixels.
      {45, 600, 0.5f, {0, 173, 427}, {255, 255, 0}},
      {46, 100, 0.5f, {100, 0, 0}, {77, 177, 255}},
      {12, 10, 0.5f, {0, 0, 10}, {255, 132, 122}},
      {13, 10, 0.0f, {0, 0, 0}, {0, 0, 255}},
      {13, 10, 1.0f, {10, 10, 0}, {255, 255, 255}},
      {13, 600, 0.5f, {427, 173, 0}, {0, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " at " << c.progress);
    // Types 12 and 13 move down or up the screen; the other two move sideways.
    const bool rows = c.type == 12 || c.type == 13;
    const bool mirrored = c.type == 46 || c.type == 13;
    const float length = static_cast<float>(c.length);
    const float width = rows ? 10.0f : length, height = rows ? length : 10.0f;
    DrawType(c.type, c.progress, static_cast<int32_t>(width), static_cast<int32_t>(height));
    const std::vector<DXVertex>& v = Vertices(0);
    ASSERT_EQ(v.size(), 6u);
    for (int32_t pair = 0; pair < 3; ++pair) {
      // Turns a distance from the starting edge into a screen position: for type 46 the distance
      // 100 is x = 0.
      const float along = mirrored ? length - c.pos[pair] : c.pos[pair];
      const float t = along / length;
      for (int32_t side = 0; side < 2; ++side) {
        // Two vertices share each position along the axis, so pair 1 is vertices 2 and 3.
        const DXVertex& vertex = v[2 * pair + side];
        EXPECT_EQ(AlphaOfVertex(vertex), c.alpha[pair]) << pair;
        // Only alpha varies; white leaves the picture's own colours alone.
        EXPECT_EQ(vertex.colour & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_FLOAT_EQ(rows ? vertex.y : vertex.x, Px(along)) << pair;
        // The texture coordinate follows the screen position, so the picture stays still while the
        // band moves over it.
        EXPECT_FLOAT_EQ(rows ? vertex.v : vertex.u, t) << pair;
        // LR and RL: bottom then top; TB and BT: left then right.
        const float across = rows ? (side == 0 ? 0.0f : width) : (side == 0 ? height : 0.0f);
        EXPECT_FLOAT_EQ(rows ? vertex.x : vertex.y, Px(across));
        EXPECT_FLOAT_EQ(vertex.z, 0.5f);
        EXPECT_FLOAT_EQ(vertex.rhw, 1.0f);
      }
    }
  }
}

// The rectangles (left, top, right, bottom) a list of quads covers, parked ones left out.
struct Rect {
  float left, top, right, bottom;
  // Exact comparison is fine here, because the corners are whole pixels and the half added back is
  // exact in a float.
  bool operator==(const Rect&) const = default;
};
// Turns a triangle list back into rectangles, in buffer order. Of each six vertices the first is
// the top-left corner and the fifth the bottom-right one; parked counts vertices, not quads.
std::vector<Rect> ListRects(const std::vector<DXVertex>& v, int32_t* parked) {
  std::vector<Rect> rects;
  *parked = 0;
  for (size_t i = 0; i + 6 <= v.size(); i += 6) {
    // -1024.5 is pixel -1024 with the usual offset, far outside the screen, so a parked quad draws
    // nothing.
    if (v[i].x == -1024.5f) {
      for (size_t k = i; k < i + 6; ++k) {
        // All six have to be parked together, as a single vertex left behind would stretch a
        // triangle across the screen.
        EXPECT_EQ(v[k].x, -1024.5f);
        EXPECT_EQ(v[k].y, -1024.5f);
        EXPECT_EQ(v[k].colour, kWhite);
      }
      *parked += 6;
      continue;
    }
    rects.push_back({v[i].x + 0.5f, v[i].y + 0.5f, v[i + 4].x + 0.5f, v[i + 4].y + 0.5f});
  }
  return rects;
}

TEST_F(DXKindRecordingTest, BlindSlatsAndParkedVertices) {
  // The width and height serve as the limits in the expected rectangles and to check the texture
  // coordinates.
  const float w = kWidth, h = kHeight;
  const struct {
    int32_t type;
    float progress;
    // Slat k begins at d + 16 * k and is 15 - k wide. With d = -48, k = 3 covers 0 to 12 and k = 4
    // covers 16 to 27; k = 9 starts at 96 and would be 6 wide, but is cut at the edge to 4.
    std::vector<Rect> rects;
  } cases[] = {
      // d = -224: the last slat, one pixel at 0.
      {8, 0.0f, {{0, 0, 1, h}}},
      {7, 0.0f, {{0, 0, w, 1}}},
      // W = 100 at 0.5: trunc(162) = 162 -> 176 - 224 = -48, slats from k = 3.
      {8,
       0.5f,
       {{0, 0, 12, h},
        {16, 0, 27, h},
        {32, 0, 42, h},
        {48, 0, 57, h},
        {64, 0, 72, h},
        {80, 0, 87, h},
        {96, 0, 100, h}}},
      // H = 10 at 0.5: trunc(117) = 117 -> 128 - 224 = -96; only k = 6 lands (at 0, 9 rows).
      {7, 0.5f, {{0, 0, w, 9}}},
      // Everything A at the end: the band alone.
      {8, 1.0f, {{0, 0, w, h}}},
      {7, 1.0f, {{0, 0, w, h}}},
      // Both: a row slat only where its column slat was written, then both bands.
      {9, 0.0f, {{0, 0, 1, h}, {0, 0, w, 1}}},
      {9,
       0.5f,
       {{0, 0, 12, h},
        {16, 0, 27, h},
        {32, 0, 42, h},
        {48, 0, 57, h},
        {0, 0, w, 9},
        {64, 0, 72, h},
        {80, 0, 87, h},
        {96, 0, 100, h}}},
      {9, 1.0f, {{0, 0, w, h}, {0, 0, w, h}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " at " << c.progress);
    DrawType(c.type, c.progress);
    int32_t parked = 0;
    const std::vector<Rect> rects = ListRects(Vertices(0), &parked);
    EXPECT_EQ(rects, c.rects);
    // The draw call has a fixed triangle count, so unused slats are parked rather than left out.
    // Sixteen slats of six vertices make 96, and type 9 has two such sets.
    EXPECT_EQ(parked + 6 * static_cast<int32_t>(rects.size()), c.type == 9 ? 192 : 96);
    // Texture coordinates follow the positions.
    const DXVertex& first = Vertices(0)[0];
    // The coordinates come from the screen position, so a slat uncovers the picture in place
    // instead of squeezing it in.
    EXPECT_FLOAT_EQ(first.u, (first.x + 0.5f) / w);
    EXPECT_FLOAT_EQ(first.v, (first.y + 0.5f) / h);
  }
}

// A 4-vertex strip as its corners (left, top, right, bottom) and alpha.
struct Quad {
  float left, top, right, bottom;
  uint32_t alpha;
};
// Checks a strip in the order top-left, top-right, bottom-left, bottom-right, the order that lets
// four vertices form two triangles.
void ExpectQuad(const std::vector<DXVertex>& v, const Quad& q) {
  ASSERT_EQ(v.size(), 4u);
  const float xs[4] = {q.left, q.right, q.left, q.right},
              ys[4] = {q.top, q.top, q.bottom, q.bottom};
  for (int32_t i = 0; i < 4; ++i) {
    // The small tolerance is for the rounding of scaled and turned corners.
    EXPECT_NEAR(v[i].x, Px(xs[i]), 1e-3f) << i;
    EXPECT_NEAR(v[i].y, Px(ys[i]), 1e-3f) << i;
    EXPECT_EQ(AlphaOfVertex(v[i]), q.alpha);
    // The whole picture is always mapped onto the quad, whatever its size: vertex 2 is the
    // bottom-left corner with u = 0 and v = 1. This is what makes stretching and zooming work.
    EXPECT_FLOAT_EQ(v[i].u, static_cast<float>(i & 1));
    EXPECT_FLOAT_EQ(v[i].v, static_cast<float>(i >> 1));
  }
}

TEST_F(DXKindRecordingTest, QuadsOfTheFadesStretchZoomAndSpin) {
  const float w = kWidth, h = kHeight;
  // An opaque quad over the entire screen, shared by most of the cases.
  const Quad full{0, 0, w, h, 255};
  const struct {
    int32_t type;
    // For type 1 this becomes the alpha of the upper quad, cut to a whole number: 0.5 * 255 =
    // 127.5 gives 127.
    float progress;
    // Which view a buffer carries depends on the type: buffer 0 of type 43 is A growing to 25
    // pixels, while buffer 0 of type 44 is B shrinking to 75.
    Quad first, second;  // buffers 0 and 1
  } cases[] = {
      {1, 0.0f, {0, 0, w, h, 0}, full},
      {1, 0.5f, {0, 0, w, h, 127}, full},
      {1, 1.0f, {0, 0, w, h, 255}, full},
      // Zero-width A, B across the screen.
      {43, 0.0f, {0, 0, 0, h, 255}, full},
      {43, 0.25f, {0, 0, 25, h, 255}, {25, 0, w, h, 255}},
      {44, 0.25f, {0, 0, 75, h, 255}, {75, 0, w, h, 255}},
      // q = 0.25: dx = (100 - 75) / 2, dy = (10 - 7.5) / 2.
      {48, 0.5f, full, {-12.5f, -1.25f, 112.5f, 11.25f, 128}},
      // Twice the size (less the one pixel kept), alpha 0.
      {48, 1.0f, full, {-49.5f, -4.5f, 149.5f, 14.5f, 0}},
      // Spin in from nothing; a whole turn ends full screen.
      {21, 0.0f, full, {50, 5, 50, 5, 255}},
      {21, 1.0f, full, full},
      {23, 1.0f, full, full},
      {20, 0.0f, full, full},
      {22, 1.0f, full, {50, 5, 50, 5, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " at " << c.progress);
    DrawType(c.type, c.progress);
    ExpectQuad(Vertices(0), c.first);
    ExpectQuad(Vertices(1), c.second);
  }
}

TEST_F(DXKindRecordingTest, SpinDirections) {
  // A quarter turn at progress 0.25, scale 0.25 in and 0.75 out: where the top-left
  // corner (-50, -5 from the centre) goes, screen y down.
  const struct {
    // At type 21 the corner (-50, -5) turns to (-5, 50). Scaled by 0.25 and moved to the centre
    // (50, 5) it lands at (48.75, 17.5).
    int32_t type;
    float x, y;
  } cases[] = {
      {21, 50 + 0.25f * -5, 5 + 0.25f * 50},  // counter-clockwise: (x, y) to (y, -x)
      {23, 50 + 0.25f * 5, 5 + 0.25f * -50},  // clockwise: (x, y) to (-y, x)
      {20, 50 + 0.75f * -5, 5 + 0.75f * 50},
      {22, 50 + 0.75f * 5, 5 + 0.75f * -50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    DrawType(c.type, 0.25f);
    // Vertex 0 of the turning quad is the picture's top-left corner, so its place alone tells the
    // direction and the scale.
    EXPECT_NEAR(Vertices(1)[0].x, Px(c.x), 1e-3f);
    EXPECT_NEAR(Vertices(1)[0].y, Px(c.y), 1e-3f);
  }
}

TEST_F(DXKindRecordingTest, WaveRowsAtTheEndsSitUnshifted) {
  // One scrolling and one unscrolled type stand for the two groups of waves.
  for (int32_t type : {39, 57}) {
    for (float progress : {0.0f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << type << " at " << progress);
      DrawType(type, progress);
      for (size_t buffer : {0u, 1u}) {
        const std::vector<DXVertex>& v = Vertices(buffer);
        ASSERT_EQ(v.size(), static_cast<size_t>(kHeight * 18));
        // A's rows (buffer 0) at alpha e, B's at 255 - e.
        const uint32_t alpha = (buffer == 0) == (progress == 1.0f) ? 255 : 0;
        for (int32_t y = 0; y < kHeight; ++y) {
          for (int32_t copy = 0; copy < 3; ++copy) {
            const DXVertex* q = &v[static_cast<size_t>(y) * 18 + copy * 6];
            // The copies start at -100, 0 and 100. The neighbours fill the gap that a shifted
            // middle copy leaves at either side.
            const float left = static_cast<float>((copy - 1) * kWidth);
            EXPECT_FLOAT_EQ(q[0].x, Px(left));
            EXPECT_FLOAT_EQ(q[1].x, Px(left + kWidth));
            EXPECT_FLOAT_EQ(q[0].y, Px(static_cast<float>(y)));
            // Each row is a quad one pixel high, so neighbouring rows share an edge and leave no
            // gap.
            EXPECT_FLOAT_EQ(q[2].y, Px(static_cast<float>(y + 1)));
            // Rows unscrolled: the full scroll comes back to the top.
            EXPECT_FLOAT_EQ(q[0].v, static_cast<float>(y) / kHeight);
            EXPECT_FLOAT_EQ(q[2].v, static_cast<float>(y + 1) / kHeight);
            // At progress 0, buffer 1 compares false with false and so expects 255: B covers the
            // screen and A, at 0, does not show. At progress 1 it is the other way round.
            EXPECT_EQ(AlphaOfVertex(q[0]), alpha);
          }
        }
      }
    }
  }
}

TEST_F(DXKindRecordingTest, StarPointsFollowTheSharedGeometry) {
  for (int32_t type : {14, 15, 16, 17}) {
    for (float progress : {0.0f, 0.3f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << type << " at " << progress);
      DrawType(type, progress);
      // Types 16 and 17 have six points, and types 14 and 16 grow. The shrinking pair uses the
      // same geometry with the progress reversed, so 0.3 asks for the star at 0.7.
      const bool six = type >= 16, grow = type == 14 || type == 16;
      StarPoint e[kMaxStarPoints];
      ASSERT_EQ(StarOuterPoints(grow ? progress : 1.0f - progress, kWidth, kHeight, six, e),
                six ? 6 : 5);
      const std::vector<DXVertex>& v = Vertices(0);
      ASSERT_EQ(v.size(), six ? 6u : 12u);
      // Every outer point is a corner, with uv at its screen place.
      for (int32_t k = 0; k < (six ? 6 : 5); ++k) {
        // The triangles may list their corners in any order, so each point is searched for instead
        // of expected at a fixed index.
        const bool found = std::any_of(v.begin(), v.end(), [&](const DXVertex& d) {
          // Equality is exact, which holds only while the kind takes its points from
          // StarOuterPoints at the same size and progress and does nothing but subtract the half
          // pixel.
          return d.x == Px(e[k].x) && d.y == Px(e[k].y);
        });
        EXPECT_TRUE(found) << k;
      }
      for (const DXVertex& d : v) {
        // The star is a window onto a still picture: the coordinates follow the screen, not the
        // star's size.
        EXPECT_FLOAT_EQ(d.u, (d.x + 0.5f) / kWidth);
        EXPECT_FLOAT_EQ(d.v, (d.y + 0.5f) / kHeight);
        EXPECT_EQ(d.colour, kWhite);
      }
    }
  }
}

TEST_F(DXKindRecordingTest, TinyTargetsAndOddProgress) {
  // 1 x 1, 1 x N and N x 1 at every type, with progress outside [0, 1] and NaN
  // reaching a kind directly: nothing faults, every vertex is finite.
  const struct { int32_t w, h; } sizes[] = {{1, 1}, {1, 600}, {600, 1}};
  for (const auto& s : sizes) {
    for (int32_t type = 1; type <= 60; ++type) {
      if (type == 53) continue;
      // NaN fails every comparison, so a plain test against 0 and 1 would let it through to the
      // vertices.
      for (float progress : {-0.5f, 0.0f, 0.5f, 1.0f, 1.5f, NAN}) {
        SCOPED_TRACE(testing::Message() << type << " " << s.w << "x" << s.h << " at " << progress);
        DrawType(type, progress, s.w, s.h);
        // Goes by the copies taken at Unlock, so the check sees what the device was given.
        for (const auto& buffer : spy_->buffers) {
          for (const DXVertex& v : buffer->vertices) {
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.u) &&
                        std::isfinite(v.v));
          }
        }
      }
    }
  }
  // No size, no buffers.
  for (int32_t type : {1, 7, 9, 14, 20, 39, 43, 45, 48}) {
    // Made directly, because DrawType expects Init to succeed.
    auto kind = MakeDXKind(type);
    EXPECT_FALSE(kind->Init(spy_.get(), 0, 0)) << type;
    // One bad side is enough for a refusal.
    EXPECT_FALSE(kind->Init(spy_.get(), 4, -1)) << type;
  }
}

TEST_F(DXKindRecordingTest, AFailedBufferFailsInitAndDraw) {
  // Device calls named in this set fail until it is cleared.
  gpu::SharedRecordingLog().failing.insert("CreateVertexBuffer");
  for (int32_t type : {1, 9, 14, 39}) {
    auto kind = MakeDXKind(type);
    // The buffer description may come without the device: then Lock fails in Draw.
    if (kind->Init(spy_.get(), kWidth, kHeight)) {
      // A kind may accept Init and fail later, but Draw must not report success without its
      // buffers.
      EXPECT_FALSE(kind->Draw(spy_.get(), viewA_.get(), viewB_.get(), 0.5f)) << type;
    }
  }
  // With the failure lifted Init has to work, so the refusal below can come only from the missing
  // view.
  gpu::SharedRecordingLog().failing.clear();
  auto kind = MakeDXKind(1);
  ASSERT_TRUE(kind->Init(spy_.get(), kWidth, kHeight));
  // View A is missing here although the buffers are sound.
  EXPECT_FALSE(kind->Draw(spy_.get(), nullptr, viewB_.get(), 0.5f));
}

// ---- Pictures on OpenGL ---------------------------------------------------------

constexpr int32_t kPictureWidth = 128;  // powers of two: a texture's uv reach 1
// With these sides x * 2 reaches at most 254 and y * 4 at most 252, so the picture channels stay
// within a byte.
constexpr int32_t kPictureHeight = 64;

// Smooth in every channel, so a pixel of offset changes little; blue tells the views
// apart everywhere.
uint32_t PictureA(int32_t x, int32_t y) {
  // Red rises by 4 a row and green by 2 a column; Mismatches' tolerance in the software comparison
  // leans on these small steps.
  return 0xFF000000u | (static_cast<uint32_t>(y * 4) << 16) | (static_cast<uint32_t>(x * 2) << 8) |
         230u;
}
uint32_t PictureB(int32_t x, int32_t y) {
  // Red falls from 255 to 1 across the width, and green rises from 40 to 166 down the height.
  return 0xFF000000u | (static_cast<uint32_t>(255 - x * 2) << 16) |
         (static_cast<uint32_t>(40 + y * 2) << 8) | 20u;
}

using Pixels = std::vector<uint32_t>;  // BGR as 0x00RRGGBB, row after row

int32_t Channel(uint32_t pixel, int32_t shift) {
  // Shift 0 is blue, 8 green and 16 red.
  return static_cast<int32_t>((pixel >> shift) & 0xFF);
}
int32_t Difference(uint32_t a, uint32_t b) {
  // The largest difference in one channel, not the sum, so a tolerance applies to each channel
  // alone.
  int32_t most = 0;
  for (int32_t shift : {0, 8, 16})
    most = std::max(most, std::abs(Channel(a, shift) - Channel(b, shift)));
  return most;
}

// Goes through GetPixelAddress for each pixel, so the padding at the end of a row never gets into
// the result.
Pixels ReadSurface(ISurface* surface) {
  Pixels pixels;
  for (int32_t y = 0; y < surface->GetHeight(); ++y) {
    for (int32_t x = 0; x < surface->GetWidth(); ++x) {
      uint32_t value = 0;
      std::memcpy(&value, surface->GetPixelAddress(x, y), 4);
      // The top byte is dropped, since alpha plays no part in comparing pictures.
      pixels.push_back(value & 0xFFFFFF);
    }
  }
  return pixels;
}

// Writes all four bytes of a pixel, alpha included. A picture function has to be valid for the
// surface's full size.
void FillSurface(ISurface* surface, uint32_t (*picture)(int32_t, int32_t)) {
  for (int32_t y = 0; y < surface->GetHeight(); ++y) {
    for (int32_t x = 0; x < surface->GetWidth(); ++x) {
      const uint32_t value = picture(x, y);
      std::memcpy(surface->GetPixelAddress(x, y), &value, 4);
    }
  }
}

// Lays the picture out as ReadSurface does, so the two can be compared index by index.
Pixels Expected(uint32_t (*picture)(int32_t, int32_t)) {
  Pixels pixels;
  for (int32_t y = 0; y < kPictureHeight; ++y) {
    for (int32_t x = 0; x < kPictureWidth; ++x) pixels.push_back(picture(x, y) & 0xFFFFFF);
  }
  return pixels;
}

// Pixels of `got` farther than `tolerance` from `want` at the same place, and (with
// `reach` 1) from every pixel of `want` around it: a geometry that agrees away from
// its edges has none.
int32_t Mismatches(const Pixels& got, const Pixels& want, int32_t tolerance, int32_t reach = 0,
                   std::string* first = nullptr) {
  // A pixel counts once, however many neighbours it differs from. With reach 1 the inner 126 x 62
  // pixels are each compared with the 3 x 3 block around them, and one close neighbour is enough.
  int32_t count = 0;
  // With a reach, the screen's outer frame is left out too: filtering differs there.
  for (int32_t y = reach; y < kPictureHeight - reach; ++y) {
    for (int32_t x = reach; x < kPictureWidth - reach; ++x) {
      const uint32_t g = got[static_cast<size_t>(y) * kPictureWidth + x];
      bool near = false;
      for (int32_t dy = -reach; dy <= reach && !near; ++dy) {
        for (int32_t dx = -reach; dx <= reach && !near; ++dx) {
          const int32_t wx = x + dx, wy = y + dy;
          if (wx < 0 || wy < 0 || wx >= kPictureWidth || wy >= kPictureHeight) continue;
          near = Difference(g, want[static_cast<size_t>(wy) * kPictureWidth + wx]) <= tolerance;
        }
      }
      // The order of the tests matters: count rises only for a mismatch, and its old value 0 picks
      // out the first one to describe. Without a mismatch the caller's text is left as it was.
      if (!near && count++ == 0 && first != nullptr) {
        char text[96];
        std::snprintf(text, sizeof text, "first at (%d, %d): %06X, wanted %06X", x, y, g,
                      want[static_cast<size_t>(y) * kPictureWidth + x]);
        *first = text;
      }
    }
  }
  return count;
}

class DXKindPictureTest : public ::testing::Test {
 protected:
  // The surface factories come first and go last. Where no OpenGL device can be had the tests are
  // skipped, not failed; TearDown still runs then, so it checks its pointers.
  void SetUp() override {
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(graph::CreateGraph());
    ASSERT_TRUE(graph::GetGraph()->Init());
    factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    if (!gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context can be made here";
    // No recording adapter here, since these tests need real pixels.
    gpu::SetAdapterFactory(nullptr);
    engine_ = new graphengine::CGraphEngine();
    engine_->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
    if (!engine_->CreateDevice()) GTEST_SKIP() << "no OpenGL device";
    target_ = engine_->CreateRenderTexture();
    ASSERT_TRUE(target_->Create(kPictureWidth, kPictureHeight, 1, graphengine::kFormatKindA8R8G8B8,
                                0, false));
    // Puts PictureA and PictureB into textures by way of a surface, which is needed only for the
    // upload call.
    for (auto [texture, picture] : {std::pair{&textureA_, &PictureA}, {&textureB_, &PictureB}}) {
      ISurface* surface = factory_->CreateWithAlpha(kPictureWidth, kPictureHeight, 32);
      FillSurface(surface, picture);
      *texture = engine_->CreateTexture();
      ASSERT_TRUE((*texture)->CreateFromSurface(surface, false));
      surface->Release();
    }
    // A full-screen strip for painting a view, with the same half-pixel offset as the kinds use,
    // so each texel falls on its own pixel.
    ASSERT_TRUE(quad_.Fill(engine_, 4));
    DXVertex* v = quad_.Lock();
    ASSERT_NE(v, nullptr);
    const float w = kPictureWidth, h = kPictureHeight;
    const DXVertex corners[4] = {{-0.5f, -0.5f, 0.5f, 1, kWhite, 0, 0},
                                 {w - 0.5f, -0.5f, 0.5f, 1, kWhite, 1, 0},
                                 {-0.5f, h - 0.5f, 0.5f, 1, kWhite, 0, 1},
                                 {w - 0.5f, h - 0.5f, 0.5f, 1, kWhite, 1, 1}};
    std::copy(corners, corners + 4, v);
    // The vertices have to be unlocked before DrawPicture can draw from the buffer.
    ASSERT_TRUE(quad_.Unlock());
  }
  void TearDown() override {
    // Emptied by hand because quad_ is a fixture member and would otherwise outlive the engine its
    // buffer came from.
    quad_.Empty();
    for (ITexture* t : {textureA_, textureB_}) {
      if (t != nullptr) t->Release();
    }
    if (target_ != nullptr) target_->Release();
    if (engine_ != nullptr) engine_->Release();
    gpu::SetAdapterFactory(nullptr);
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
  }

  // A picture drawn as the sprite engine draws a view into its capture.
  bool DrawPicture(ITexture* texture) {
    // Starts from the reset states, so whatever the driver set earlier cannot colour the capture.
    // The modes that follow are those of the opaque routine.
    engine_->ResetRenderStates();
    engine_->SetZEnable(false);
    engine_->SetZWriteEnable(false);
    engine_->SetColorOp(0, 1);
    engine_->SetAlphaOp(0, 0);
    engine_->SetBlendMode(0);
    engine_->SetTextureFilter(0, 0, false);
    // The chain stops at the first call that fails, so nothing is drawn without its texture and
    // buffer.
    return texture->SetToStage(0) && quad_.Buffer()->Bind() && quad_.Buffer()->DrawTriangleStrip();
  }

  // The Direct3D driver's frame of the type at the progress; empty when refused.
  Pixels DirectFrame(int32_t type, float progress) {
    auto* driver = static_cast<IViewTransitionD3D9*>(CreateViewTransition(kViewTransitionD3D9Guid));
    Pixels pixels;
    // The driver is sized and given its type before the scene opens; a type it does not know ends
    // here and gives an empty frame.
    bool ok = driver->Init(engine_, kPictureWidth, kPictureHeight, 0) && driver->Begin(type) &&
              engine_->BeginScene();
    if (ok) {
      // The previous view is B and the current one A. Each capture is closed before the next
      // begins, and both are closed before the target is opened.
      ok = driver->BeginPreviousViewCapture(engine_) && DrawPicture(textureB_) &&
           driver->EndPreviousViewCapture() && driver->BeginCurrentViewCapture(engine_) &&
           DrawPicture(textureA_) && driver->EndCurrentViewCapture();
      driver->SetProgress(progress);
      if (ok && target_->BeginRender()) {
        engine_->ResetRenderStates();
        ok = driver->Draw(engine_);
        // EndRender stands before ok so that it runs even when Draw failed, as does EndScene
        // below; the other order would leave the target open.
        ok = target_->EndRender() && ok;
      }
      ok = engine_->EndScene() && ok;
    }
    if (ok) {
      ISurface* surface = factory_->CreatePixelOnly(kPictureWidth, kPictureHeight, 32);
      if (target_->CopyToSurface(surface)) pixels = ReadSurface(surface);
      surface->Release();
    }
    // End and Release run on every path, also when the type was refused.
    driver->End();
    driver->Release();
    return pixels;
  }

  // The software driver's frame over a black target; empty when it has no kind yet.
  Pixels SoftwareFrame(int32_t type, float progress) {
    auto* driver = static_cast<IViewTransition*>(CreateViewTransition(kViewTransitionGuid));
    Pixels pixels;
    if (driver->Init(kPictureWidth, kPictureHeight)) {
      // The same roles as in DirectFrame, so both drivers go from B to A and their frames can be
      // compared.
      FillSurface(driver->GetCurrentViewSurface(), &PictureA);
      FillSurface(driver->GetPreviousViewSurface(), &PictureB);
      ISurface* target = factory_->CreatePixelOnly(kPictureWidth, kPictureHeight, 32);
      // A known background, so a pixel the software kind fails to write shows up as black.
      FillSurface(target, [](int32_t, int32_t) { return 0xFF000000u; });
      if (driver->Begin(type) && driver->Draw(target, progress)) pixels = ReadSurface(target);
      target->Release();
      driver->End();
    }
    driver->Release();
    return pixels;
  }

  ISurfaceFactory* factory_ = nullptr;
  graphengine::CGraphEngine* engine_ = nullptr;
  IRenderTexture* target_ = nullptr;
  ITexture* textureA_ = nullptr;
  ITexture* textureB_ = nullptr;
  VertexBufferHolder quad_;
};

TEST_F(DXKindPictureTest, EveryTypeShowsBAtTheStartAndAAtTheEnd) {
  const Pixels a = Expected(&PictureA), b = Expected(&PictureB);
  // The unused number 53 is refused by the driver as well, not just by MakeDXKind.
  EXPECT_TRUE(DirectFrame(53, 0.5f).empty());
  for (int32_t type = 1; type <= 60; ++type) {
    if (type == 53) continue;
    SCOPED_TRACE(type);
    const Pixels start = DirectFrame(type, 0.0f), end = DirectFrame(type, 1.0f);
    // A refused frame is empty, and stopping here keeps Mismatches from indexing into it.
    ASSERT_EQ(start.size(), b.size());
    ASSERT_EQ(end.size(), a.size());
    std::string first;
    // The blinds' first slat: column or row 0 is already A.
    const bool columnSlat = type == 8 || type == 9, rowSlat = type == 7 || type == 9;
    Pixels startWanted = b;
    for (int32_t y = 0; y < kPictureHeight; ++y) {
      for (int32_t x = 0; x < kPictureWidth; ++x) {
        // At progress 0 the blinds already have one slat a pixel wide at the left or top, and type
        // 9 has both, so A is expected there.
        if ((columnSlat && x == 0) || (rowSlat && y == 0)) {
          startWanted[static_cast<size_t>(y) * kPictureWidth + x] =
              a[static_cast<size_t>(y) * kPictureWidth + x];
        }
      }
    }
    // Turned a whole turn through linear filtering: within a step of the picture.
    const int32_t tolerance = type >= 20 && type <= 23 ? 2 : 0;
    // Reach 0 compares pixel with pixel and takes in the outer frame too.
    EXPECT_EQ(Mismatches(start, startWanted, tolerance, 0, &first), 0) << first;
    EXPECT_EQ(Mismatches(end, a, tolerance, 0, &first), 0) << first;
  }
}

TEST_F(DXKindPictureTest, CrossFadeMixesByTheVertexAlpha) {
  const Pixels a = Expected(&PictureA), b = Expected(&PictureB);
  for (float progress : {0.25f, 0.5f, 0.75f}) {
    // Cut to a whole number as in the vertices: 0.25, 0.5 and 0.75 give 63, 127 and 191.
    const int32_t alpha = static_cast<int32_t>(progress * 255);
    Pixels want(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      uint32_t mixed = 0;
      for (int32_t shift : {0, 8, 16}) {
        // Adding 127 rounds to the nearest value. At progress 0.5 blue is (230 * 127 + 20 * 128 +
        // 127) / 255 = 125.
        const int32_t c =
            (Channel(a[i], shift) * alpha + Channel(b[i], shift) * (255 - alpha) + 127) / 255;
        mixed |= static_cast<uint32_t>(c) << shift;
      }
      want[i] = mixed;
    }
    std::string first;
    // A step of 1 is allowed, as the device may round its blend differently.
    EXPECT_EQ(Mismatches(DirectFrame(1, progress), want, 1, 0, &first), 0)
        << progress << " " << first;
  }
}

TEST_F(DXKindPictureTest, SoftwareAndDirect3DFormsAgreeAwayFromEdges) {
  const int32_t types[] = {1,  12, 13, 45, 46, 7,  8,  9,  43, 44, 48, 20, 21, 22,
                           23, 39, 54, 55, 56, 57, 58, 59, 60, 14, 15, 16, 17};
  int32_t compared = 0;
  for (int32_t type : types) {
    // The ends are left to the test above; here both views are partly on screen.
    for (float progress : {0.25f, 0.5f, 0.75f}) {
      SCOPED_TRACE(testing::Message() << type << " at " << progress);
      const Pixels software = SoftwareFrame(type, progress);
      if (software.empty()) continue;  // that software kind is not here
      const Pixels direct = DirectFrame(type, progress);
      ASSERT_EQ(direct.size(), software.size());
      std::string first;
      // A star's tips are thinner than a pixel; the two rasterisers may keep a
      // different pixel of one.
      const int32_t allowed = type >= 14 && type <= 17 ? 3 : 0;
      // One pixel of offset changes a channel by at most 4 inside a picture, so 6 forgives small
      // shifts. A pixel from the wrong view still stands out, as blue differs by 210.
      EXPECT_LE(Mismatches(direct, software, 6, 1, &first), allowed) << first;
      ++compared;
    }
  }
  // Goes into the test report, because skipped types would otherwise pass without a sign. With all
  // 27 types present it is 81.
  RecordProperty("compared", compared);
}

TEST_F(DXKindPictureTest, ThinScreensAndOddProgressDrawEveryType) {
  const struct { int32_t w, h; } sizes[] = {{1, 1}, {1, 600}, {600, 1}};
  for (const auto& size : sizes) {
    auto* driver = static_cast<IViewTransitionD3D9*>(CreateViewTransition(kViewTransitionD3D9Guid));
    // The driver gets the thin size while target_ keeps its 128 x 64, so the checks are on whether
    // the calls succeed and not on pixels.
    ASSERT_TRUE(driver->Init(engine_, size.w, size.h, 0));
    ASSERT_TRUE(engine_->BeginScene());
    for (int32_t type = 1; type <= 60; ++type) {
      if (type == 53) continue;
      SCOPED_TRACE(testing::Message() << type << " " << size.w << "x" << size.h);
      // One driver runs through the types in turn, so each Begin has to work after the End of the
      // type before it.
      ASSERT_TRUE(driver->Begin(type));
      // The capture is opened and closed without drawing, and the current view is not captured at
      // all; Draw has to succeed even so.
      ASSERT_TRUE(driver->BeginPreviousViewCapture(engine_));
      ASSERT_TRUE(driver->EndPreviousViewCapture());
      for (float progress : {-0.5f, 0.5f, 1.5f, NAN}) {
        // The odd values go in through the driver here, where the earlier tiny-target test hands
        // them to the kinds directly.
        driver->SetProgress(progress);
        ASSERT_TRUE(target_->BeginRender());
        EXPECT_TRUE(driver->Draw(engine_));
        ASSERT_TRUE(target_->EndRender());
      }
      EXPECT_TRUE(driver->End());
    }
    EXPECT_TRUE(engine_->EndScene());
    driver->Release();
  }
}

}  // namespace
}  // namespace dx_kinds_test
}  // namespace viewtrans
