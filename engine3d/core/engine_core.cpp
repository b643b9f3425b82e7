#include "engine3d/core/engine_core.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/interface.h"
#include "common/main_system.h"
#include "common/messages.h"
#include "common/processor.h"
#include "common/surface.h"
#include "engine3d/collision/collision_grid.h"
#include "engine3d/core/renderer.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/model/poly_data.h"
#include "engine3d/motion/motion_data.h"
#include "engine3d/resource/light_param_list.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/resource/texture_cache.h"
#include "engine3d/scene/instance.h"
#include "engine3d/scene/view_objects.h"
#include "formats/cg/decode_cg.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/graph/graph.h"
#include "platform/end_signal.h"

namespace harroengine {
namespace {

constexpr size_t kToldLimit = 256;

// The engine's models carry the collision floor's height grid, for picking.
CPolyDataBase* MakeModel(std::string_view name, CTextureCache* textures,
                         CResourceCacheManager* cache) {
  return new CPolyData(name, textures, cache, &MakeHeightGrid);
}

template <class T>
T* Query(IMainSystem* system, const common::GUID& guid) {
  return static_cast<T*>(system->QueryInterface(&guid));
}
template <class T>
T* Query(IComponentSupplier* supplier, const common::GUID& guid) {
  return static_cast<T*>(supplier->QueryInterface(&guid));
}

}  // namespace

// Queues the engine's reports for one per-frame phase of the view numbered `view`. A
// phase that fails ends with its own message and tells the queue as the view's story
// when it is news; one that fails again for what it told shows none.
class CQueuedPhase {
 public:
  explicit CQueuedPhase(int32_t view) : view_(view), mark_(EngineErrorMark()) {
    SetEngineErrorsImmediate(false);
  }
  ~CQueuedPhase() { SetEngineErrorsImmediate(true); }
  CQueuedPhase(const CQueuedPhase&) = delete;
  CQueuedPhase& operator=(const CQueuedPhase&) = delete;

  // A phase that fails frame after frame for one cause is told once: its reports
  // are dropped when `told` (what its failures said since it last succeeded) holds
  // every one of them. What others queued meanwhile, a loader thread's report, is
  // shown all the same.
  bool Fail(const char* message, std::set<std::string>& told) {
    ReportEngineError("%s", message);
    Tell(told);
    return false;
  }

  // Tells what the phase queued, as Fail does, without a failure of its own: what it
  // went without, told once.
  void Tell(std::set<std::string>& told) {
    bool news = false;
    for (const std::string& text : Deduplicated(EngineErrorsSince(mark_))) {
      // A story that changes at every frame (a count in its text) stops being news
      // once this many were told, or it would bring a box a frame.
      if (told.size() < kToldLimit) news = told.insert(text).second || news;
    }
    if (news) {
      Show();
      return;
    }
    DiscardEngineErrorsSince(mark_);
    FlushEngineErrors();
  }

  // Tells whatever was queued since the phase began as its view's story, a loader
  // thread's report among it in its place.
  void Show() {
    TellViewStory(view_, Deduplicated(TakeEngineErrorsSince(mark_)));
    FlushEngineErrors();
  }

  // Drops what this phase queued, told before; a loader thread's report still shows.
  void Quiet() {
    DiscardEngineErrorsSince(mark_);
    FlushEngineErrors();
  }

 private:
  // A cause the frame met in several passes (a file each of them reads) is told once.
  static std::vector<std::string> Deduplicated(std::vector<std::string> texts) {
    std::vector<std::string> once;
    std::set<std::string> seen;
    for (std::string& text : texts) {
      if (seen.insert(text).second) once.push_back(std::move(text));
    }
    return once;
  }

  int32_t view_;
  uint64_t mark_;
};

// ---- Scene ----------------------------------------------------------------------

CScene::CScene() : lightParams(new CLightParamList()) {}

CScene::~CScene() {
  ReleaseInstances();
  lightParams->Release();
}

void CScene::Reset() {
  ReleaseInstances();
  totalTime = 0;
  instanceResourceManager = resourceManager;
  instanceTextureCache = textureCache;
  instanceResources = resources;
  viewport = {0, 0, kDefaultViewWidth, kDefaultViewHeight};
  projection.Set(kDefaultViewWidth, kDefaultViewHeight, kDefaultNearClip, kDefaultFarClip,
                 kDefaultFieldOfView);
  lightParams->ResetToDefaults();
}

void CScene::ReleaseInstances() {
  ReleaseEveryInstance(instances);
}

// ---- Engine ---------------------------------------------------------------------

CGossaEngine::CGossaEngine() = default;

CGossaEngine::~CGossaEngine() {
  Release();
}

bool CGossaEngine::Init(IGraphEngine* graphEngine, IComponentSupplier* supplier) {
  Release();
  if (!common::HasSSE()) ReportEngineError("%s", messages::engine3d::kSSEUnavailable);
  common::ReplaceRef(graphEngine_, graphEngine);

  IMainSystem* system = supplier != nullptr ? supplier->GetMainSystem() : nullptr;
  if (system == nullptr) return false;
  auto* debugMode = Query<IDebugMode>(system, common::kDebugModeGuid);
  auto* paths = Query<IZududPath>(system, common::kZududPathGuid);
  // ORDER: the supplier is asked in this order.
  auto* factory = Query<ISurfaceFactory>(supplier, common::kLockedSurfaceFactoryGuid);
  auto* decoder = Query<IDecodeCG>(supplier, decodecg::kDecodeCGGuid);  // counted
  auto* pixelOps = Query<IGraph>(supplier, graph::kGraphGuid);
  auto* models = Query<dunlo::IDunloModelEngine>(supplier, dunlo::kDunloModelEngineGuid);
  if (paths == nullptr || factory == nullptr || decoder == nullptr || pixelOps == nullptr ||
      models == nullptr) {
    common::SafeRelease(decoder);
    return false;
  }

  resourceManager_ = std::make_unique<CResourceManager>(pixelOps, decoder, factory, debugMode);
  const char* gameFolder = paths->GetGameFolder();
  if (!resourceManager_->Init(gameFolder != nullptr ? gameFolder : "")) return false;
  resourceManager_->SetPolyDataMaker(&MakeModel);
  resourceManager_->SetMotionDataMaker(&MakeMotionData);
  textureCache_ = std::make_unique<CTextureCache>();
  resourceManager_->SetTextureCache(textureCache_.get());
  textureCache_->SetResourceManager(resourceManager_.get());
  scene_.resourceManager = resourceManager_.get();
  scene_.textureCache = textureCache_.get();
  instanceSource_ = std::make_unique<CResourceManagerSource>(resourceManager_.get());
  scene_.resources = instanceSource_.get();
  scene_.Reset();

  if (!models->Register(this)) return false;
  modelEngine_ = models;
  timer_ = Query<ITimer>(system, common::kTimerGuid);
  if (timer_ == nullptr) return false;
  lastTime_ = 0;
  return true;
}

void CGossaEngine::Release() {
  EndFailedDraws();
  if (modelEngine_ != nullptr) modelEngine_->Unregister(this);
  modelEngine_ = nullptr;
  timer_ = nullptr;
  renderer_.reset();
  common::SafeRelease(graphEngine_);
  scene_.ReleaseInstances();
  scene_.resourceManager = scene_.instanceResourceManager = nullptr;
  scene_.textureCache = scene_.instanceTextureCache = nullptr;
  scene_.resources = scene_.instanceResources = nullptr;
  instanceSource_.reset();
  textureCache_.reset();
  resourceManager_.reset();
  suspended_ = false;
  drawingEnabled_ = true;
  viewBuilt_ = buildWhole_ = true;
  modelBuildFailureTold_.clear();
  viewBuildFailureTold_.clear();
  buildDropsTold_.clear();
  drawDropsTold_.clear();
}

bool CGossaEngine::BuildModel() {
  const uint32_t now = timer_ != nullptr ? timer_->GetTime() : 0;
  // A first frame, and a frame on an unchanged timer, still move everything on.
  elapsed_ = lastTime_ == 0 || now == lastTime_ ? 1 : static_cast<int32_t>(now - lastTime_);
  lastTime_ = now;
  scene_.totalTime += elapsed_;

  CQueuedPhase phase(viewNumber_);
  if (!UpdateAllInstances(scene_.instances, elapsed_)) {
    return phase.Fail(messages::engine3d::kModelBuildFailed, modelBuildFailureTold_);
  }
  modelBuildFailureTold_.clear();
  if (resourceManager_ != nullptr) resourceManager_->PolyDataCache().Update();
  phase.Show();
  return true;
}

bool CGossaEngine::BuildView() {
  if (suspended_ || renderer_ == nullptr) return true;
  CQueuedPhase phase(viewNumber_);
  // A device reset took the renderer's device objects: it is made anew once the
  // graphics engine can be had again, so the view comes back.
  if (renderer_->GraphEngine() == nullptr && RecoverGraphEngine()) CreateRenderer();
  buildWhole_ = renderer_->Build(elapsed_);
  return TellBuild(phase);
}

bool CGossaEngine::TellBuild(CQueuedPhase& phase) {
  viewBuilt_ = buildWhole_ || renderer_->ViewBuilt();
  if (!viewBuilt_) return phase.Fail(messages::engine3d::kViewBuildFailed, viewBuildFailureTold_);
  viewBuildFailureTold_.clear();
  if (buildWhole_) {
    buildDropsTold_.clear();
    return true;
  }
  // Built without an effect it could not make: the view is drawn, so the box says
  // which effect is off and why, and nothing of the view failing. The build's answer
  // stays false, as the script reads it.
  phase.Tell(buildDropsTold_);
  return false;
}

bool CGossaEngine::DrawView() {
  if (suspended_ || renderer_ == nullptr) return true;
  CQueuedPhase phase(viewNumber_);
  // Each frame draws again, so a failure that passes (a view moved back, a device
  // back) ends, and one that comes after a drawn frame is told anew.
  const bool told = !drawingEnabled_;
  drawingEnabled_ = renderer_->Draw();
  if (drawingEnabled_ && viewBuilt_) {
    // Drawn, whole or without an effect that failed as it drew (told once, as an
    // effect the view goes without): no failed frame.
    EndFailedDraws();
    if (renderer_->FrameWhole()) {
      drawDropsTold_.clear();
    } else {
      phase.Tell(drawDropsTold_);
    }
    return true;
  }
  // A frame whose view's own steps did not build drew nothing of the view: it fails
  // too, its build told why. Once the game is ending, frames fail for want of what
  // the end cut short: the end's, not the view's, so they are neither told nor counted.
  if (!platform::Ending()) ++failedDraws_;
  if (drawingEnabled_) return true;
  if (!told) {
    std::set<std::string> none;
    return phase.Fail(messages::engine3d::kViewDrawFailed, none);
  }
  // Told in its box when it began: the host's frame goes on without the view. How
  // many frames went without it is logged once, when it ends (EndFailedDraws).
  phase.Quiet();
  return true;
}

bool CGossaEngine::RenderHistogram(std::vector<int32_t>& counts) {
  // A device reset took the renderer's device objects: the frame's build makes them.
  if (suspended_ || renderer_ == nullptr || renderer_->GraphEngine() == nullptr) return false;
  // Without a build of the view at its present size one is made, at no time's
  // passing, and told as the frame's build is: what it told already stays unsaid.
  if (!renderer_->HasBuildToDraw()) {
    CQueuedPhase phase(viewNumber_);
    buildWhole_ = renderer_->BuildAtTargetCorner();
    TellBuild(phase);
    if (!viewBuilt_) return false;
  }
  // Another draw of the build the player sees: an effect the build went without is
  // left out without a word, and one this draw drops as the frame's draw did is told
  // as that draw told it.
  CQueuedPhase phase(viewNumber_);
  if (renderer_->RenderHistogram(counts)) {
    if (!renderer_->FrameWhole()) phase.Tell(drawDropsTold_);
    return true;
  }
  // Its own target refused: told once, as an effect's.
  if (!renderer_->LastDrawFailed()) {
    phase.Tell(drawDropsTold_);
    return false;
  }
  if (!drawingEnabled_) {
    phase.Quiet();
    return false;
  }
  // The view's draw failing is told here first, and not again by the frames after it
  // until one draws.
  drawingEnabled_ = false;
  std::set<std::string> none;
  return phase.Fail(messages::engine3d::kViewDrawFailed, none);
}

void CGossaEngine::EndFailedDraws() {
  if (failedDraws_ == 0) return;
  const std::string line =
      common::FormatString(messages::engine3d::kViewDrawFailedFrames, failedDraws_);
  common::PrintLog("%s\n", line.c_str());
  failedDraws_ = 0;
}

bool CGossaEngine::SetDrawMode(int32_t mode) {
  if (mode <= 0) {
    renderer_.reset();
  } else if (renderer_ == nullptr && !suspended_) {
    CreateRenderer();  // a failed Init still leaves the renderer in place
  }
  scene_.renderMode = mode;
  return true;
}

void CGossaEngine::SetThreadLoadingMode(bool threaded) {
  if (threaded == threadLoading_) return;
  for (CInstance* instance : scene_.instances) {
    if (instance != nullptr) instance->SetThreadLoadingMode(threaded);
  }
  scene_.threadLoading = threaded;
  if (renderer_ != nullptr) renderer_->SetThreadLoadingMode(threaded);
  threadLoading_ = threaded;
}

bool CGossaEngine::Suspend() {
  if (suspended_) return true;
  if (LoadsRunning()) return ReportEngineError("%s", messages::engine3d::kSuspendWhileLoading);
  renderer_.reset();
  suspended_ = true;
  return true;
}

bool CGossaEngine::Resume() {
  if (!suspended_) return true;
  if (LoadsRunning()) return ReportEngineError("%s", messages::engine3d::kResumeWhileLoading);
  if (scene_.renderMode >= 1 && !CreateRenderer()) {
    return ReportEngineError("%s", messages::engine3d::kResumeDeviceObjectsFailed);
  }
  lastTime_ = 0;
  suspended_ = false;
  return true;
}

void CGossaEngine::ReleaseResources() {
  if (renderer_ != nullptr) renderer_->ReleaseDeviceObjects();
  common::SafeRelease(graphEngine_);
}

bool CGossaEngine::CreateRenderer() {
  RecoverGraphEngine();
  renderer_ = std::make_unique<CRenderer>(&ModelViewObjectMaker());
  renderer_->SetThreadLoadingMode(threadLoading_);
  renderer_->SetResourceManager(resourceManager_.get());
  renderer_->SetTextureCache(textureCache_.get());
  return renderer_->Init(graphEngine_, &scene_);
}

bool CGossaEngine::LoadsRunning() const {
  if (IsAnyInstanceLoading(scene_.instances)) return true;
  return renderer_ != nullptr && (renderer_->IsThreadLoading() || !renderer_->ViewListMatches());
}

bool CGossaEngine::RecoverGraphEngine() {
  if (graphEngine_ == nullptr && graphEngineSource_ != nullptr) {
    graphEngine_ = graphEngineSource_->AcquireGraphEngine();
  }
  return graphEngine_ != nullptr;
}

}  // namespace harroengine
