#include "tools/view3d_scene.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/component_supplier.h"
#include "common/main_system.h"
#include "common/surface.h"
#include "engine3d/core/renderer.h"
#include "engine3d/engine_error.h"
#include "engine3d/particles/particle_effect.h"
#include "engine3d/scene/instance.h"
#include "engine3d/scene/line_list.h"
#include "formats/cg/decode_cg.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/graph/graph.h"
#include "libs/dunlo_model_engine.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tools/offscreen_engine.h"
#include "tools/render_scope.h"
#include "tools/tool.h"
#include "tools/view3d_device.h"

namespace tools {

namespace {

namespace fs = std::filesystem;
using harroengine::CGossaEngine;
using harroengine::CInstance;
using harroengine::CScene;

constexpr const char* kCommand = "view3d";

// What the engine asks of its host: the game folder, a clock that stands still (so
// a stopped motion stays where it was put) and debug mode (loose files count).
class ViewHost final : public IMainSystem, public IZududPath, public ITimer, public IDebugMode {
 public:
  explicit ViewHost(std::string folder) : folder_(std::move(folder)) {}
  void* QueryInterface(const common::GUID* guid) override {
    if (*guid == common::kZududPathGuid) return static_cast<IZududPath*>(this);
    if (*guid == common::kTimerGuid) return static_cast<ITimer*>(this);
    if (*guid == common::kDebugModeGuid) return static_cast<IDebugMode*>(this);
    return nullptr;
  }
  const char* GetGameFolder() override { return folder_.c_str(); }
  const char* GetGameFolder2() override { return folder_.c_str(); }
  const char* GetSaveFolder() override { return folder_.c_str(); }
  void Nop() override {}
  uint32_t GetTime() override { return 1; }
  bool IsDebugMode() override { return true; }

 private:
  std::string folder_;
};

class ViewSupplier final : public IComponentSupplier {
 public:
  ViewSupplier(ViewHost& host, const RenderScope& scope) : host_(host), scope_(scope) {}
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  IMainSystem* GetMainSystem() override { return &host_; }
  void* QueryInterface(const common::GUID* guid) override {
    if (*guid == common::kLockedSurfaceFactoryGuid) return scope_.factory();
    if (*guid == decodecg::kDecodeCGGuid) {
      return static_cast<IDecodeCG*>(decodecg::QueryDecodeCG(*guid));
    }
    if (*guid == graph::kGraphGuid) return graph::GetGraph();
    if (*guid == dunlo::kDunloModelEngineGuid) return dunlo::GetInterface(guid);
    return nullptr;
  }

 private:
  ViewHost& host_;
  const RenderScope& scope_;
};

// The model engine list the 3D engine registers with, for the run.
class ModelEngineScope {
 public:
  ModelEngineScope() : made_(dunlo::CreateDunloModelEngine()) {}
  ~ModelEngineScope() {
    if (made_) dunlo::DestroyDunloModelEngine();
  }
  bool made() const { return made_; }

 private:
  bool made_;
};

// The engine's name form: Shift-JIS with backslashes.
bool EngineName(const std::string& utf8, std::string& out) {
  if (!platform::Utf8ToSjis(utf8, out)) return false;
  std::replace(out.begin(), out.end(), '/', '\\');
  return true;
}

// Every setting the options name, also those left at their defaults, so a new
// stage keeps nothing of the one before.
void ApplySceneOptions(const View3dOptions& o, CGossaEngine& engine) {
  CScene& scene = engine.Scene();
  const CScene fresh;
  scene.viewport = {0, 0, o.width, o.height};
  scene.projection.Set(o.width, o.height, o.nearClip, o.farClip, o.fieldOfView);
  scene.camera.position = o.cameraPosition;
  scene.camera.heading = harroengine::WrapAngle360(o.cameraHeading);
  scene.camera.pitch = harroengine::WrapAngle360(o.cameraPitch);
  scene.vertexBlendMode = o.vertexBlendMode;
  scene.shadowMode = o.shadowMode;
  scene.shadowMapType = o.shadowMapType;
  scene.shadowMapResolutionLevel = o.shadowMapLevel;
  scene.shadowLightDirection =
      o.hasShadowLightDirection ? o.shadowLightDirection : fresh.shadowLightDirection;
  scene.shadowBiases = fresh.shadowBiases;
  if (o.hasShadowBias)
    std::fill(scene.shadowBiases.begin(), scene.shadowBiases.end(), o.shadowBias);
  scene.drawOptions[2] = o.dof ? 1 : fresh.drawOptions.at(2);
  scene.dofEnabled = o.dof;
  scene.dofL = o.dofL;
  scene.dofF = o.dofF;
  scene.dofSmallF = o.dofSmallF;
  scene.ssaoMode = o.ssao ? 1 : 0;
  // The scene's SSAO parameters are all 0 (no occlusion): the tool's unless given.
  scene.ssaoParams = !o.ssaoParams.empty() ? o.ssaoParams
                     : o.ssao              ? kView3dSsaoParams
                                           : fresh.ssaoParams;
  scene.backgroundCGLayers = fresh.backgroundCGLayers;
  if (!o.backCG.empty()) {
    scene.backgroundCGLayers[0].name = o.backCG;
    scene.backgroundCGLayers[0].cgNumber = -1;
  }
  scene.debugModes = fresh.debugModes;
  for (int32_t index : o.debugModes) scene.debugModes[static_cast<size_t>(index)] = 1;
}

// The engine's messages, each as its box showed it, then the tool's own line.
int EngineFailure(const std::string& name, const std::string& reason) {
  // A phase that went through leaves its reports queued for the next one to show.
  harroengine::FlushEngineErrors();
  PrintEngineMessages();
  return Failure(kCommand, name, reason);
}

// Makes, loads and places one instance per NAME, and one line list for the --line
// segments after them; answers 0 or the failure's exit code.
int AddInstances(const View3dOptions& o, CGossaEngine& engine) {
  CScene& scene = engine.Scene();
  std::vector<View3dInstance> wanted = o.instances;
  if (!o.lines.empty()) wanted.push_back({"", {}, harroengine::kInstanceLineList});
  for (size_t k = 0; k < wanted.size(); ++k) {
    const View3dInstance& w = wanted[k];
    const int32_t type = w.type != 0 ? w.type : o.type;
    const int32_t n = harroengine::AddNewInstance(scene.instances, scene.instanceResources, false);
    if (n < 0) return EngineFailure(w.name, "no instance can be made");
    CInstance& instance = *scene.instances[static_cast<size_t>(n)];
    instance.SetType(type);
    std::string name;
    if (!w.name.empty()) {
      if (!EngineName(w.name, name))
        return Failure(kCommand, w.name, "the name has no Shift-JIS form");
      if (!instance.Load(name)) return EngineFailure(w.name, "it does not load");
    }
    if (type == harroengine::kInstanceSkinnedModel && !o.motion.empty()) {
      std::string motion;
      if (!EngineName(o.motion, motion)) {
        return Failure(kCommand, o.motion, "the name has no Shift-JIS form");
      }
      if (!instance.LoadMotion(motion)) return EngineFailure(o.motion, "the motion does not load");
    }
    // The motion's timer is also an effect's frame clock; a billboard keeps frame 0.
    const bool timed =
        type == harroengine::kInstanceSkinnedModel || type == harroengine::kInstanceEffect;
    if (o.hasFrame && timed) {
      instance.motionTimer.state = harroengine::MotionTimer::kStopped;
      instance.motionTimer.frame = o.frame;
    }
    instance.position = w.position;
    // Billboards: a 2x2 quad about the position, scaled like a model, its corners
    // from the top left so the strip turns clockwise to the camera (frame texel
    // (0, 0) at the top left). Line lists: the --line segments, one colour at both
    // ends.
    const common::Vec3 scale = w.hasScale ? w.scale : o.scale;
    if (type == harroengine::kInstanceBillboard) {
      const float sx = scale.x, sy = scale.y;
      instance.vertexPositions = {
          {-sx, sy, 0.0f}, {sx, sy, 0.0f}, {-sx, -sy, 0.0f}, {sx, -sy, 0.0f}};
    }
    if (type == harroengine::kInstanceLineList) {
      for (const View3dLine& line : o.lines) {
        harroengine::AddLine(instance, line.from, line.color, line.to, line.color);
      }
    }
    instance.heading = o.heading;
    instance.pitch = o.pitch;
    instance.bank = o.bank;
    instance.scale = scale;
    instance.drawShadow = o.shadowMode != 0;
    instance.drawMakeShadow =
        std::find(o.casters.begin(), o.casters.end(), static_cast<int32_t>(k)) != o.casters.end();
  }
  return 0;
}

}  // namespace

// ORDER: destroyed bottom up: the target and the engine before the device, the
// device before the image components.
struct View3dScene::Parts {
  RenderScope scope;
  ModelEngineScope models;
  COffscreenEngine device;
  std::unique_ptr<CLimitedGraphEngine> limited;  // null: the engine sees the device as it is
  std::unique_ptr<ViewHost> host;
  std::unique_ptr<ViewSupplier> supplier;
  CGossaEngine engine;
  harroengine::CRenderTarget target;
};

View3dScene::View3dScene() = default;
View3dScene::~View3dScene() = default;

CGossaEngine& View3dScene::Engine() {
  return parts_->engine;
}

IGraphEngine* View3dScene::Device() const {
  if (parts_->limited != nullptr) return parts_->limited.get();
  return parts_->device.engine();
}

int View3dScene::Start(const View3dOptions& options) {
  options_ = options;
  const fs::path game = GameFolderOption(options.game);
  if (game.empty()) return Failure(kCommand, options.game, "no such folder");
  platform::Paths().SetBaseFolder(game.string());
  harroengine::SetEngineMainThread();
  harroengine::SetEngineErrorsImmediate(true);

  parts_ = std::make_unique<Parts>();
  Parts& p = *parts_;
  if (!p.scope.ready()) return Failure(kCommand, "", "the image components cannot be made");
  if (!p.models.made()) return Failure(kCommand, "", "the model engine list cannot be made");
  std::string reason;
  if (!p.device.Setup(reason)) return Failure(kCommand, "", reason);
  platform::TakeTranscript();

  if (!options.deviceLimits.None()) {
    p.limited = std::make_unique<CLimitedGraphEngine>(p.device.engine(), options.deviceLimits);
  }
  p.host = std::make_unique<ViewHost>(platform::PathResolver::ToEngineForm(game.string()) + "\\");
  p.supplier = std::make_unique<ViewSupplier>(*p.host, p.scope);
  p.engine.SetThreadLoadingMode(false);
  if (!p.engine.Init(Device(), p.supplier.get())) {
    return EngineFailure(options.game, "the 3D engine cannot start on this folder");
  }
  return Stage(options);
}

int View3dScene::Stage(const View3dOptions& options) {
  const bool resized = options.width != options_.width || options.height != options_.height;
  // The game folder and the device stay Start's.
  const std::string game = options_.game;
  const View3dDeviceLimits limits = options_.deviceLimits;
  options_ = options;
  options_.game = game;
  options_.deviceLimits = limits;
  Parts& p = *parts_;
  p.engine.Scene().ReleaseInstances();
  ApplySceneOptions(options_, p.engine);
  p.engine.SetDrawMode(options_.renderMode);
  if (const int rc = AddInstances(options_, p.engine); rc != 0) return rc;
  if ((resized || !p.target.created) &&
      !p.target.Create(options_.width, options_.height, graphengine::kFormatKindA8R8G8B8, true, 0,
                       p.device.engine())) {
    return EngineFailure("", "no render target of the view size");
  }
  return 0;
}

int View3dScene::DrawFrame() {
  const View3dOptions& o = options_;
  Parts& p = *parts_;
  IGraphEngine* device = p.device.engine();
  const std::string& name = o.instances.empty() ? o.output : o.instances.front().name;
  if (!p.engine.BuildModel()) return EngineFailure(name, "the model build fails");
  if (!p.engine.BuildView()) return EngineFailure(name, "the view build fails");
  // An effect whose view cannot be made is reported once and then shows nothing
  // without failing the engine's build; the tool's frame fails on it.
  for (const CInstance* instance : p.engine.Scene().instances) {
    if (instance != nullptr && instance->type == harroengine::kInstanceEffect &&
        instance->effect != nullptr && instance->effect->ViewFailed()) {
      return EngineFailure(name, "the effect's view cannot be made");
    }
  }
  if (!device->BeginScene()) return EngineFailure(name, "the device does not begin a scene");
  bool drawn = p.target.Begin();
  if (drawn) {
    device->ClearTargetAndZ(o.clearColor, 1.0f);
    drawn = p.engine.DrawView() && p.engine.IsDrawingEnabled();
    drawn = p.target.End() && drawn;
  }
  drawn = device->EndScene() && drawn;
  if (!drawn) return EngineFailure(name, "the view does not draw");
  return 0;
}

int View3dScene::ReadFrame(std::vector<uint8_t>& bgr) {
  const View3dOptions& o = options_;
  Parts& p = *parts_;
  ISurface* surface = p.scope.factory()->CreatePixelOnly(o.width, o.height, 32);
  if (surface == nullptr) return Failure(kCommand, "", "no surface of the view size");
  const bool copied = p.target.renderTexture->CopyToSurface(surface);
  // The target's alpha is what the draws left in it, not coverage: it is dropped.
  bgr.clear();
  if (copied) {
    bgr.reserve(static_cast<size_t>(o.width) * o.height * 3);
    for (int32_t y = 0; y < o.height; ++y) {
      const uint8_t* pixel = surface->GetPixelAddress(0, y);
      for (int32_t x = 0; x < o.width; ++x, pixel += 4) bgr.insert(bgr.end(), pixel, pixel + 3);
    }
  }
  surface->Release();
  if (!copied) return EngineFailure("", "the target cannot be read back");
  return 0;
}

}  // namespace tools
