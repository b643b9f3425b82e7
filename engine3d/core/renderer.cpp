#include "engine3d/core/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>

#include "common/interface.h"
#include "common/surface.h"
#include "engine3d/core/camera.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/core/screen_fog.h"
#include "engine3d/draw_instance.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/prefetch.h"
#include "engine3d/resource/light_param_list.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/resource/texture_cache.h"
#include "engine3d/shader/material_shader_set.h"
#include "engine3d/shader/shader_manager.h"
#include "graphics/device/graph_engine.h"
#include "graphics/device/graph_interfaces.h"
#include "platform/gpu/device.h"

namespace harroengine {

namespace {

constexpr int32_t kPassMainBeforeShadow = 0;
constexpr int32_t kPassMainAfterShadow = 1;
constexpr int32_t kPassMainLate = 2;
constexpr int32_t kPassZMap = 4;
constexpr int32_t kPassShadow = 5;
// The shadow maps sit on the stages after the material's own.
constexpr int32_t kFirstShadowMapStage = 2;
constexpr int32_t kPassBackToFront = 6;
constexpr int32_t kPassLast = 7;

// Whether the device takes a viewport of the view (of some pixels).
bool WithinDeviceBound(const CViewportRect& view) {
  platform::gpu::Viewport viewport;
  viewport.x = view.x;
  viewport.y = view.y;
  viewport.width = static_cast<uint32_t>(view.width);
  viewport.height = static_cast<uint32_t>(view.height);
  return platform::gpu::IsViewportInRange(viewport);
}

// The screen passes' targets are made at the view's size and again when it changes.
bool FitsView(const CRenderTarget& target, const CViewportRect& view) {
  return target.created && target.width == view.width && target.height == view.height;
}

int32_t DrawOption(const CScene& scene, int32_t option) {
  auto it = scene.drawOptions.find(option);
  return it == scene.drawOptions.end() ? 0 : it->second;
}

// How far ahead a walk asks for its drawables' memory, and how much of each.
constexpr ptrdiff_t kPrefetchAhead = 4;
constexpr int kPrefetchLines = 4;

// The drawables in [first, last) that draw in `pass`, in that order; one with a
// draw record draws passes 0 and 1 from it alone. Each drawable is its own heap
// object and the records are visited in depth order: what a draw reads is fetched
// a few draws early, so a draw does not wait for it.
template <class It>
bool DrawList(It first, It last, int32_t pass, std::span<DrawRecord> records, CDrawContext& context,
              IGraphEngine* engine) {
  const uint32_t bit = 1u << pass;
  const bool recorded = pass == 0 || pass == 1;
  It ahead = first + std::min(kPrefetchAhead, last - first);
  for (; first != last; ++first) {
    if (ahead != last) {
      if ((ahead->passes & bit) != 0) {
        if (recorded && ahead->record != FrameDrawable::kNoRecord) {
          PrefetchBytes(&records[ahead->record], sizeof(DrawRecord));
        } else {
          PrefetchBytes(ahead->instance, 64 * kPrefetchLines);
        }
      }
      ++ahead;
    }
    if ((first->passes & bit) == 0) continue;
    if (recorded && first->record != FrameDrawable::kNoRecord) {
      DrawRecord& record = records[first->record];
      if (!record.draw(record, pass, context, engine)) return false;
    } else if (!first->instance->Draw(pass, &context, engine)) {
      return false;
    }
  }
  return true;
}

bool DrawList(CRenderer::FrameDrawables& drawables, int32_t pass, CDrawContext& context,
              IGraphEngine* engine) {
  const auto& list = drawables.list;
  return DrawList(list.begin(), list.end(), pass, drawables.records, context, engine);
}

// A pass starts from the device's defaults, whatever came before it (the sprite
// engine's last blending and stage operations, the background layers, a composite);
// its drawables set what they draw with.
bool DrawPass(CRenderer::FrameDrawables& drawables, int32_t pass, CDrawContext& context,
              IGraphEngine* engine) {
  engine->SetBaseStates();
  return DrawList(drawables, pass, context, engine);
}

bool DrawPassBackToFront(CRenderer::FrameDrawables& drawables, int32_t pass, CDrawContext& context,
                         IGraphEngine* engine) {
  engine->SetBaseStates();
  const auto& list = drawables.list;
  return DrawList(list.rbegin(), list.rend(), pass, drawables.records, context, engine);
}

// Entry i of a per-split setting; past the end the last entry, and `absent` for none.
float SplitValue(const std::vector<float>& values, size_t i, float absent) {
  if (values.empty()) return absent;
  return values[std::min(i, values.size() - 1)];
}

// The scene stores its modes as the script gives them; a value the passes and the
// shaders have no meaning for draws as `otherwise`.
int32_t KnownOr(int32_t value, int32_t last, int32_t otherwise) {
  return value >= 0 && value <= last ? value : otherwise;
}
constexpr int32_t kLastFogType = 3;
constexpr int32_t kLastShaderDebugMode = 3;
constexpr int32_t kLastBumpMode = 3;
constexpr int32_t kLastTextureFilterMode = 4;
constexpr int32_t kDefaultTextureFilterMode = 1;

int32_t ShaderDebugMode(const CScene& scene) {
  return KnownOr(scene.shaderDebugMode, kLastShaderDebugMode, 0);
}

// The fog the colour passes lay over a lit surface (ColourPassFog of the frame's
// context): the scene's type while its fog is on, none in the debug modes that leave
// fog out.
int32_t ColourFogType(const CScene& scene) {
  const int32_t debug = ShaderDebugMode(scene);
  if (scene.fogMode == 0 || debug == 2 || debug == 3) return 0;
  return KnownOr(scene.fogType, kLastFogType, 0);
}

// Set, the effect views leave the camera where the scene put it.
constexpr size_t kNoEffectCameraDebugMode = 3;

bool DebugModeOn(const CScene& scene, size_t n) {
  return n < scene.debugModes.size() && scene.debugModes[n] != 0;
}

bool SamePose(const CSQT& a, const CSQT& b) {
  const common::Quaternion& p = a.rotation;
  const common::Quaternion& q = b.rotation;
  const common::Vec3& s = a.translation;
  const common::Vec3& t = b.translation;
  return p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w && s.x == t.x && s.y == t.y &&
         s.z == t.z;
}

common::Quaternion Conjugate(const common::Quaternion& q) {
  return {-q.x, -q.y, -q.z, q.w};
}

}  // namespace

int32_t EffectiveRenderMode(int32_t sceneMode, bool shaderModel2, bool shaderModel3) {
  // No mode lies above 3: a larger one draws as 3, not as a mode no draw knows.
  if (sceneMode > 3) sceneMode = 3;
  if (sceneMode == 3) return shaderModel3 ? 3 : shaderModel2 ? 2 : 1;
  if (sceneMode == 2) return shaderModel2 ? 2 : 1;
  return sceneMode;
}

CRenderer::CRenderer(IViewObjectMaker* maker) : viewList_(maker) {
  viewList_.SetThreadLoading(true);
}

CRenderer::~CRenderer() {
  ReleaseDeviceObjects();
  common::SafeRelease(context_.lightParams);
}

void CRenderer::SetThreadLoadingMode(bool threaded) {
  viewList_.SetThreadLoading(threaded);
}

void CRenderer::SetResourceManager(CResourceManager* manager) {
  resourceManager_ = manager;
  viewList_.SetSources(resourceManager_, textureCache_);
}

void CRenderer::SetTextureCache(CTextureCache* cache) {
  textureCache_ = cache;
  viewList_.SetSources(resourceManager_, textureCache_);
}

bool CRenderer::Init(IGraphEngine* engine, CScene* scene) {
  ReleaseDeviceObjects();
  common::ReplaceRef(engine_, engine);
  scene_ = scene;
  if (engine_ == nullptr) return true;
  shaderModel2_ = engine_->SupportsShaderModel2();
  shaderModel3_ = engine_->SupportsShaderModel3();
  float16Targets_ = engine_->IsRenderTargetFormatSupported(graphengine::kFormatKindA16B16G16R16F);
  float32Targets_ = engine_->IsRenderTargetFormatSupported(graphengine::kFormatKindR32F);
  shaderManager_ = std::make_unique<CShaderManager>(engine_);
  if (!shaderManager_->Open()) {
    return ReportEngineError("%s", messages::engine3d::kRendererShaderManagerFailed);
  }
  auto* concrete = graphengine::ConcreteGraphEngine(engine_);
  context_.stateCache = concrete != nullptr ? &concrete->GetStateCache() : nullptr;
  CRenderConfig& config = context_.renderConfig;
  config.anisotropySupported = engine_->SupportsAnisotropicFilter();
  config.maxAnisotropy = engine_->GetMaxAnisotropy();
  config.shaderSet.reset(new CShaderSet(engine_, shaderManager_.get(), resourceManager_));
  config.shaderSet->Reset();
  if (!config.shaderSet->CreateSpecularLookup()) {
    return ReportEngineError("%s", messages::engine3d::kRendererInitFailed);
  }
  return true;
}

void CRenderer::ReleaseDeviceObjects() {
  registry_.Clear();
  ReleaseShadows();
  ReleaseScreenPasses();
  screenFog_.Release();
  // A device made anew may give what this one refused.
  shadowRefusal_ = zMapRefusal_ = dofRefusal_ = ssaoRefusal_ = sceneDepthRefusal_ = {};
  coreBuilt_ = false;
  viewList_.Clear();
  drawables_.Clear();
  prepared_ = false;
  context_.renderConfig.shaderSet.reset();
  shaderManager_.reset();
  common::SafeRelease(viewport_);
  context_.stateCache = nullptr;
  common::SafeRelease(engine_);
  effectiveMode_ = 1;
}

bool CRenderer::Usable() const {
  return scene_ != nullptr && engine_ != nullptr && engine_->HasDevice();
}

DrawModes CRenderer::CurrentDrawModes() const {
  return {ShaderDebugMode(*scene_), scene_->specularMode, scene_->lightMapMode};
}

CViewportRect CRenderer::PlacedView() const {
  CViewportRect view = scene_->viewport;
  if (atTargetCorner_) view.x = view.y = 0;
  return view;
}

bool CRenderer::ViewShows() const {
  const CViewportRect view = PlacedView();
  if (view.width <= 0 || view.height <= 0) return false;
  int32_t width = 0, height = 0;
  auto* concrete = graphengine::ConcreteGraphEngine(engine_);
  // Without the target's size the device clips whatever lies outside it.
  if (concrete == nullptr || !concrete->GetRenderTargetSize(width, height)) return true;
  return int64_t{view.x} + view.width > 0 && view.x < width && int64_t{view.y} + view.height > 0 &&
         view.y < height;
}

ViewSettings CRenderer::CurrentViewSettings() const {
  ViewSettings settings;
  settings.renderMode = EffectiveRenderMode(scene_->renderMode, shaderModel2_, shaderModel3_);
  settings.vertexBlendMode = scene_->vertexBlendMode;
  settings.debugMode0 = !scene_->debugModes.empty() && scene_->debugModes[0] != 0;
  return settings;
}

bool CRenderer::ViewListMatches() const {
  if (scene_ == nullptr) return false;
  return viewList_.IsUpToDate(scene_->instances, CurrentViewSettings());
}

bool CRenderer::Build(int32_t elapsedMs) {
  // The sync below may free drawables gathered by an earlier build.
  prepared_ = false;
  if (!Usable()) return true;
  ++builtFrames_;
  coreBuilt_ = false;
  const ViewSettings settings = CurrentViewSettings();
  effectiveMode_ = settings.renderMode;
  if (textureCache_ != nullptr) textureCache_->SetResolutionLevel(scene_->textureResolutionLevel);
  if (!viewList_.Sync(scene_->instances, settings, &registry_, engine_)) {
    return ReportEngineError("%s", messages::engine3d::kViewListSyncFailed);
  }

  // Camera emitters may move the camera; an untouched pose keeps the camera's own
  // exact matrices rather than their round trip through a quaternion.
  const CSQT cameraPose = MakeCameraSQT(scene_->camera);
  CSQT pose = cameraPose;
  if (!DebugModeOn(*scene_, kNoEffectCameraDebugMode) &&
      !viewList_.BuildCameras(scene_->instances, pose)) {
    return ReportEngineError("%s", messages::engine3d::kViewListCameraFailed);
  }
  const bool moved = !SamePose(pose, cameraPose);
  const common::Matrix4 rotation = moved ? common::MatrixFromQuaternion(Conjugate(pose.rotation))
                                         : BuildCameraRotationMatrix(scene_->camera);
  ViewFrame frame;
  frame.renderMode = effectiveMode_;
  frame.cameraRight = {rotation.at(0, 0), rotation.at(0, 1), rotation.at(0, 2)};
  frame.cameraUp = {rotation.at(1, 0), rotation.at(1, 1), rotation.at(1, 2)};
  forward_ = {rotation.at(2, 0), rotation.at(2, 1), rotation.at(2, 2)};
  eye_ = scene_->camera.position;
  if (moved) {
    view_ =
        common::MatrixTranslation({-pose.translation.x, -pose.translation.y, -pose.translation.z});
    common::MultiplyMatrix4x4InPlace(view_, common::MatrixFromQuaternion(pose.rotation));
  } else {
    view_ = BuildCameraViewMatrix(scene_->camera);
  }
  projection_ = scene_->projection.matrix;
  frame.view = view_;
  frame.projection = projection_;
  frame.debugModes = &scene_->debugModes;
  frame.elapsedMs = elapsedMs;
  // The views' draw settings and drawables in the same walk as their build.
  preparedModes_ = CurrentDrawModes();
  if (!viewList_.BuildAndPrepare(scene_->instances, frame, engine_, preparedModes_, drawables_)) {
    return ReportEngineError("%s", messages::engine3d::kViewListBuildFailed);
  }
  prepared_ = true;

  registry_.Purge();
  if (!registry_.UpdateTextures(engine_)) {
    return ReportEngineError("%s", messages::engine3d::kSurfaceTexturesFailed);
  }
  shadowBounds_.clear();
  // Only the shadow maps read the bounds.
  if (ShadowsWanted()) viewList_.CollectShadowBounds(shadowBounds_);
  coreBuilt_ = true;
  builtView_ = scene_->viewport;
  // A view of no pixels draws nothing, and has no size to make its targets at.
  const CViewportRect& view = scene_->viewport;
  if (view.width <= 0 || view.height <= 0) return true;
  // One past the device's bound is refused by its draw, with the draw's message: no
  // effect is made (or refused, with messages of its own) for it.
  if (!WithinDeviceBound(PlacedView())) {
    ReleaseShadows();
    ReleaseScreenPasses();
    return true;
  }
  // Every effect is built whatever another one did: each failure costs only its own.
  const bool shadows = BuildShadows();
  const bool screen = BuildScreenPasses();
  return shadows && screen;
}

void CRenderer::ReleaseShadows() {
  shadowMaps_.Release();
  shadowFrame_.Release();
  shadowsActive_ = false;
  shadowMode_ = -1;
}

bool CRenderer::ShadowsWanted() const {
  return effectiveMode_ > 1 && scene_->shadowMode != 0 && float32Targets_;
}

uint64_t CRenderer::ShaderFailures() const {
  return shaderManager_ != nullptr ? shaderManager_->Failures() : 0;
}

bool CRenderer::DropEffect(Effect effect, Refusal* refusal, const Refusal::Key& key,
                           uint64_t shaderFailures) {
  // A shader may fail for a game's file that is mended meanwhile: that effect is
  // asked for again at the next build. Anything else was the device's refusal.
  if (refusal != nullptr && ShaderFailures() == shaderFailures) {
    refusal->set = true;
    refusal->key = key;
  }
  const char* name = messages::engine3d::kEffectBackground;
  switch (effect) {
    case Effect::kShadows:
      name = messages::engine3d::kEffectShadows;
      break;
    case Effect::kDepthOfField:
      name = messages::engine3d::kEffectDepthOfField;
      break;
    case Effect::kSsao:
      name = messages::engine3d::kEffectSsao;
      break;
    case Effect::kBackground:
      break;
  }
  return Note(messages::engine3d::kEffectDropped, name);
}

bool CRenderer::Note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = common::FormatStringV(format, args);
  va_end(args);
  if (drawing_) {
    frameNotes_.push_back(std::move(text));
    return false;
  }
  return ReportEngineError("%s", text.c_str());
}

bool CRenderer::BuildShadows() {
  const CScene& scene = *scene_;
  if (!ShadowsWanted()) {
    if (shadowsActive_) ReleaseShadows();
    shadowRefusal_ = {};
    return true;
  }
  const CViewportRect& viewport = scene.viewport;
  const Refusal::Key key{viewport.width,
                         viewport.height,
                         scene.shadowMode,
                         scene.shadowMapType == 1 ? 3 : 1,
                         scene.shadowMapResolutionLevel,
                         scene.shaderPrecisionMode};
  if (shadowRefusal_.Holds(key)) {
    if (shadowsActive_) ReleaseShadows();
    return false;
  }
  const uint64_t shaderFailures = ShaderFailures();
  if (MakeShadows()) return true;
  // Maps made whole are kept for the next try, which a file mended meanwhile makes
  // good; buffers the device refused are not asked for again.
  const bool refused = ShaderFailures() == shaderFailures;
  if (refused) {
    ReleaseShadows();
  } else {
    shadowFrame_.Release();
    shadowsActive_ = false;
    shadowMode_ = -1;
  }
  return DropEffect(Effect::kShadows, &shadowRefusal_, key, shaderFailures);
}

bool CRenderer::MakeShadows() {
  const CScene& scene = *scene_;
  const int32_t precision = scene.shaderPrecisionMode;
  const int32_t splits = scene.shadowMapType == 1 ? 3 : 1;
  // A change of map type changes the split count too: the material shaders pick
  // their variant by it.
  if (shadowMaps_.Empty() || shadowMaps_.Level() != scene.shadowMapResolutionLevel ||
      shadowMaps_.Precision() != precision || shadowMaps_.Count() != splits) {
    shadowMaps_.SetShaderManager(shaderManager_.get());
    if (!shadowMaps_.Create(splits, scene.shadowMapResolutionLevel, precision, engine_)) {
      shadowMaps_.Release();
      return ReportEngineError("%s", messages::engine3d::kShadowMapCreateFailed);
    }
  }
  if (!shadowMaps_.Restore()) return false;

  const CViewportRect& viewport = scene.viewport;
  if (!shadowFrame_.ready || shadowMode_ != scene.shadowMode ||
      shadowFrame_.precision != precision || shadowFrame_.width != viewport.width ||
      shadowFrame_.height != viewport.height) {
    int32_t divisor = 0;
    if (scene.shadowMode == 1) {
      divisor = 2;
    } else if (scene.shadowMode == 2 || scene.shadowMode == 3) {
      divisor = 1;
    } else {
      return false;  // no frame for this mode
    }
    shadowFrame_.SetShaderManager(shaderManager_.get());
    if (!shadowFrame_.Create(divisor, viewport.width, viewport.height, precision, engine_)) {
      shadowFrame_.Release();
      return ReportEngineError("%s", messages::engine3d::kShadowFrameCreateFailed);
    }
    shadowMode_ = scene.shadowMode;
  }
  const CViewportRect placed = PlacedView();
  if (!shadowFrame_.Place(placed.x, placed.y) || !shadowFrame_.Restore()) return false;
  shadowsActive_ = true;
  return true;
}

int32_t CRenderer::SupportedAntiAliasMode() {
  const int32_t mode = engine_->GetAntiAliasingMode();
  if (mode == 0 || engine_->IsMultiSampleSupported(mode)) return mode;
  // Reported once per mode: the setting is read every frame.
  if (mode != reportedAntiAliasMode_) {
    reportedAntiAliasMode_ = mode;
    ReportEngineError("%s", messages::engine3d::kAntiAliasUnsupported);
  }
  return 0;
}

bool CRenderer::DepthOfFieldDrawn() const {
  // Without a Z map (no 16-bit float targets) depth of field is skipped.
  return dofTarget_.created && DrawOption(*scene_, 2) >= 1 && scene_->dofEnabled &&
         zMapTarget_.created && dofFrameCreated_;
}

CViewportRect CRenderer::BackgroundPlace(bool intoDofTarget) const {
  // Under depth of field the layers are drawn into the DOF target, at its corner.
  CViewportRect place = PlacedView();
  if (intoDofTarget) place.x = place.y = 0;
  return place;
}

bool CRenderer::DofWanted() const {
  return DrawOption(*scene_, 2) >= 1 && effectiveMode_ >= 2;
}

bool CRenderer::SsaoWanted() const {
  return scene_->ssaoMode > 0 && effectiveMode_ >= 2 && shaderModel3_ && float16Targets_;
}

// ---- Screen passes: depth of field, SSAO, the Z map, background layers ----

bool CRenderer::BuildScreenPasses() {
  const CViewportRect& viewport = scene_->viewport;
  const int32_t antiAlias = SupportedAntiAliasMode();
  bool built = true;
  bool dof = DofWanted();
  bool ssao = SsaoWanted();
  // Soft fog edges want the Z map of their own accord; depth of field and SSAO read it.
  // The fog over the occlusion reads the main pass's own depth; the shadows' is laid
  // as their receivers draw.
  const bool fogEdge = scene_->softFogEdgeMode > 0;
  if (ColourFogType(*scene_) == 0 || !SsaoWanted()) {
    common::SafeRelease(sceneDepth_);
    sceneDepthRefusal_ = {};
  }
  const bool zMapUsable = effectiveMode_ > 1 && float16Targets_;
  if (!dof) dofRefusal_ = {};
  if (!ssao) ssaoRefusal_ = {};
  if (!fogEdge || !zMapUsable) zMapRefusal_ = {};
  // The occlusion's samples read the Z map past the view's edges.
  const int32_t band = ssao ? SsaoGuardBand(scene_->ssaoParams, scene_->projection, viewport.width,
                                            viewport.height, scene_->projection.nearZ)
                            : 0;
  const int32_t margin = SsaoBlurMargin(band);
  // A refusal of the Z map at the size a reader wants it is that reader's: it goes
  // with the reader's settings.
  const Refusal::Key dofKey{viewport.width, viewport.height, antiAlias, 0, 0, 0};
  const Refusal::Key ssaoKey{
      viewport.width, viewport.height, margin, scene_->shaderPrecisionMode, band, 0};
  // What the device refused before is not asked for again: those effects go without a
  // word, told when they were refused.
  if (ssao && ssaoRefusal_.Holds(ssaoKey)) ssao = built = false;
  if (dof && dofRefusal_.Holds(dofKey)) dof = built = false;

  if (!dof) ReleaseDepthOfField();
  if (!ssao) ssao_.reset();
  // A reader to be made whose shaders fail goes before anything is made for it: the
  // Z map keeps the size the others want, and no buffer is made and dropped each frame
  // for a file that fails each frame.
  if (dof && !dofFrameCreated_ && !CDOFFrame::ShadersMade(shaderManager_.get())) {
    ReleaseDepthOfField();
    dof = built = DropEffect(Effect::kDepthOfField);
  }
  if (ssao && ssao_ == nullptr &&
      !CSSAOFrame::ShadersMade(shaderManager_.get(), scene_->shaderPrecisionMode)) {
    ssao = built = DropEffect(Effect::kSsao);
  }

  // The Z map before its readers' buffers, at the size they want it: one the device
  // refuses takes the reader that wants it largest, then the next (soft fog edges go
  // without it), before their own buffers are asked for. A reader whose buffers are
  // refused then leaves the map at the size the others want.
  for (bool again = true; again;) {
    for (;;) {
      const bool wantsZMap = (fogEdge || dof || ssao) && zMapUsable;
      zMapBand_ = wantsZMap && ssao ? band : 0;
      if (!wantsZMap) {
        zMapTarget_.Release();
        break;
      }
      const int32_t zWidth = viewport.width + 2 * zMapBand_;
      const int32_t zHeight = viewport.height + 2 * zMapBand_;
      if (zMapTarget_.created && zMapTarget_.width == zWidth && zMapTarget_.height == zHeight) {
        break;
      }
      const Refusal::Key zMapKey{zWidth, zHeight, 0, 0, 0, 0};
      if (!(!dof && !ssao && zMapRefusal_.Holds(zMapKey)) && MakeZMap(zWidth, zHeight)) break;
      zMapTarget_.Release();
      built = false;
      if (ssao) {
        ssao_.reset();
        ssao = DropEffect(Effect::kSsao, &ssaoRefusal_, ssaoKey, ShaderFailures());
      } else if (dof) {
        ReleaseDepthOfField();
        dof = DropEffect(Effect::kDepthOfField, &dofRefusal_, dofKey, ShaderFailures());
      } else {
        zMapRefusal_.set = true;
        zMapRefusal_.key = zMapKey;
        zMapBand_ = 0;
        break;  // soft fog edges go without it
      }
    }
    again = false;
    if (dof) {
      const uint64_t shaderFailures = ShaderFailures();
      if (!MakeDepthOfField(antiAlias)) {
        ReleaseDepthOfField();
        dof = built = DropEffect(Effect::kDepthOfField, &dofRefusal_, dofKey, shaderFailures);
        again = true;
      }
    }
    if (ssao) {
      const uint64_t shaderFailures = ShaderFailures();
      if (!MakeSsao(margin)) {
        ssao_.reset();
        ssao = built = DropEffect(Effect::kSsao, &ssaoRefusal_, ssaoKey, shaderFailures);
        again = true;
      }
    }
  }

  // The composites land where the view lies on the host's target, which need not be
  // its corner; the passes' own targets start at their corners.
  const CViewportRect placed = PlacedView();
  if (ssao &&
      !ssao_->compositeQuad.MoveTo(static_cast<float>(placed.x), static_cast<float>(placed.y))) {
    ssao_.reset();
    built = DropEffect(Effect::kSsao);
  }
  background_.SetTextureCache(textureCache_);
  if (!background_.Build({0.0f, 0.0f, 0.0f}, scene_->backgroundCGLayers,
                         BackgroundPlace(DepthOfFieldDrawn()), engine_)) {
    ReportEngineError("%s", messages::engine3d::kBackgroundCGBuildFailed);
    background_.Release();
    built = DropEffect(Effect::kBackground);
  }
  return built;
}

bool CRenderer::MakeDepthOfField(int32_t antiAlias) {
  const CViewportRect& viewport = scene_->viewport;
  // The frame first: it fetches its shaders before it makes a buffer.
  if (!dofFrameCreated_ || !dofFrame_.Fits(viewport.width, viewport.height)) {
    dofFrameCreated_ = false;
    if (!dofFrame_.Create(viewport.width, viewport.height, shaderManager_.get(), engine_)) {
      return false;
    }
    dofFrameCreated_ = true;
  }
  if ((!FitsView(dofTarget_, viewport) || dofTarget_.multisample != antiAlias) &&
      !dofTarget_.Create(viewport.width, viewport.height, graphengine::kFormatKindA8R8G8B8, true,
                         antiAlias, engine_)) {
    return false;
  }
  return dofFrame_.Restore();
}

void CRenderer::ReleaseDepthOfField() {
  dofTarget_.Release();
  dofFrame_.Release();
  dofFrameCreated_ = false;
}

bool CRenderer::MakeSsao(int32_t margin) {
  const CViewportRect& viewport = scene_->viewport;
  if (ssao_ == nullptr || !ssao_->Fits(viewport.width, viewport.height, margin)) {
    ssao_.reset();  // its targets go before the new ones are made
    auto ssao = std::make_unique<CSSAOFrame>();
    ssao->SetShaderManager(shaderManager_.get());
    if (!ssao->Create(viewport.width, viewport.height, scene_->shaderPrecisionMode, engine_,
                      margin)) {
      return false;
    }
    ssao_ = std::move(ssao);
  }
  return ssao_->quad.Restore() && ssao_->compositeQuad.Restore() && ssao_->blur.quad.Restore();
}

bool CRenderer::MakeZMap(int32_t width, int32_t height) {
  return zMapTarget_.Create(width, height, graphengine::kFormatKindA16B16G16R16F, true, 0, engine_);
}

void CRenderer::ReleaseScreenPasses() {
  background_.Release();
  ssao_.reset();
  ReleaseDepthOfField();
  zMapTarget_.Release();
  zMapBand_ = 0;
  common::SafeRelease(sceneDepth_);
}

void CRenderer::RefreshDrawContext() {
  const CScene& scene = *scene_;
  context_.eyePosition = scene.camera.position;
  context_.view = view_;
  context_.nearClip = scene.projection.nearZ;
  context_.farClip = scene.projection.farZ;
  context_.projection = projection_;
  context_.textureFilterMode =
      KnownOr(scene.textureFilterMode, kLastTextureFilterMode, kDefaultTextureFilterMode);
  context_.splitCount = 0;
  context_.fog = scene.fogMode != 0 ? KnownOr(scene.fogType, kLastFogType, 0) : 0;
  // The screen matrix maps onto the view's pixels, whatever band the Z map has.
  context_.targetWidth = zMapTarget_.created ? zMapTarget_.width - 2 * zMapBand_ : 1;
  context_.targetHeight = zMapTarget_.created ? zMapTarget_.height - 2 * zMapBand_ : 1;
  context_.drawOption1 = DrawOption(scene, 1);
  context_.lightMapMode = scene.lightMapMode;
  context_.specularMode = scene.specularMode;
  // Every pass takes any precision mode but 0 as full precision.
  context_.shaderPrecisionMode = scene.shaderPrecisionMode != 0 ? 1 : 0;
  context_.viewportWidth = scene.viewport.width;
  context_.viewportHeight = scene.viewport.height;
  if (scene.lightParams != nullptr) scene.lightParams->AddRef();
  common::SafeRelease(context_.lightParams);
  context_.lightParams = scene.lightParams;
  context_.shaderDebugMode = ShaderDebugMode(scene);
  context_.debugInfoMode = scene.debugInfoMode;
  context_.debugModes = &scene.debugModes;
  context_.renderConfig.renderMode = effectiveMode_;
  context_.renderConfig.bumpMode = KnownOr(scene.bumpMode, kLastBumpMode, 0);
}

bool CRenderer::Draw() {
  frameWhole_ = true;
  drawFailed_ = !DrawFrame();
  return !drawFailed_;
}

bool CRenderer::DrawFrame() {
  if (!Usable()) return true;
  ++drawnFrames_;
  if (!ViewShows()) return true;
  // A view whose own steps did not build is not drawn at all: its build said why.
  if (!coreBuilt_) return true;
  // One the device cannot take is refused here, with its size and the device's bound.
  if (const CViewportRect view = PlacedView(); !WithinDeviceBound(view)) {
    const auto bound = static_cast<int32_t>(platform::gpu::kMaxViewportSide);
    return ReportEngineError(messages::engine3d::kViewPastDeviceBound, view.x, view.y, view.width,
                             view.height, bound, bound, bound);
  }
  // A second draw of one build, or other draw settings, gathers them anew.
  const DrawModes modes = CurrentDrawModes();
  if ((!prepared_ || !(modes == preparedModes_)) && !viewList_.PrepareDraw(modes, drawables_)) {
    return ReportEngineError("%s", messages::engine3d::kViewDrawSettingsFailed);
  }
  prepared_ = false;
  std::stable_sort(
      drawables_.list.begin(), drawables_.list.end(),
      [](const FrameDrawable& a, const FrameDrawable& b) { return a.depth < b.depth; });
  RefreshDrawContext();
  frame_ = {shadowsActive_, zMapTarget_.created, ssao_ != nullptr, DepthOfFieldDrawn()};
  // What the frame goes without is told once the view has drawn. An effect's pass
  // draws the view's own models too: a view that then fails to draw (a material file
  // of the game's that does not compile, say) failed them for its own cause, which is
  // told alone.
  drawing_ = true;
  frameNotes_.clear();
  if (frame_.shadows && !DrawShadowMaps()) DropFromFrame(Effect::kShadows);
  const bool drawn = DrawPasses(drawables_);
  drawing_ = false;
  if (drawn) {
    for (const std::string& note : frameNotes_) ReportEngineError("%s", note.c_str());
  }
  frameNotes_.clear();
  engine_->ResetRenderStates();
  return drawn;
}

void CRenderer::DropFromFrame(Effect effect) {
  switch (effect) {
    case Effect::kShadows:
      frame_.shadows = false;
      // The receivers of the main passes draw as without shadows.
      context_.splitCount = 0;
      break;
    case Effect::kDepthOfField:
      frame_.dof = false;
      break;
    case Effect::kSsao:
      frame_.ssao = false;
      break;
    case Effect::kBackground:
      break;
  }
  frameWhole_ = DropEffect(effect);
  // What the effect left bound (its shaders, textures, states) goes, so what comes
  // after draws as without it.
  CShaderSet* shaders = context_.renderConfig.shaderSet.get();
  if (shaders != nullptr) shaders->EndShaders();
  engine_->ResetRenderStates();
}

void CRenderer::PlaceBackground(const CViewportRect& place) {
  if (!background_.PlaceAt(static_cast<float>(place.x), static_cast<float>(place.y))) {
    background_.Release();
    DropFromFrame(Effect::kBackground);
  }
}

bool CRenderer::DrawPasses(FrameDrawables& list) {
  // The Z map's readers go with it.
  if (frame_.zMap && !DrawZMap(list)) {
    frame_.zMap = false;
    if (frame_.dof) DropFromFrame(Effect::kDepthOfField);
    if (frame_.ssao) DropFromFrame(Effect::kSsao);
    frameWhole_ = false;
  }
  if (frame_.ssao && !DrawSsao()) DropFromFrame(Effect::kSsao);
  if (frame_.shadows && !DrawShadowProjection(list)) DropFromFrame(Effect::kShadows);
  if (frame_.dof) {
    switch (DrawWithDepthOfField(list)) {
      case DofOutcome::kDrawn:
        return true;
      case DofOutcome::kSceneFailed:
        return false;
      case DofOutcome::kEffectFailed:
        DropFromFrame(Effect::kDepthOfField);
        break;
    }
  }
  return DrawMainPass(list);
}

bool CRenderer::DrawZMap(FrameDrawables& list) {
  bool drawn = zMapTarget_.Begin();
  if (drawn) {
    engine_->ClearTargetAndZ(0, 1.0f);
    // A banded map holds the view's frustum grown at its pixel scale.
    const common::Matrix4 projection = context_.projection;
    const CViewportRect& view = scene_->viewport;
    context_.projection = GrownProjection(projection, view.width, view.height, zMapBand_);
    drawn = DrawPass(list, kPassZMap, context_, engine_);
    context_.projection = projection;
    zMapTarget_.End();
    // The pass ends its material shaders whatever comes next: the occlusion quad, the
    // shadow frame's or the background layers' quads would go through them.
    CShaderSet* shaders = context_.renderConfig.shaderSet.get();
    drawn = (shaders == nullptr || shaders->EndShaders()) && drawn;
  }
  return drawn || Note("%s", messages::engine3d::kZMapDrawFailed);
}

bool CRenderer::DrawSsao() {
  SsaoInput input;
  input.zMap = zMapTarget_.renderTexture;
  input.viewWidth = scene_->viewport.width;
  input.viewHeight = scene_->viewport.height;
  input.band = zMapBand_;
  input.projection = &scene_->projection;
  input.params = &scene_->ssaoParams;
  return ssao_->Render(engine_, input);
}

bool CRenderer::FogOverOcclusion() const {
  return ColourPassFog(context_) != 0 && frame_.ssao;
}

bool CRenderer::TakeSceneDepth(int32_t x, int32_t y, SceneDepthPlace& place) {
  const CViewportRect& view = scene_->viewport;
  int32_t targetWidth = 0, targetHeight = 0;
  auto* concrete = graphengine::ConcreteGraphEngine(engine_);
  if (concrete == nullptr || !concrete->GetRenderTargetSize(targetWidth, targetHeight)) {
    return false;
  }
  // The view's part on the bound target: the rest is never drawn.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + view.width, targetWidth);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + view.height, targetHeight);
  if (right <= left || bottom <= top) return false;
  const auto width = static_cast<int32_t>(right - left);
  const auto height = static_cast<int32_t>(bottom - top);
  if (sceneDepth_ == nullptr || sceneDepth_->GetWidth() < width ||
      sceneDepth_->GetHeight() < height) {
    // Grown to the largest part asked for, so targets of other sizes share it.
    const int32_t w = std::max(width, sceneDepth_ != nullptr ? sceneDepth_->GetWidth() : 0);
    const int32_t h = std::max(height, sceneDepth_ != nullptr ? sceneDepth_->GetHeight() : 0);
    const Refusal::Key key{w, h, 0, 0, 0, 0};
    if (sceneDepthRefusal_.Holds(key)) return false;
    common::SafeRelease(sceneDepth_);
    sceneDepth_ = engine_->CreateDepthSurface();
    if (sceneDepth_ == nullptr || !sceneDepth_->CreateReadable(w, h)) {
      common::SafeRelease(sceneDepth_);
      // Told once: the composites go without the fog, the view draws on.
      sceneDepthRefusal_.set = true;
      sceneDepthRefusal_.key = key;
      frameWhole_ = false;
      Note("%s\n%s", common::FormatString(messages::engine3d::kRenderTargetSize, w, h).c_str(),
           messages::engine3d::kRenderTargetCreateFailed);
      return Note(messages::engine3d::kEffectDropped, messages::engine3d::kEffectScreenFog);
    }
  }
  if (!sceneDepth_->CopyFromBound(static_cast<int32_t>(left), static_cast<int32_t>(top), width,
                                  height)) {
    return false;
  }
  place = {sceneDepth_, view.width, view.height, static_cast<int32_t>(x - left),
           static_cast<int32_t>(y - top)};
  return true;
}

bool CRenderer::DrawShadowMaps() {
  const CScene& scene = *scene_;
  if (shadowMaps_.Empty()) return false;
  shadowMaps_.SetLightDirection(scene.shadowLightDirection);
  shadowMaps_.SetCamera({eye_, forward_, view_, scene.projection.matrix});
  const CRenderConfig& config = context_.renderConfig;
  shadowMaps_.SetCutoutFilter(ClampFilterMode(context_.textureFilterMode,
                                              config.anisotropySupported, config.maxAnisotropy));
  for (int32_t j = 0; j < shadowMaps_.Count(); ++j) {
    const auto i = static_cast<size_t>(j);
    const float nearDepth = SplitValue(scene.shadowSplitDepths, i, 0.0f);
    const float farDepth = SplitValue(scene.shadowSplitDepths, i + 1, 0.0f);
    shadowMaps_.SetSplitBias(SplitValue(scene.shadowBiases, i, 0.0f));
    shadowMaps_.SetSplitTargetDistance(SplitValue(scene.shadowTargetDistances, i, 0.0f));
    bool drawn =
        shadowMaps_.UpdateSplit(j, scene.shadowMapType, shadowBounds_, nearDepth, farDepth) &&
        shadowMaps_.BeginSplit(j);
    if (drawn) {
      CShadowMap& split = *shadowMaps_.Split(j);
      drawn = viewList_.DrawShadowMap(engine_, split, shadowMode_);
      // Ended whatever the casters did: the map must not stay bound.
      drawn = split.End() && drawn;
    }
    if (!drawn) return Note("%s", messages::engine3d::kShadowMapBuildFailed);
  }
  return true;
}

bool CRenderer::DrawShadowProjection(FrameDrawables& list) {
  const CScene& scene = *scene_;
  if (!shadowFrame_.target.Begin()) return false;
  engine_->ClearTargetAndZ(0, 1.0f);
  // From the defaults, then the shadow maps' sampling, which the receivers' draws keep.
  engine_->SetBaseStates();
  context_.splitCount = shadowMaps_.Count();
  for (int32_t j = 0; j < shadowMaps_.Count() && j < kShadowSplitRecordCount; ++j) {
    const CShadowMap& split = *shadowMaps_.Split(j);
    const int32_t stage = kFirstShadowMapStage + j;
    engine_->SetTextureFilter(stage, 0, false);
    engine_->SetTextureClamp(stage, true);
    split.RenderTexture()->SetToStage(stage);
    ShadowSplitRecord& record = context_.shadowSplits[static_cast<size_t>(j)];
    record.lightView = split.Fit().lightView;
    record.lightViewProjection = split.Fit().lightViewProjection;
    record.textureMatrix = split.Fit().texture;
    record.filterMagnitude = scene.shadowFilterMagnitude;
    record.lightDirection = split.LightDirection();
    record.splitDepth = SplitValue(scene.shadowSplitDepths, static_cast<size_t>(j), 0.0f);
  }
  CShaderSet* shaders = context_.renderConfig.shaderSet.get();
  // What fog hides keeps no shadow, whatever the game's shaders: the device weights
  // each receiver's shadow by what the fog leaves at the receiver's own depth.
  auto* concrete = graphengine::ConcreteGraphEngine(engine_);
  const bool fogged = ColourPassFog(context_) != 0;
  bool drawn = true;
  if (fogged) {
    const platform::gpu::PixelFog fog =
        PixelFogOf(MakeScreenFogTerms(context_, context_.projection));
    drawn = concrete != nullptr && concrete->SetPixelFog(&fog);
  }
  // The receivers' vertex shader must not stay bound under the blur's quads.
  drawn = drawn && DrawList(list, kPassShadow, context_, engine_) &&
          (shaders == nullptr || shaders->EndShaders());
  if (fogged && concrete != nullptr) drawn = concrete->SetPixelFog(nullptr) && drawn;
  shadowFrame_.target.End();
  if (!drawn) return Note("%s", messages::engine3d::kShadowDrawFailed);
  return shadowFrame_.blurKind < 1 || shadowFrame_.Blur(engine_);
}

bool CRenderer::DrawMainPass(FrameDrawables& list) {
  if (viewport_ == nullptr) viewport_ = engine_->CreateViewport();
  // A view partly off the host's target is drawn whole, as on a larger target: the
  // device keeps to the target's part of the viewport.
  const CViewportRect rect = PlacedView();
  if (viewport_ != nullptr) viewport_->Set(rect.x, rect.y, rect.width, rect.height, 0.0f, 1.0f);
  if (viewport_ == nullptr || !viewport_->Apply()) {
    return ReportEngineError("%s", messages::engine3d::kViewportSwitchFailed);
  }
  // Depth only: the sprites already drawn stay behind the view.
  engine_->ClearZ(1.0f);
  PlaceBackground(rect);
  const bool drawn = background_.Draw(engine_) &&
                     DrawScene(list, static_cast<float>(rect.x), static_cast<float>(rect.y));
  const bool restored = viewport_->Restore();
  if (!drawn) return false;
  if (!restored) return ReportEngineError("%s", messages::engine3d::kViewportRestoreFailed);
  return true;
}

CRenderer::DofOutcome CRenderer::DrawWithDepthOfField(FrameDrawables& list) {
  // The DOF target gets the view as the host's target would: over the host's pixels
  // under it (past the target's edge, its edge pixels drawn on), so whatever the view
  // lays over what lies behind it (a layer half see-through, a particle's light) is
  // there too. Nothing reaches the host's target before the composite: a failure of
  // the effect's own leaves the view to be drawn without it.
  const CViewportRect rect = PlacedView();
  if (!dofFrame_.CopyHost(engine_, rect.x, rect.y) || !dofTarget_.Begin()) {
    return DofOutcome::kEffectFailed;
  }
  engine_->ClearTargetAndZ(0, 1.0f);
  PlaceBackground(BackgroundPlace(true));
  const bool laid = dofFrame_.LayHost(engine_);
  const bool drawn = laid && background_.Draw(engine_) && DrawScene(list, 0.0f, 0.0f);
  // The game's picture covers what the view drew: its layers and its scene; what lay
  // behind stays only where the view drew nothing.
  const bool marked =
      drawn && dofFrame_.MarkCover(engine_, [this] { return background_.DrawShapes(); });
  const bool ended = dofTarget_.End();
  if (laid && !drawn) return DofOutcome::kSceneFailed;
  if (!marked || !ended) return DofOutcome::kEffectFailed;
  const CScene& scene = *scene_;
  const DofLens lens{scene.projection.farZ, scene.dofL, scene.dofF, scene.dofSmallF * 0.001f};
  if (!dofFrame_.Draw(engine_, dofTarget_.renderTexture, zMapTarget_.renderTexture, zMapBand_,
                      lens) ||
      !dofFrame_.Composite(engine_, dofTarget_.renderTexture, rect.x, rect.y)) {
    return DofOutcome::kEffectFailed;
  }
  return DofOutcome::kDrawn;
}

bool CRenderer::DrawScene(FrameDrawables& list, float x, float y) {
  // The composites lie on the view where it is drawn: at the host's place of it, or
  // at the corner of the DOF target.
  const auto px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
  if (frame_.shadows && !shadowFrame_.Place(px, py)) DropFromFrame(Effect::kShadows);
  if (frame_.ssao && !ssao_->compositeQuad.MoveTo(x, y)) DropFromFrame(Effect::kSsao);
  CShaderSet* shaders = context_.renderConfig.shaderSet.get();
  auto endShaders = [shaders] { return shaders == nullptr || shaders->EndShaders(); };
  // What fog hides keeps no occlusion, whatever the game's shaders: its composite is
  // weighted by the depth the passes before it wrote. The shadow frame holds its fog
  // already.
  ScreenFogPass fog;
  const bool fogged = FogOverOcclusion();
  if (fogged) {
    fog.fog = &screenFog_;
    fog.terms = MakeScreenFogTerms(context_, projection_);
  }
  const auto occlusionFog = [&]() -> const ScreenFogPass* {
    if (!fogged || screenFog_.Unavailable(fog.terms.type)) return nullptr;
    return TakeSceneDepth(px, py, fog.depth) ? &fog : nullptr;
  };
  bool drawn = DrawPass(list, kPassMainBeforeShadow, context_, engine_) && endShaders();
  if (drawn && frame_.shadows && !shadowFrame_.Composite(engine_)) {
    DropFromFrame(Effect::kShadows);
  }
  drawn = drawn && DrawPass(list, kPassMainAfterShadow, context_, engine_) && endShaders();
  if (drawn && frame_.ssao &&
      !ssao_->Composite(engine_, SsaoCompositeColour(scene_->ssaoParams),
                        scene_->debugInfoMode == 1, occlusionFog())) {
    DropFromFrame(Effect::kSsao);
  }
  if (drawn && scene_->debugInfoMode == 0) {
    drawn = DrawPass(list, kPassMainLate, context_, engine_) &&
            DrawPassBackToFront(list, kPassBackToFront, context_, engine_) &&
            DrawPassBackToFront(list, kPassLast, context_, engine_) && endShaders();
  } else if (drawn) {
    const int32_t splits = frame_.shadows ? shadowMaps_.Count() : 0;
    for (int32_t j = 0; j < splits && drawn; ++j) {
      if (!shadowMaps_.Split(j)->DrawDebug(engine_)) {
        drawn = ReportEngineError("%s", messages::engine3d::kShadowMapDebugDrawFailed);
      }
    }
  }
  return drawn;
}

bool CRenderer::HasBuildToDraw() const {
  const CViewportRect& view = scene_->viewport;
  return Usable() && coreBuilt_ && builtView_.x == view.x && builtView_.y == view.y &&
         builtView_.width == view.width && builtView_.height == view.height;
}

bool CRenderer::BuildAtTargetCorner() {
  atTargetCorner_ = true;
  const bool built = Build(0);
  atTargetCorner_ = false;
  return built;
}

bool CRenderer::DrawAtTargetCorner(CRenderTarget& target) {
  // A build that went without an effect is drawn as the screen shows it.
  if (!HasBuildToDraw() && !BuildAtTargetCorner() && !coreBuilt_) return false;
  drawFailed_ = false;
  const CViewportRect& view = scene_->viewport;
  atTargetCorner_ = true;
  bool drawn =
      target.Create(view.width, view.height, graphengine::kFormatKindA8R8G8B8, true, 0, engine_) &&
      engine_->BeginScene();
  if (drawn) {
    drawn = target.Begin();
    if (drawn) {
      engine_->ClearTargetAndZ(0, 1.0f);
      drawn = Draw();
      drawn = target.End() && drawn;
    }
    drawn = engine_->EndScene() && drawn;
  }
  atTargetCorner_ = false;
  // What it placed at the corner every draw places again where it draws the view.
  return drawn;
}

bool CRenderer::RenderHistogram(std::vector<int32_t>& counts) {
  if (scene_ == nullptr || resourceManager_ == nullptr || engine_ == nullptr) return false;
  const int32_t width = scene_->viewport.width;
  const int32_t height = scene_->viewport.height;
  if (width <= 0 || height <= 0) return false;
  // The view's own pixels, wherever it lies on the screen.
  CRenderTarget target;
  if (!DrawAtTargetCorner(target)) return false;
  ISurface* surface = resourceManager_->CreatePixelSurface(width, height);
  if (surface == nullptr) return false;
  const bool copied = target.renderTexture->CopyToSurface(surface);
  if (copied) {
    counts.resize(std::max<size_t>(counts.size(), 256));
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* pixel = surface->GetPixelAddress(0, y);
      for (int32_t x = 0; x < width; ++x, pixel += 4) {
        ++counts[pixel[0]];
        ++counts[pixel[1]];
        ++counts[pixel[2]];
      }
    }
  }
  surface->Release();
  return copied;
}

}  // namespace harroengine
