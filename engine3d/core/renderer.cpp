#include "engine3d/core/renderer.h"

#include <algorithm>

#include "common/interface.h"
#include "common/surface.h"
#include "engine3d/core/camera.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/draw_instance.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/light_param_list.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/resource/texture_cache.h"
#include "engine3d/shader/material_shader_set.h"
#include "engine3d/shader/shader_manager.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

namespace {

constexpr int32_t kPassMainBeforeShadow = 0;
constexpr int32_t kPassMainAfterShadow = 1;
constexpr int32_t kPassMainLate = 2;
constexpr int32_t kPassZMap = 4;
constexpr int32_t kPassBackToFront = 6;
constexpr int32_t kPassLast = 7;

int32_t DrawOption(const CScene& scene, int32_t option) {
  auto it = scene.drawOptions.find(option);
  return it == scene.drawOptions.end() ? 0 : it->second;
}

bool DrawList(const std::vector<CDrawInstance*>& list, int32_t pass, CDrawContext& context,
              IGraphEngine* engine) {
  for (CDrawInstance* instance : list) {
    if (!instance->Draw(pass, &context, engine)) return false;
  }
  return true;
}

}  // namespace

int32_t EffectiveRenderMode(int32_t sceneMode, bool shaderModel2, bool shaderModel3) {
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
  dofTarget_.Release();
  zMapTarget_.Release();
  viewList_.Clear();
  context_.renderConfig.shaderSet.reset();
  shaderManager_.reset();
  common::SafeRelease(viewport_);
  common::SafeRelease(engine_);
  effectiveMode_ = 1;
}

bool CRenderer::Usable() const {
  return scene_ != nullptr && engine_ != nullptr && engine_->HasDevice();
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
  if (!Usable()) return true;
  ++builtFrames_;
  const ViewSettings settings = CurrentViewSettings();
  effectiveMode_ = settings.renderMode;
  if (textureCache_ != nullptr) textureCache_->SetResolutionLevel(scene_->textureResolutionLevel);
  if (!viewList_.Sync(scene_->instances, settings, &registry_, engine_)) {
    return ReportEngineError("%s", messages::engine3d::kViewListSyncFailed);
  }

  const common::Matrix4 rotation = BuildCameraRotationMatrix(scene_->camera);
  ViewFrame frame;
  frame.renderMode = effectiveMode_;
  frame.cameraRight = {rotation.at(0, 0), rotation.at(0, 1), rotation.at(0, 2)};
  frame.cameraUp = {rotation.at(1, 0), rotation.at(1, 1), rotation.at(1, 2)};
  forward_ = {rotation.at(2, 0), rotation.at(2, 1), rotation.at(2, 2)};
  eye_ = scene_->camera.position;
  view_ = BuildCameraViewMatrix(scene_->camera);
  projection_ = scene_->projection.matrix;
  frame.view = view_;
  frame.projection = projection_;
  frame.debugModes = &scene_->debugModes;
  frame.elapsedMs = elapsedMs;
  if (!viewList_.Build(scene_->instances, frame, engine_)) {
    return ReportEngineError("%s", messages::engine3d::kViewListBuildFailed);
  }

  registry_.Purge();
  if (!registry_.UpdateTextures(engine_)) {
    return ReportEngineError("%s", messages::engine3d::kSurfaceTexturesFailed);
  }
  shadowBounds_.clear();
  viewList_.CollectShadowBounds(shadowBounds_);
  return BuildTargets();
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

bool CRenderer::BuildTargets() {
  const CViewportRect& viewport = scene_->viewport;
  const int32_t antiAlias = SupportedAntiAliasMode();
  const bool wantsDof = DrawOption(*scene_, 2) >= 1 && effectiveMode_ > 1;
  if (!wantsDof) {
    dofTarget_.Release();
  } else if (!dofTarget_.created || dofTarget_.multisample != antiAlias) {
    if (!dofTarget_.Create(viewport.width, viewport.height, graphengine::kFormatKindA8R8G8B8, true,
                           antiAlias, engine_)) {
      return false;
    }
  }
  const bool wantsZMap = (scene_->softFogEdgeMode > 0 || DrawOption(*scene_, 2) > 0 ||
                          (scene_->ssaoMode > 0 && shaderModel3_)) &&
                         effectiveMode_ > 1 && float16Targets_;
  if (!wantsZMap) {
    zMapTarget_.Release();
  } else if (!zMapTarget_.created) {
    if (!zMapTarget_.Create(viewport.width, viewport.height, graphengine::kFormatKindA16B16G16R16F,
                            true, 0, engine_)) {
      return false;
    }
  }
  return true;
}

void CRenderer::RefreshDrawContext() {
  const CScene& scene = *scene_;
  context_.eyePosition = scene.camera.position;
  context_.view = view_;
  context_.nearClip = scene.projection.nearZ;
  context_.farClip = scene.projection.farZ;
  context_.projection = projection_;
  context_.textureFilterMode = scene.textureFilterMode;
  context_.splitCount = 0;
  context_.fog = scene.fogMode != 0 ? scene.fogType : 0;
  context_.targetWidth = zMapTarget_.created ? zMapTarget_.width : 1;
  context_.targetHeight = zMapTarget_.created ? zMapTarget_.height : 1;
  context_.drawOption1 = DrawOption(scene, 1);
  context_.lightMapMode = scene.lightMapMode;
  context_.specularMode = scene.specularMode;
  context_.shaderPrecisionMode = scene.shaderPrecisionMode;
  context_.viewportWidth = scene.viewport.width;
  context_.viewportHeight = scene.viewport.height;
  if (scene.lightParams != nullptr) scene.lightParams->AddRef();
  common::SafeRelease(context_.lightParams);
  context_.lightParams = scene.lightParams;
  context_.shaderDebugMode = scene.shaderDebugMode;
  context_.debugInfoMode = scene.debugInfoMode;
  context_.debugModes = &scene.debugModes;
  context_.renderConfig.renderMode = effectiveMode_;
  context_.renderConfig.bumpMode = scene.bumpMode;
}

bool CRenderer::Draw() {
  if (!Usable()) return true;
  ++drawnFrames_;
  if (!viewList_.PrepareDraw(scene_->shaderDebugMode, scene_->specularMode, scene_->lightMapMode)) {
    return ReportEngineError("%s", messages::engine3d::kViewDrawSettingsFailed);
  }
  std::vector<CDrawInstance*> list;
  viewList_.CollectDrawInstances(list);
  std::stable_sort(list.begin(), list.end(), [](CDrawInstance* a, CDrawInstance* b) {
    return a->GetDepth() < b->GetDepth();
  });
  RefreshDrawContext();
  const bool drawn = DrawPasses(list);
  engine_->ResetRenderStates();
  return drawn;
}

bool CRenderer::DrawPasses(const std::vector<CDrawInstance*>& list) {
  if (zMapTarget_.created) {
    if (!zMapTarget_.Begin()) return false;
    engine_->ClearTargetAndZ(0, 1.0f);
    const bool drawn = DrawList(list, kPassZMap, context_, engine_);
    zMapTarget_.End();
    if (!drawn) return ReportEngineError("%s", messages::engine3d::kZMapDrawFailed);
  }
  return DrawMainPass(list);
}

bool CRenderer::DrawMainPass(const std::vector<CDrawInstance*>& list) {
  const bool toDof = dofTarget_.created && DrawOption(*scene_, 2) >= 1 && scene_->dofEnabled;
  if (toDof) {
    if (!dofTarget_.Begin()) return false;
    engine_->ClearTargetAndZ(0, 1.0f);
  } else {
    if (viewport_ == nullptr) viewport_ = engine_->CreateViewport();
    const CViewportRect& rect = scene_->viewport;
    if (viewport_ != nullptr) viewport_->Set(rect.x, rect.y, rect.width, rect.height, 0.0f, 1.0f);
    if (viewport_ == nullptr || !viewport_->Apply()) {
      return ReportEngineError("%s", messages::engine3d::kViewportSwitchFailed);
    }
    // Depth only: the sprites already drawn stay behind the view.
    engine_->ClearZ(1.0f);
  }
  CShaderSet* shaders = context_.renderConfig.shaderSet.get();
  auto endShaders = [shaders] { return shaders == nullptr || shaders->EndShaders(); };
  bool drawn = DrawList(list, kPassMainBeforeShadow, context_, engine_) && endShaders() &&
               DrawList(list, kPassMainAfterShadow, context_, engine_) && endShaders();
  if (drawn && scene_->debugInfoMode == 0) {
    const std::vector<CDrawInstance*> reversed(list.rbegin(), list.rend());
    drawn = DrawList(list, kPassMainLate, context_, engine_) &&
            DrawList(reversed, kPassBackToFront, context_, engine_) &&
            DrawList(reversed, kPassLast, context_, engine_) && endShaders();
  }
  if (toDof) {
    dofTarget_.End();
    return drawn;
  }
  const bool restored = viewport_->Restore();
  if (!drawn) return false;
  if (!restored) return ReportEngineError("%s", messages::engine3d::kViewportRestoreFailed);
  return true;
}

bool CRenderer::RenderHistogram(std::vector<int32_t>& counts) {
  if (scene_ == nullptr || resourceManager_ == nullptr || engine_ == nullptr) return false;
  if (!Build(0)) return false;
  const int32_t width = scene_->viewport.width;
  const int32_t height = scene_->viewport.height;
  CRenderTarget target;
  if (!target.Create(width, height, graphengine::kFormatKindA8R8G8B8, true, 0, engine_)) {
    return false;
  }
  if (!engine_->BeginScene()) return false;
  bool drawn = target.Begin();
  if (drawn) {
    engine_->ClearTargetAndZ(0, 1.0f);
    drawn = Draw();
    drawn = target.End() && drawn;
  }
  drawn = engine_->EndScene() && drawn;
  if (!drawn) return false;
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
