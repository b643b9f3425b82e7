// Shadow maps, the shadow frame and the renderer's shadow steps on the recording
// device, with the game's shader sources in the test's game folder.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/core/renderer.h"
#include "engine3d/core/shadow_frame.h"
#include "engine3d/core/shadow_map.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/scene/instance.h"
#include "engine3d/shader/shader_manager.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/surface/surface_factory.h"
#include "platform/gpu/device.h"
#include "platform/ui/message_box.h"
#include "tests/engine3d/device_fixture.h"

namespace harroengine {
namespace {

using platform::gpu::SharedRecordingLog;

class ShadowDeviceTest : public testsupport::EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    namespace fs = std::filesystem;
    const fs::path to = game_.path() / "Data" / "Shader";
    fs::create_directories(to);
    fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader", to,
             fs::copy_options::recursive);
    manager_ = std::make_unique<CShaderManager>(engine_);
  }
  void TearDown() override {
    manager_.reset();
    EngineDeviceTest::TearDown();
  }

  std::unique_ptr<CShaderManager> manager_;
};

TEST_F(ShadowDeviceTest, SplitsAreMadeBySizeLevelAndFailWithTheirMessages) {
  CShadowMapSet set;
  set.SetShaderManager(manager_.get());
  ASSERT_TRUE(set.Create(3, 2, 0, engine_)) << ::testing::PrintToString(TakeMessages());
  ASSERT_EQ(set.Count(), 3);
  EXPECT_EQ(set.Split(2)->Width(), 1024);
  EXPECT_EQ(set.Split(2)->RenderTexture()->GetWidth(), 1024);
  EXPECT_EQ(set.Level(), 2);
  EXPECT_EQ(set.Split(3), nullptr);
  const common::Matrix4 identity = common::MatrixIdentity();
  for (const common::Matrix4& m : {set.GetTextureMatrix(3), set.GetLightView(-1)}) {
    EXPECT_EQ(std::memcmp(&m, &identity, sizeof m), 0);
  }

  // Failures: the splits made before stay, the failed one goes.
  SharedRecordingLog().failing.insert("CreateDepthStencilSurface");
  EXPECT_FALSE(set.Create(2, 2, 0, engine_));
  SharedRecordingLog().failing.clear();
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{messages::engine3d::kShadowMapBufferFailed});
  EXPECT_EQ(set.Count(), 0);

  CShadowMapSet noShaders;
  EXPECT_FALSE(noShaders.Create(1, 2, 0, engine_));
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{messages::engine3d::kShadowMapShaderFailed});
}

// A view whose shadow-map shaders fail is built again every frame: each attempt must
// not make (and drop) the split's megabytes of target and depth buffer. Without a
// shader manager, and with a shader source that does not compile, no buffer is made.
TEST_F(ShadowDeviceTest, SplitsWhoseShadersFailMakeNoBuffers) {
  namespace fs = std::filesystem;
  const fs::path broken = game_.path() / "Data" / "Shader" / "ShadowMap" / "vs_shadowmap.fx";
  ASSERT_TRUE(fs::exists(broken));
  std::FILE* file = std::fopen(broken.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  std::fputs("\nthis is no shader {\n", file);
  std::fclose(file);
  for (CShaderManager* shaders : {static_cast<CShaderManager*>(nullptr), manager_.get()}) {
    CShadowMapSet set;
    set.SetShaderManager(shaders);
    SharedRecordingLog().Clear();
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(set.Create(1, 2, 0, engine_));
    EXPECT_EQ(SharedRecordingLog().Count("CreateTexture"), 0u) << (shaders != nullptr);
    EXPECT_EQ(SharedRecordingLog().Count("CreateDepthStencilSurface"), 0u);
    const std::vector<std::string> boxes = TakeMessages();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), messages::engine3d::kShadowMapShaderFailed);
  }
}

TEST_F(ShadowDeviceTest, SplitRendersCastersWithTheirConstants) {
  CShadowMapSet set;
  set.SetShaderManager(manager_.get());
  ASSERT_TRUE(set.Create(1, 6, 1, engine_));
  set.SetSplitBias(0.25f);
  EXPECT_FALSE(set.UpdateSplit(0, 2, {}, 0.0f, 1.0f));  // no such method
  EXPECT_FALSE(set.UpdateSplit(1, 0, {}, 0.0f, 1.0f));
  ASSERT_TRUE(set.UpdateSplit(0, 0, {}, 0.0f, 1.0f));
  ASSERT_TRUE(engine_->BeginScene());
  SharedRecordingLog().Clear();
  ASSERT_TRUE(set.BeginSplit(0));
  CShadowMap& split = *set.Split(0);
  EXPECT_TRUE(split.Rendering());
  EXPECT_FALSE(split.BeginTarget());  // already rendering
  EXPECT_EQ(SharedRecordingLog().Lines("SetPixelShaderConstantF"),
            std::vector<std::string>{"SetPixelShaderConstantF(0, 1, [0.25 0 0 0])"});

  // A rigid caster: the world matrix through the light, four registers.
  ASSERT_TRUE(split.BeginInstance(common::MatrixIdentity(), false, nullptr, nullptr));
  // Skinned: the same four, then two a bone from c4; a bone outside the list sends nothing.
  harroengine::CBonePose bones;
  bones.Write([](std::vector<common::Matrix4>& m) {
    m.assign(2, common::MatrixTranslation({1, 2, 3}));
  });
  const std::vector<int32_t> palette{1, 0};
  SharedRecordingLog().Clear();
  ASSERT_TRUE(split.BeginInstance(common::MatrixIdentity(), true, &bones, &palette));
  const auto sent = SharedRecordingLog().Lines("SetVertexShaderConstantF");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].find("SetVertexShaderConstantF(0, 4, "), 0u) << sent[0];
  // Translation (1, 2, 3): dual part (0.5, 1, 1.5, -0) after the real (0, 0, 0, 1).
  EXPECT_EQ(sent[1], "SetVertexShaderConstantF(4, 4, [0 0 0 1 0.5 1 1.5 -0 0 0 0 1 0.5 1 1.5 -0])");
  // The same pose again sends only the world matrix; a new pose, or a caster after a
  // rebind, sends its palette again.
  const auto paletteSends = [&](const harroengine::CBonePose& pose, bool skinned) {
    SharedRecordingLog().Clear();
    EXPECT_TRUE(split.BeginInstance(common::MatrixIdentity(), skinned, &pose, &palette));
    size_t count = 0;
    for (const auto& line : SharedRecordingLog().Lines("SetVertexShaderConstantF"))
      count += line.find("SetVertexShaderConstantF(4, ") == 0;
    return count;
  };
  EXPECT_EQ(paletteSends(bones, true), 0u);
  bones.Write([](std::vector<common::Matrix4>& m) { m[0] = common::MatrixIdentity(); });
  EXPECT_EQ(paletteSends(bones, true), 1u);
  EXPECT_EQ(paletteSends(bones, true), 0u);
  EXPECT_EQ(paletteSends(bones, false), 0u);
  EXPECT_EQ(paletteSends(bones, true), 1u);
  SharedRecordingLog().Clear();
  const std::vector<int32_t> bad{0, -1};
  EXPECT_FALSE(split.BeginInstance(common::MatrixIdentity(), true, &bones, &bad));
  const std::vector<int32_t> past{2};
  EXPECT_FALSE(split.BeginInstance(common::MatrixIdentity(), true, &bones, &past));
  EXPECT_FALSE(split.BeginInstance(common::MatrixIdentity(), true, nullptr, &palette));
  EXPECT_EQ(SharedRecordingLog().Count("SetVertexShaderConstantF"), 0u);

  // The blob disc: 33 vertices, 32 triangles.
  ASSERT_TRUE(split.DrawDisc(common::MatrixIdentity()));
  const auto draws = SharedRecordingLog().Lines("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0], "DrawIndexedPrimitive(4, 0, 0, 33, 0, 32)");
  EXPECT_TRUE(split.End());
  EXPECT_FALSE(split.Rendering());
  EXPECT_FALSE(split.End());
  EXPECT_TRUE(engine_->EndScene());
}

// The render state `state` as the log last set it, or `otherwise`.
uint32_t LastRenderState(const std::vector<std::string>& lines, uint32_t state,
                         uint32_t otherwise) {
  uint32_t value = otherwise;
  for (const std::string& line : lines) {
    unsigned s = 0, v = 0;
    if (std::sscanf(line.c_str(), "SetRenderState(%u, %u)", &s, &v) == 2 && s == state) value = v;
  }
  return value;
}

// An alpha-tested caster draws through the cut-out variant of the map's pixel shader
// (the texture bit, nTexture = 1: a game's shader that knows nothing of cut-outs
// draws them whole), with its texture on stage 0, its uv scale and scroll in c1 and
// the cut in c2.x; the others through the plain one, which has no cut to make and
// keeps the device's early depth test. No test of the device's ever takes the
// shader's output alpha. A mirrored caster culls the other turn, and the split ends
// on the usual one.
TEST_F(ShadowDeviceTest, CutCastersTakeTheirCutFromTheShaderAndMirroredOnesTheOtherCull) {
  namespace rs = platform::gpu::rs;
  EXPECT_EQ(ShadowMapPixelShaderKey(false), 0x14000000u);
  EXPECT_EQ(ShadowMapPixelShaderKey(true), 0x16000000u);
  EXPECT_EQ(ShadowMapPixelShaderKey(false, true), 0x14000010u);
  EXPECT_EQ(ShadowMapPixelShaderKey(true, true), 0x16000010u);
  CShadowMapSet set;
  set.SetShaderManager(manager_.get());
  ASSERT_TRUE(set.Create(1, 6, 0, engine_));
  set.SetSplitBias(0.25f);
  set.SetCutoutFilter(1);
  ASSERT_TRUE(set.UpdateSplit(0, 0, {}, 0.0f, 1.0f));
  surfacefactory::CSurfaceFactory factory{true};
  ISurface* surface = factory.CreateWithAlpha(4, 4, 32);
  ITexture* texture = engine_->CreateTexture();
  ASSERT_TRUE(texture->CreateFromSurface(surface, false));
  ASSERT_TRUE(engine_->BeginScene());
  ASSERT_TRUE(set.BeginSplit(0));
  CShadowMap& split = *set.Split(0);

  ShadowCutout cutout;
  cutout.texture = texture;
  cutout.uvScale[0] = 2.0f;
  cutout.uvScale[1] = 3.0f;
  cutout.uvOffset[0] = 0.25f;
  cutout.uvOffset[1] = 0.5f;
  common::Matrix4 mirrored = common::MatrixIdentity();
  mirrored.at(0, 0) = -1.0f;
  char cutText[32];
  std::snprintf(cutText, sizeof cutText, "%g", static_cast<double>(harroengine::kSpriteAlphaCut));
  const std::string cut = "SetPixelShaderConstantF(2, 1, [" + std::string(cutText) + " 0 0 0])";
  SharedRecordingLog().Clear();
  ASSERT_TRUE(split.BeginInstance(mirrored, false, nullptr, nullptr, &cutout));
  std::vector<std::string> log = SharedRecordingLog().Lines();
  EXPECT_EQ(LastRenderState(log, rs::kAlphaTestEnable, 0), 0u);
  EXPECT_EQ(LastRenderState(log, rs::kCullMode, 0), 2u);  // D3DCULL_CW
  const std::string bias = "SetPixelShaderConstantF(0, 1, [0.25 0 0 0])";
  EXPECT_EQ(SharedRecordingLog().Lines("SetPixelShaderConstantF"),
            (std::vector<std::string>{bias, cut, "SetPixelShaderConstantF(1, 1, [2 3 0.25 0.5])"}));
  const std::vector<std::string> textures = SharedRecordingLog().Lines("SetTexture");
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0].find("SetTexture(0, "), 0u) << textures[0];

  // A whole caster after it: the plain shader again, with its bias; no alpha test.
  SharedRecordingLog().Clear();
  ASSERT_TRUE(split.BeginInstance(common::MatrixIdentity(), false, nullptr, nullptr));
  log = SharedRecordingLog().Lines();
  EXPECT_EQ(LastRenderState(log, rs::kAlphaTestEnable, 0), 0u);
  EXPECT_EQ(LastRenderState(log, rs::kCullMode, 0), 3u);  // D3DCULL_CCW
  EXPECT_EQ(SharedRecordingLog().Lines("SetPixelShaderConstantF"), std::vector<std::string>{bias});

  // A cut-out without a texture draws whole with the shader bound.
  SharedRecordingLog().Clear();
  ShadowCutout bare;
  ASSERT_TRUE(split.BeginInstance(common::MatrixIdentity(), false, nullptr, nullptr, &bare));
  EXPECT_EQ(SharedRecordingLog().Count("SetPixelShaderConstantF"), 0u);

  ASSERT_TRUE(split.BeginInstance(mirrored, false, nullptr, nullptr, &cutout));
  SharedRecordingLog().Clear();
  ASSERT_TRUE(split.End());
  log = SharedRecordingLog().Lines();
  EXPECT_EQ(LastRenderState(log, rs::kCullMode, 0), 3u);
  EXPECT_TRUE(engine_->EndScene());
  texture->Release();
  surface->Release();
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ShadowDeviceTest, FrameTargetIsTheViewDividedAndTheQuadCoversTheView) {
  struct Case {
    int32_t divisor, width, height;
    int32_t targetWidth, targetHeight;
  };
  // A view one pixel across keeps a target of one texel.
  for (const Case& c :
       {Case{2, 800, 600, 400, 300}, Case{2, 801, 601, 400, 300}, Case{1, 801, 601, 801, 601},
        Case{2, 2, 1, 1, 1}, Case{2, 1, 1, 1, 1}, Case{2, 3, 3, 1, 1}, Case{2, 4096, 1, 2048, 1},
        Case{2, 1, 4096, 1, 2048}, Case{1, 1, 1, 1, 1}}) {
    CShadowFrame frame;
    frame.SetShaderManager(manager_.get());
    ASSERT_TRUE(frame.Create(c.divisor, c.width, c.height, 0, engine_));
    EXPECT_EQ(frame.target.width, c.targetWidth);
    EXPECT_EQ(frame.target.height, c.targetHeight);
    EXPECT_EQ(frame.blur.targetB.width, c.targetWidth);
    EXPECT_EQ(frame.quad.width, static_cast<float>(c.width));
    EXPECT_EQ(frame.quad.height, static_cast<float>(c.height));
    EXPECT_EQ(frame.quad.colour, kShadowFrameColour);
    EXPECT_EQ(frame.blurKind, 3);
    EXPECT_EQ(frame.width, c.width);
  }
  CShadowFrame frame;
  frame.SetShaderManager(manager_.get());
  EXPECT_FALSE(frame.Place(0, 0));  // nothing to place yet
  ASSERT_TRUE(frame.Create(2, 64, 32, 0, engine_));
  EXPECT_EQ(frame.quad.x, 0.0f);
  // A view away from the target's corner: the quad covers it there, at its size.
  ASSERT_TRUE(frame.Place(344, 124));
  EXPECT_EQ(frame.quad.x, 344.0f);
  EXPECT_EQ(frame.quad.y, 124.0f);
  EXPECT_EQ(frame.quad.width, 64.0f);
  EXPECT_EQ(frame.quad.height, 32.0f);
  EXPECT_EQ(frame.quad.colour, kShadowFrameColour);
  ASSERT_TRUE(engine_->BeginScene());
  SharedRecordingLog().Clear();
  EXPECT_TRUE(frame.Composite(engine_));
  EXPECT_EQ(SharedRecordingLog().Count("DrawPrimitive"), 1u);
  frame.Release();
  EXPECT_FALSE(frame.Composite(engine_));
  EXPECT_TRUE(engine_->EndScene());
}

// ---- The renderer's shadow steps --------------------------------------------------------

// Notes every pass it is drawn in.
class PassNote final : public CDrawInstance {
 public:
  explicit PassNote(std::string& trace) : trace_(trace) {}
  bool Draw(int32_t pass, CDrawContext* context, IGraphEngine*) override {
    trace_ += std::to_string(pass);
    if (pass == 5) splitCount = context->splitCount;
    return true;
  }
  float GetDepth() override { return 0.0f; }
  int32_t splitCount = -1;

 private:
  std::string& trace_;
};

class CasterObject final : public CViewObject {
 public:
  explicit CasterObject(std::string& trace) : note(trace), trace_(trace) {}
  bool Fits(const CInstance&, const ViewSettings&) override { return true; }
  bool IsLoading() override { return false; }
  bool Finish(IGraphEngine*) override { return true; }
  bool Build(CInstance&, const ViewFrame&, IGraphEngine*) override { return true; }
  void CollectDrawInstances(std::vector<CDrawInstance*>& out) override { out.push_back(&note); }
  bool GetShadowBound(ShadowBound& bound) override {
    bound = {{0, 0, 0}, 1};
    return true;
  }
  bool DrawShadowMap(IGraphEngine*, IShadowMapSplit& split, int32_t) override {
    trace_ += "m";
    return split.DrawDisc(common::MatrixIdentity());
  }
  PassNote note;

 private:
  std::string& trace_;
};

class CasterMaker final : public IViewObjectMaker {
 public:
  std::unique_ptr<CViewObject> Make(CInstance&, const ViewSettings&, const ViewObjectSources&,
                                    IGraphEngine*) override {
    auto object = std::make_unique<CasterObject>(trace);
    last = object.get();
    return object;
  }
  std::string trace;
  CasterObject* last = nullptr;
};

class RendererShadowTest : public ShadowDeviceTest {
 protected:
  void SetUp() override {
    ShadowDeviceTest::SetUp();
    scene_.Reset();
    scene_.viewport = {0, 0, 64, 32};
    scene_.renderMode = 2;
    scene_.shadowMode = 1;
    auto* instance = new CInstance(&scene_.instances);
    instance->type = kInstanceStaticModel;
    instance->name = "a";
    scene_.instances.push_back(instance);
    renderer_.SetThreadLoadingMode(false);
    renderer_.SetResourceManager(&resources_);
    ASSERT_TRUE(renderer_.Init(engine_, &scene_)) << ::testing::PrintToString(TakeMessages());
  }
  void TearDown() override {
    renderer_.ReleaseDeviceObjects();
    ShadowDeviceTest::TearDown();
  }
  bool Frame() {
    maker_.trace.clear();
    return renderer_.Build(16) && engine_->BeginScene() && renderer_.Draw() && engine_->EndScene();
  }

  surfacefactory::CSurfaceFactory factory_{true};
  CResourceManager resources_{nullptr, nullptr, &factory_, nullptr};
  CasterMaker maker_;
  CScene scene_;
  CRenderer renderer_{&maker_};
};

TEST_F(RendererShadowTest, ShadowModesBuildMapsFrameAndPassFive) {
  struct Case {
    int32_t type, mode;
    int32_t splits, frameWidth;
    const char* trace;
  };
  const Case cases[] = {{0, 1, 1, 32, "m50126"},
                        {1, 3, 3, 64, "mmm50126"},
                        {1, 2, 3, 64, "mmm50126"},
                        {0, 2, 1, 64, "m50126"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.mode);
    scene_.shadowMapType = c.type;
    scene_.shadowMode = c.mode;
    ASSERT_TRUE(Frame()) << ::testing::PrintToString(TakeMessages());
    EXPECT_TRUE(renderer_.ShadowsActive());
    EXPECT_EQ(renderer_.ShadowMaps().Count(), c.splits);
    EXPECT_EQ(renderer_.ShadowFrame().target.width, c.frameWidth);
    // Maps, then the projection pass, then the main passes.
    EXPECT_EQ(maker_.trace, std::string(c.trace) + "7");
    EXPECT_EQ(maker_.last->note.splitCount, c.splits);
    EXPECT_EQ(renderer_.DrawContext().shadowSplits[0].filterMagnitude,
              scene_.shadowFilterMagnitude);
  }
  // The slices' depths reach the split records.
  EXPECT_EQ(renderer_.DrawContext().shadowSplits[1].splitDepth, 0.965f);
  // Switched off: everything goes.
  scene_.shadowMode = 0;
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(renderer_.ShadowsActive());
  EXPECT_TRUE(renderer_.ShadowMaps().Empty());
  EXPECT_EQ(maker_.trace, "01267");
}

TEST_F(RendererShadowTest, NoShadowsWithoutFloatTargetsOrAboveModeOne) {
  SharedRecordingLog().unsupportedFormats.insert(platform::gpu::fmt::kR32F);
  ASSERT_TRUE(renderer_.Init(engine_, &scene_));
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(renderer_.ShadowsActive());
  EXPECT_EQ(maker_.trace, "01267");
  SharedRecordingLog().unsupportedFormats.clear();
  ASSERT_TRUE(renderer_.Init(engine_, &scene_));
  scene_.renderMode = 1;
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(renderer_.ShadowsActive());
  EXPECT_TRUE(TakeMessages().empty());
}

// Both fail every frame, and the view goes without shadows: mode 4 (no frame for it,
// no message of its own) says so once, map type 2 (no fit) at each draw.
TEST_F(RendererShadowTest, ModeFourAndMapTypeTwoFailEveryFrame) {
  const std::string withoutShadows =
      common::FormatString(messages::engine3d::kEffectDropped, messages::engine3d::kEffectShadows);
  scene_.shadowMode = 4;
  EXPECT_FALSE(renderer_.Build(0));
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{withoutShadows});
  EXPECT_FALSE(renderer_.Build(0));
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_FALSE(renderer_.ShadowsActive());

  scene_.shadowMode = 1;
  scene_.shadowMapType = 2;
  for (int i = 0; i < 2; ++i) {
    // The view is drawn, without them.
    EXPECT_TRUE(Frame());
    EXPECT_FALSE(renderer_.FrameWhole());
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{messages::engine3d::kShadowMapBuildFailed,
                                                        withoutShadows}));
  }
}

TEST_F(RendererShadowTest, DebugInfoModeShowsTheMapsInPlaceOfTheLatePasses) {
  scene_.debugInfoMode = 1;
  scene_.shadowMapType = 1;
  ASSERT_TRUE(renderer_.Build(0));
  ASSERT_TRUE(engine_->BeginScene());
  SharedRecordingLog().Clear();
  ASSERT_TRUE(renderer_.Draw());
  ASSERT_TRUE(engine_->EndScene());
  EXPECT_EQ(maker_.trace, "mmm501");
  // Three debug quads, the shadow frame's composite and the blur's two passes.
  EXPECT_EQ(SharedRecordingLog().Count("DrawPrimitive"), 3u + 1u + 2u);
}

// ---- The composite on OpenGL (llvmpipe when headless) ------------------------------------

class ShadowCompositePictureTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetTranscriptToStderr(false);
    SetEngineMainThread();
    SetEngineErrorsImmediate(true);
    namespace fs = std::filesystem;
    fs::create_directories(game_.path() / "Data");
    fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader",
             game_.path() / "Data" / "Shader", fs::copy_options::recursive);
    platform::gpu::SetAdapterFactory(nullptr);
    engine_ = new graphengine::CGraphEngine();
    engine_->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
    engine_->SetDXOption(&options_);
    if (!engine_->CreateDevice()) GTEST_SKIP() << "no OpenGL device here";
    manager_ = std::make_unique<CShaderManager>(engine_);
  }
  void TearDown() override {
    manager_.reset();
    engine_->ReleaseDXPlugins();
    engine_->ReleaseDirect3D();
    engine_->Release();
    TakeMessages();
    platform::SetTranscriptToStderr(true);
    GameFolderTest::TearDown();
  }

  graphtest::CFakeOption options_;
  graphengine::CGraphEngine* engine_ = nullptr;
  std::unique_ptr<CShaderManager> manager_;
};

TEST_F(ShadowCompositePictureTest, FullShadowKeepsAboutHalfOfTheColour) {
  constexpr int32_t kSide = 16;
  constexpr uint8_t kImage[3] = {0x40, 0x80, 0xC0};  // blue, green, red
  for (const int shadow : {0, 0x80, 0xFF}) {
    SCOPED_TRACE(shadow);
    CShadowFrame frame;
    frame.SetShaderManager(manager_.get());
    CRenderTarget image;
    ASSERT_TRUE(frame.Create(2, kSide, kSide, 0, engine_));
    ASSERT_TRUE(image.Create(kSide, kSide, graphengine::kFormatKindA8R8G8B8, true, 0, engine_));
    const auto grey = static_cast<uint32_t>(shadow);
    ASSERT_TRUE(engine_->BeginScene());
    ASSERT_TRUE(frame.target.Begin());
    ASSERT_TRUE(engine_->ClearTargetAndZ(0xFF000000u | grey << 16 | grey << 8 | grey, 1.0f));
    ASSERT_TRUE(frame.target.End());
    ASSERT_TRUE(frame.Blur(engine_));
    ASSERT_TRUE(image.Begin());
    ASSERT_TRUE(engine_->ClearTargetAndZ(0xFFC08040u, 1.0f));
    ASSERT_TRUE(frame.Composite(engine_));
    ASSERT_TRUE(image.End());
    ASSERT_TRUE(engine_->EndScene());

    auto* surface = new surfacefactory::CSurface(true);
    surface->Allocate(kSide, kSide, true, true);
    ASSERT_TRUE(image.renderTexture->CopyToSurface(surface));
    const double kept = 1.0 - 0.498 * shadow / 255.0;
    for (int32_t y = 0; y < kSide; y += 5) {
      for (int32_t x = 0; x < kSide; x += 5) {
        const uint8_t* pixel = surface->GetPixelAddress(x, y);
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(pixel[c], kImage[c] * kept, 2.0) << x << "," << y << " channel " << c;
        }
      }
    }
    surface->Release();
  }
}

// A mesh drawn before the composite leaves stage 0 wrapping; the composite still reads
// its shadow clamped, so a shadow along the left edge does not darken the right edge.
TEST_F(ShadowCompositePictureTest, ShadowAtOneEdgeLeavesTheOppositeEdgeWhateverStageZeroWas) {
  constexpr int32_t kSide = 16;
  CShadowFrame frame;
  frame.SetShaderManager(manager_.get());
  CRenderTarget image;
  ASSERT_TRUE(frame.Create(2, kSide, kSide, 0, engine_));
  ASSERT_TRUE(image.Create(kSide, kSide, graphengine::kFormatKindA8R8G8B8, true, 0, engine_));
  IViewport* leftColumn = engine_->CreateViewport();
  ASSERT_NE(leftColumn, nullptr);
  leftColumn->Set(0, 0, 1, kSide / 2, 0.0f, 1.0f);
  ASSERT_TRUE(engine_->BeginScene());
  ASSERT_TRUE(frame.target.Begin());
  ASSERT_TRUE(engine_->ClearTargetAndZ(0xFF000000u, 1.0f));
  ASSERT_TRUE(leftColumn->Apply());
  ASSERT_TRUE(engine_->ClearTargetAndZ(0xFFFFFFFFu, 1.0f));
  ASSERT_TRUE(leftColumn->Restore());
  ASSERT_TRUE(frame.target.End());
  ASSERT_TRUE(frame.Blur(engine_));
  ASSERT_TRUE(image.Begin());
  ASSERT_TRUE(engine_->ClearTargetAndZ(0xFFC08040u, 1.0f));
  ASSERT_TRUE(engine_->SetTextureClamp(0, false));
  ASSERT_TRUE(frame.Composite(engine_));
  ASSERT_TRUE(image.End());
  ASSERT_TRUE(engine_->EndScene());
  leftColumn->Release();

  auto* surface = new surfacefactory::CSurface(true);
  surface->Allocate(kSide, kSide, true, true);
  ASSERT_TRUE(image.renderTexture->CopyToSurface(surface));
  for (int32_t y = 0; y < kSide; ++y) {
    EXPECT_LT(surface->GetPixelAddress(0, y)[2], 0xB8) << "left edge, row " << y;
    EXPECT_EQ(surface->GetPixelAddress(kSide - 1, y)[2], 0xC0) << "right edge, row " << y;
  }
  surface->Release();
}

}  // namespace
}  // namespace harroengine
