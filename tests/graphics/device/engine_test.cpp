#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/device/graph_engine.h"
#include "graphics/surface/surface_factory.h"
#include "platform/text.h"
#include "platform/window/window.h"
#include "tests/graphics/device/engine_support.h"

namespace graphtest {
namespace engine_test {
namespace {

namespace gpu = platform::gpu;
using graphengine::CGraphEngine;

// The last argument of every logged call of that name.
std::vector<std::string> LastArguments(const gpu::RecordingLog& log, const char* name) {
  std::vector<std::string> out;
  for (const gpu::RecordedCall& call : log.calls) {
    if (call.name != name) continue;
    const size_t comma = call.args.rfind(", ");
    out.push_back(comma == std::string::npos ? call.args : call.args.substr(comma + 2));
  }
  return out;
}

std::string Argument(const gpu::RecordedCall& call, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) start = call.args.find(", ", start) + 2;
  return call.args.substr(start, call.args.find(", ", start) - start);
}

std::vector<std::string> Utf8Messages(std::vector<std::string> messages) {
  for (std::string& text : messages) text = platform::SjisToUtf8Lossy(text);
  return messages;
}

const std::string kDeviceFailed = "Direct3DDevice9の作成に失敗しました";
const std::string kMultiSampleRefused =
    "このビデオカードでは、指定されたアンチエイリアシングモードは\n対応していない可能性があります";

TEST_F(EngineTest, CreateDeviceIsIdempotentAndPrefersThePureHardwareDevice) {
  EXPECT_FALSE(engine_->HasDevice());
  ASSERT_TRUE(engine_->CreateDevice());
  ASSERT_TRUE(engine_->CreateDevice());
  EXPECT_TRUE(engine_->HasDevice());
  EXPECT_EQ(LastArguments(Log(), "CreateDevice"), std::vector<std::string>{"80"});
  // The offscreen size, automatic D16 depth, no vertical sync by default.
  EXPECT_EQ(Log().Lines("CreateDevice")[0], "CreateDevice(640, 480, 0, 0, 1, 80, 2147483648, 80)");
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(EngineTest, DeviceCreationFallsBackThroughTheBehavioursAndTheAntiAliasing) {
  struct Case {
    const char* name;
    int32_t mode;
    uint32_t supportedCounts;  // bit n: n samples
    uint32_t failures;         // CreateDevice calls that fail first
    bool made;
    std::vector<std::string> behaviours;
    std::vector<std::string> samples;
    int32_t modeAfter;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"software only after two refusals",
       0,
       0,
       2,
       true,
       {"80", "64", "32"},
       {"0", "0", "0"},
       0,
       {}},
      {"mode 0: no second round",
       0,
       0,
       3,
       false,
       {"80", "64", "32"},
       {"0", "0", "0"},
       0,
       {kDeviceFailed}},
      {"mode 2: a second round without multisampling",
       2,
       1u << 4,
       3,
       true,
       {"80", "64", "32", "80"},
       {"4", "4", "4", "0"},
       0,
       {}},
      {"mode 3 unsupported: message, option kept",
       3,
       1u << 4,
       0,
       true,
       {"80"},
       {"0"},
       3,
       {kMultiSampleRefused}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->Release();
    gpu::ResetSharedRecordingLog();
    Log().multiSampleCounts = c.supportedCounts;
    Log().createDeviceFailures = c.failures;
    options_.values[0] = c.mode;
    engine_ = new CGraphEngine();
    engine_->SetWindow(CGraphEngine::OffscreenWindow());
    engine_->SetDXOption(&options_);

    EXPECT_EQ(engine_->CreateDevice(), c.made);
    EXPECT_EQ(engine_->HasDevice(), c.made);
    EXPECT_EQ(LastArguments(Log(), "CreateDevice"), c.behaviours);
    std::vector<std::string> samples;
    for (const gpu::RecordedCall& call : Log().calls) {
      if (call.name == "CreateDevice") samples.push_back(Argument(call, 3));
    }
    EXPECT_EQ(samples, c.samples);
    EXPECT_EQ(options_.values[0], c.modeAfter);
    EXPECT_EQ(Utf8Messages(TakeMessages()), c.messages);
    EXPECT_EQ(Log().Count("SetRenderState") > 0, false);
  }
}

TEST_F(EngineTest, MultisamplingIsSwitchedOnWhenTheDeviceHasIt) {
  Log().multiSampleCounts = 1u << 2;
  options_.values[0] = 1;
  ASSERT_TRUE(engine_->CreateDevice());
  EXPECT_EQ(Log().Lines("SetRenderState"),
            std::vector<std::string>{"SetRenderState(" +
                                     std::to_string(gpu::rs::kMultiSampleAntiAlias) + ", 1)"});
}

TEST_F(EngineTest, OnlyAWaitOptionOfExactlyOneWaitsForVerticalSync) {
  for (const auto& [wait, interval] : std::vector<std::pair<int32_t, std::string>>{
           {1, "0"}, {0, "2147483648"}, {2, "2147483648"}}) {
    engine_->ReleaseDirect3D();
    Log().Clear();
    options_.values[1] = wait;
    ASSERT_TRUE(engine_->CreateDevice());
    for (const gpu::RecordedCall& call : Log().calls) {
      if (call.name == "CreateDevice") {
        EXPECT_EQ(Argument(call, 6), interval) << wait;
      }
    }
  }
}

TEST_F(EngineTest, CreationFailuresLeaveNothingAndStartAgainFromTheAdapter) {
  engine_->SetWindow(nullptr);
  EXPECT_FALSE(engine_->CreateDevice());
  EXPECT_TRUE(Log().calls.empty());  // no window: not even the adapter
  EXPECT_TRUE(TakeMessages().empty());

  engine_->SetWindow(CGraphEngine::OffscreenWindow());
  Log().failing.insert("GetAdapterCaps");
  EXPECT_FALSE(engine_->CreateDevice());
  EXPECT_EQ(Utf8Messages(TakeMessages()),
            std::vector<std::string>{"Direct3Dデバイス情報の取得に失敗しました"});

  Log().failing.clear();
  EXPECT_TRUE(engine_->CreateDevice());
  EXPECT_EQ(Log().Count("GetAdapterCaps"), 2u);
}

// Every caller that wants a device asks again (the sprite view at each switch to the
// device, the 3D view at each render mode): each try starts again from the adapter,
// and one streak of failures is one box, whichever step failed.
TEST_F(EngineTest, ADeviceThatCannotBeMadeIsToldOnceUntilOneIsMade) {
  Log().failing.insert("CreateDevice");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(engine_->CreateDevice());
  EXPECT_EQ(Log().Count("GetAdapterCaps"), 3u);
  EXPECT_EQ(Utf8Messages(TakeMessages()), std::vector<std::string>{kDeviceFailed});
  Log().failing = {"GetAdapterCaps"};
  EXPECT_FALSE(engine_->CreateDevice());
  EXPECT_TRUE(TakeMessages().empty());

  Log().failing.clear();
  ASSERT_TRUE(engine_->CreateDevice());
  // A device made, then lost and not made again, is a new failure: told once more.
  engine_->ReleaseDeviceResources();
  Log().failing.insert("CreateDevice");
  EXPECT_FALSE(engine_->RestoreDeviceResources());
  EXPECT_FALSE(engine_->RestoreDeviceResources());
  EXPECT_EQ(Utf8Messages(TakeMessages()), std::vector<std::string>{kDeviceFailed});
}

TEST_F(EngineTest, CapabilityQueriesWithoutAndWithADevice) {
  EXPECT_TRUE(engine_->IsMultiSampleSupported(0));
  EXPECT_FALSE(engine_->IsMultiSampleSupported(1));
  EXPECT_EQ(engine_->GetMaxAnisotropy(), 1);
  EXPECT_FALSE(engine_->IsRenderTargetFormatSupported(1));
  EXPECT_FALSE(engine_->SupportsShaderModel2());
  EXPECT_FALSE(engine_->SupportsAnisotropicFilter());

  Log().multiSampleCounts = (1u << 2) | (1u << 4);
  Log().unsupportedFormats.insert(gpu::fmt::kR32F);
  ASSERT_TRUE(engine_->CreateDevice());
  const std::vector<std::pair<int32_t, bool>> formats = {
      {0, false}, {1, true}, {2, true}, {3, false}, {4, false}};
  for (const auto& [kind, supported] : formats) {
    EXPECT_EQ(engine_->IsRenderTargetFormatSupported(kind), supported) << kind;
  }
  const std::vector<std::pair<int32_t, bool>> modes = {
      {-1, false}, {0, true}, {1, true}, {2, true}, {3, false}, {4, false}, {5, false}};
  for (const auto& [mode, supported] : modes) {
    EXPECT_EQ(engine_->IsMultiSampleSupported(mode), supported) << mode;
  }
  EXPECT_TRUE(engine_->SupportsShaderModel2());
  EXPECT_TRUE(engine_->SupportsShaderModel3());
  EXPECT_TRUE(engine_->SupportsAnisotropicFilter());
  EXPECT_EQ(engine_->GetMaxAnisotropy(), 16);

  // Model 3 needs both stages at 3.0.
  Log().caps.pixelShaderVersion = gpu::PixelShaderVersion(2, 0);
  EXPECT_TRUE(engine_->SupportsShaderModel2());
  EXPECT_FALSE(engine_->SupportsShaderModel3());
  Log().caps.vertexShaderVersion = gpu::VertexShaderVersion(1, 9);
  EXPECT_FALSE(engine_->SupportsShaderModel2());
}

TEST_F(EngineTest, AntiAliasingModeReadsOnlyValidOptionValues) {
  for (const auto& [value, mode] :
       std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}, {4, 4}, {5, 0}, {-1, 0}}) {
    options_.values[0] = value;
    EXPECT_EQ(engine_->GetAntiAliasingMode(), mode) << value;
  }
  engine_->SetDXOption(nullptr);
  EXPECT_EQ(engine_->GetAntiAliasingMode(), 0);
}

TEST_F(EngineTest, ListenersAreKeptOnceInRegistrationOrder) {
  std::string trace;
  CFakePlugin a('a', trace), b('b', trace);
  EXPECT_FALSE(engine_->AnyDXPluginEnabled());
  EXPECT_TRUE(engine_->AddDXPlugin(&a));
  EXPECT_TRUE(engine_->AddDXPlugin(&b));
  EXPECT_FALSE(engine_->AddDXPlugin(&a));
  EXPECT_FALSE(engine_->RemoveDXPlugin(nullptr));

  EXPECT_TRUE(engine_->PrepareDXPlugins());
  EXPECT_TRUE(engine_->DrawDXPlugins());
  EXPECT_FALSE(engine_->AnyDXPluginEnabled());
  b.enabled = true;
  EXPECT_TRUE(engine_->AnyDXPluginEnabled());
  EXPECT_EQ(trace, "apbpadbdaebeaebe");

  // The first false answer ends the walk.
  trace.clear();
  a.prepareAnswer = false;
  a.drawAnswer = false;
  EXPECT_FALSE(engine_->PrepareDXPlugins());
  EXPECT_FALSE(engine_->DrawDXPlugins());
  EXPECT_EQ(trace, "apad");

  EXPECT_TRUE(engine_->RemoveDXPlugin(&a));
  trace.clear();
  engine_->ReleaseDXPlugins();
  EXPECT_EQ(trace, "br");
}

TEST_F(EngineTest, AListenerMayRemoveItselfFromInsideEveryWalk) {
  std::string trace;
  CFakePlugin a('a', trace), b('b', trace), c('c', trace);
  for (CFakePlugin* plugin : {&a, &b, &c}) {
    plugin->during = [this, plugin] { engine_->RemoveDXPlugin(plugin); };
  }
  for (auto walk : std::vector<std::function<void()>>{
           [this] { engine_->PrepareDXPlugins(); }, [this] { engine_->DrawDXPlugins(); },
           [this] { engine_->AnyDXPluginEnabled(); }, [this] { engine_->ReleaseDXPlugins(); }}) {
    trace.clear();
    for (CFakePlugin* plugin : {&a, &b, &c}) engine_->AddDXPlugin(plugin);
    walk();
    EXPECT_EQ(trace.size(), 6u) << trace;  // every listener called once
  }
}

TEST_F(EngineTest, AReleasedObjectLivesUntilThePurgeUnlessTakenUpAgain) {
  IViewport* kept = engine_->CreateViewport();
  IViewport* dropped = engine_->CreateViewport();
  EXPECT_EQ(kept->AddRef(), 3);  // caller, manager, and this one
  EXPECT_EQ(kept->Release(), 2);

  EXPECT_EQ(kept->Release(), 1);
  EXPECT_EQ(dropped->Release(), 1);
  EXPECT_EQ(engine_->GetViewportManager().GetLiveCount(), 2u);
  EXPECT_EQ(engine_->GetViewportManager().GetPendingCount(), 2u);
  EXPECT_EQ(kept->AddRef(), 2);

  engine_->PurgeUnusedObjects();
  EXPECT_EQ(engine_->GetViewportManager().GetLiveCount(), 1u);
  EXPECT_EQ(engine_->GetViewportManager().GetPendingCount(), 0u);
  kept->Set(1, 2, 3, 4, 0.0f, 1.0f);  // still alive
  EXPECT_EQ(kept->GetHeight(), 4u);
  EXPECT_EQ(kept->Release(), 1);
  // A failed Prepare purges nothing.
  std::string trace;
  CFakePlugin refuse('a', trace);
  refuse.prepareAnswer = false;
  engine_->AddDXPlugin(&refuse);
  EXPECT_FALSE(engine_->PrepareDXPlugins());
  EXPECT_EQ(engine_->GetViewportManager().GetLiveCount(), 1u);
  engine_->RemoveDXPlugin(&refuse);
  EXPECT_TRUE(engine_->PrepareDXPlugins());
  EXPECT_EQ(engine_->GetViewportManager().GetLiveCount(), 0u);
}

TEST_F(EngineTest, UsedVideoMemoryCountsEveryListedObject) {
  Log().multiSampleCounts = 1u << 2;
  ASSERT_TRUE(engine_->CreateDevice());
  surfacefactory::CSurface* surface = new surfacefactory::CSurface(true);
  ASSERT_TRUE(surface->Allocate(100, 60, true, true));

  const int32_t positionColourUv[] = {1, 4, 6};
  const std::vector<std::pair<const char*, std::function<IInterface*()>>> objects = {
      {"100 vertices of 24 bytes",
       [&] {
         IVertexBuffer* b = engine_->CreateVertexBuffer();
         EXPECT_TRUE(b->Create(100, positionColourUv, 3, false));
         return b;
       }},
      {"no vertices",
       [&] {
         IVertexBuffer* b = engine_->CreateVertexBuffer();
         EXPECT_TRUE(b->Create(0, positionColourUv, 3, false));
         EXPECT_FALSE(b->IsCreated());
         return b;
       }},
      {"30 16-bit indices",
       [&] {
         IIndexBuffer* b = engine_->CreateIndexBuffer();
         EXPECT_TRUE(b->Create(30, false));
         return b;
       }},
      {"30 32-bit indices",
       [&] {
         IIndexBuffer* b = engine_->CreateIndexBuffer();
         EXPECT_TRUE(b->Create(30, true));
         return b;
       }},
      {"a 100 x 60 depth surface",
       [&] {
         IDepthSurface* d = engine_->CreateDepthSurface();
         EXPECT_TRUE(d->Create(100, 60, 0));
         return d;
       }},
      {"a viewport", [&] { return engine_->CreateViewport(); }},
      {"a 100 x 60 texture",
       [&] {
         ITexture* t = engine_->CreateTexture();
         EXPECT_TRUE(t->CreateFromSurface(surface, false));
         return t;
       }},
      {"a 100 x 60 texture with mip-maps",
       [&] {
         ITexture* t = engine_->CreateTexture();
         EXPECT_TRUE(t->CreateFromSurface(surface, true));
         return t;
       }},
      {"a 100 x 60 half-float render texture, two samples",
       [&] {
         IRenderTexture* t = engine_->CreateRenderTexture();
         EXPECT_TRUE(t->Create(100, 60, 1, 2, 1, false));
         return t;
       }},
      {"a pixel shader of 7 bytes",
       [&] {
         IPixelShader* s = engine_->CreatePixelShader();
         s->Create("abcdefg", 7);
         return s;
       }},
  };
  const int32_t expected[] = {2400, 0, 60, 120, 16384, 0, 32768, 49152, 262144, 7};
  int32_t total = 0;
  std::vector<IInterface*> made;
  for (size_t i = 0; i < objects.size(); ++i) {
    const int32_t before = engine_->GetUsedVideoMemorySize();
    made.push_back(objects[i].second());
    const int32_t added = engine_->GetUsedVideoMemorySize() - before;
    if (i == objects.size() - 1 && added == 0) continue;  // the shader container may refuse
    EXPECT_EQ(added, expected[i]) << objects[i].first;
    total += added;
  }
  // Objects waiting for the purge still count.
  for (IInterface* object : made) object->Release();
  EXPECT_EQ(engine_->GetUsedVideoMemorySize(), total);
  engine_->PurgeUnusedObjects();
  EXPECT_EQ(engine_->GetUsedVideoMemorySize(), 0);
  surface->Release();
}

// Every object is made again from its description; the buffers with what they were
// last given.
TEST_F(EngineTest, ALostDeviceComesBackWithEveryObjectAndTheBuffersFilled) {
  ASSERT_TRUE(engine_->CreateDevice());
  const int32_t elements[] = {0, 4};
  IVertexBuffer* vertices = engine_->CreateVertexBuffer();
  IIndexBuffer* indices = engine_->CreateIndexBuffer();
  IDepthSurface* depth = engine_->CreateDepthSurface();
  ASSERT_TRUE(vertices->Create(4, elements, 2, true));
  ASSERT_TRUE(indices->Create(6, false));
  ASSERT_TRUE(depth->Create(64, 32, 0));
  for (bool ok : {vertices->Lock() != nullptr, vertices->Unlock(), indices->Lock() != nullptr,
                  indices->Unlock()}) {
    ASSERT_TRUE(ok);
  }
  EXPECT_TRUE(vertices->Bind());

  EXPECT_FALSE(engine_->WaitForDeviceReset());  // nothing lost
  Log().Clear();
  ASSERT_TRUE(LoseAndRestoreDevice());
  EXPECT_TRUE(engine_->HasDevice());
  EXPECT_EQ(Log().Count("CreateDevice"), 1u);
  // ORDER: buffers, then depth surfaces.
  EXPECT_EQ(Log().Lines("CreateVertexBuffer"),
            std::vector<std::string>{"CreateVertexBuffer(80, 520, 68, 0)"});
  EXPECT_EQ(Log().Count("CreateIndexBuffer"), 1u);
  EXPECT_EQ(Log().Count("CreateDepthStencilSurface"), 1u);

  EXPECT_TRUE(vertices->IsCreated());
  EXPECT_TRUE(vertices->IsFilled());
  EXPECT_TRUE(vertices->Bind());
  EXPECT_TRUE(indices->IsFilled());
  EXPECT_TRUE(indices->Bind());
  ASSERT_NE(vertices->Lock(), nullptr);
  ASSERT_TRUE(vertices->Unlock());
  EXPECT_TRUE(vertices->Bind());
  EXPECT_TRUE(depth->BeginUse());
  EXPECT_TRUE(depth->EndUse());
  for (IInterface* object : std::vector<IInterface*>{vertices, indices, depth}) object->Release();
}

TEST_F(EngineTest, TheResetWaitIsBoundedAndKeepsPumping) {
  ASSERT_TRUE(engine_->CreateDevice());
  int pumped = 0;
  // Another program keeps the display: the device is lost again at every step.
  engine_->SetMessagePump([&] {
    ++pumped;
    Device().ForceDeviceLoss();
  });
  Device().ForceDeviceLoss();
  EXPECT_FALSE(engine_->WaitForDeviceReset());
  EXPECT_EQ(pumped, CGraphEngine::kResetWaitLimitMs);

  // Once the display is back the next frame's wait succeeds.
  engine_->SetMessagePump([&] { ++pumped; });
  pumped = 0;
  Device().ForceDeviceLoss();
  EXPECT_TRUE(engine_->WaitForDeviceReset());
  EXPECT_EQ(pumped, 1);
}

// Before a frame is built, a device lost since the last present is reset (once), so
// the build writes into it; nothing happens while none is lost, and a device that
// cannot be made again answers false.
TEST_F(EngineTest, AFrameBuildResetsADeviceLostSinceTheLastPresent) {
  ASSERT_TRUE(engine_->CreateDevice());
  Log().Clear();
  graphengine::PrepareFrameBuild(engine_);
  EXPECT_EQ(Log().Count("CreateDevice"), 0u);
  for (int loss = 1; loss <= 2; ++loss) {
    SCOPED_TRACE("loss " + std::to_string(loss));
    Device().ForceDeviceLoss();
    Log().Clear();
    graphengine::PrepareFrameBuild(engine_);
    EXPECT_EQ(Log().Count("CreateDevice"), 1u);
    EXPECT_FALSE(engine_->WaitForDeviceReset());
    graphengine::PrepareFrameBuild(engine_);
    EXPECT_EQ(Log().Count("CreateDevice"), 1u);
  }
  Device().ForceDeviceLoss();
  Log().failing.insert("CreateDevice");
  EXPECT_FALSE(engine_->ResetLostDevice());
  EXPECT_FALSE(engine_->HasDevice());
  Log().failing.clear();
  TakeMessages();
}

TEST_F(EngineTest, AnIconicWindowNeverWaitsForAReset) {
  platform::WindowOptions options;
  options.clientWidth = 64;
  options.clientHeight = 48;
  platform::NativeWindow* window = platform::CreateNativeWindow(options);
  ASSERT_NE(window, nullptr);
  engine_->SetWindow(window);
  ASSERT_TRUE(engine_->CreateDevice());
  Device().ForceDeviceLoss();
  platform::MinimizeNativeWindow(window);
  Log().Clear();
  EXPECT_FALSE(engine_->WaitForDeviceReset());
  EXPECT_EQ(Log().Count("TestCooperativeLevel"), 0u);
  engine_->ReleaseDirect3D();
  platform::DestroyNativeWindow(window);
}

TEST_F(EngineTest, RestoreWithoutAnEarlierDeviceMakesNone) {
  EXPECT_TRUE(engine_->ReleaseDeviceResources());
  EXPECT_TRUE(engine_->RestoreDeviceResources());
  EXPECT_FALSE(engine_->HasDevice());
  EXPECT_EQ(Log().Count("CreateDevice"), 0u);

  // A device that cannot be made again: no device, false.
  ASSERT_TRUE(engine_->CreateDevice());
  engine_->ReleaseDeviceResources();
  Log().failing.insert("CreateDevice");
  EXPECT_FALSE(engine_->RestoreDeviceResources());
  EXPECT_FALSE(engine_->HasDevice());
  TakeMessages();

  // After ReleaseDirect3D nothing is remembered.
  engine_->ReleaseDirect3D();
  EXPECT_TRUE(engine_->RestoreDeviceResources());
  EXPECT_FALSE(engine_->HasDevice());
}

TEST_F(EngineTest, ObjectsHeldPastTheEngineAreDetached) {
  ASSERT_TRUE(engine_->CreateDevice());
  const int32_t elements[] = {1};
  IVertexBuffer* vertices = engine_->CreateVertexBuffer();
  ASSERT_TRUE(vertices->Create(3, elements, 1, false));
  IRenderTexture* target = engine_->CreateRenderTexture();
  ASSERT_TRUE(target->Create(16, 16, 1, 1, 0, true));
  IViewport* viewport = engine_->CreateViewport();
  viewport->Set(0, 0, 8, 8, 0.0f, 1.0f);
  ASSERT_TRUE(viewport->Apply());

  engine_->Release();
  engine_ = nullptr;
  // Everything answers as without a device; the late releases free only memory.
  EXPECT_FALSE(vertices->IsCreated());
  EXPECT_EQ(vertices->Lock(), nullptr);
  EXPECT_FALSE(vertices->Bind());
  EXPECT_FALSE(target->BeginRender());
  EXPECT_EQ(vertices->Release(), 0);
  EXPECT_EQ(target->Release(), 0);
  EXPECT_EQ(viewport->Release(), 0);
}

TEST_F(EngineTest, FrameCallsReachTheDevice) {
  ASSERT_TRUE(engine_->CreateDevice());
  Log().Clear();
  EXPECT_TRUE(engine_->ClearTarget(0xFF112233));
  EXPECT_TRUE(engine_->ClearTargetAndZ(0, 0.5f));
  EXPECT_TRUE(engine_->ClearZ(1.0f));
  EXPECT_TRUE(engine_->BeginScene());
  EXPECT_TRUE(engine_->EndScene());
  EXPECT_TRUE(engine_->Present());
  const std::vector<std::string> clears = Log().Lines("Clear");
  ASSERT_EQ(clears.size(), 3u);
  EXPECT_EQ(clears[0].substr(0, 22), "Clear(1, 4279312947, 1");
  EXPECT_EQ(clears[1].substr(0, 11), "Clear(3, 0,");
  EXPECT_EQ(clears[2].substr(0, 11), "Clear(2, 0,");
  EXPECT_EQ(Log().Count("Present"), 1u);
}

}  // namespace
}  // namespace engine_test
}  // namespace graphtest
