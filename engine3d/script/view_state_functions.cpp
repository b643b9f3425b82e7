#include "engine3d/script/view_state_functions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine3d/core/renderer.h"
#include "engine3d/resource/light_param_list.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/scene/instance.h"
#include "engine3d/script/plugin_lookup.h"

namespace harroengine::script {

namespace {

// The light parameter of a good plug-in's list, or null.
float* LightParam(int32_t plugin, int32_t index) {
  CScene* scene = SceneOf(plugin);
  if (scene == nullptr || scene->lightParams == nullptr || index < 0) return nullptr;
  std::vector<float>& values = scene->lightParams->values;
  return static_cast<size_t>(index) < values.size() ? &values[static_cast<size_t>(index)] : nullptr;
}

}  // namespace

bool IsLoading(int32_t plugin) {
  CGossaEngine* engine = EngineOf(plugin);
  if (engine == nullptr) return false;
  const auto& instances = engine->Scene().instances;
  if (std::any_of(instances.begin(), instances.end(),
                  [](CInstance* i) { return i != nullptr && i->IsThreadLoading(); }))
    return true;
  const CRenderer* renderer = engine->Renderer();
  return renderer != nullptr && (renderer->IsThreadLoading() || !renderer->ViewListMatches());
}

int32_t GetDebugInfoMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::debugInfoMode, 0);
}
bool SetDebugInfoMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::debugInfoMode, mode);
}

bool ResetLightParam(int32_t plugin) {
  CScene* scene = SceneOf(plugin);
  if (scene == nullptr) return false;
  if (scene->lightParams != nullptr) scene->lightParams->ResetToDefaults();
  return true;
}
bool SetLightParam(int32_t plugin, int32_t index, float value) {
  float* slot = LightParam(plugin, index);
  // Colours, strengths and directions of the light and the fog: one that is not a
  // finite number would leave every lit pixel undefined.
  if (slot == nullptr || !std::isfinite(value)) return false;
  *slot = value;
  return true;
}
float GetLightParam(int32_t plugin, int32_t index) {
  const float* slot = LightParam(plugin, index);
  return slot != nullptr ? *slot : 0.0f;
}

bool SetThreadLoadingMode(int32_t plugin, bool on) {
  CGossaEngine* engine = EngineOf(plugin);
  if (engine == nullptr) return false;
  engine->SetThreadLoadingMode(on);
  return true;
}
bool IsThreadLoadingMode(int32_t plugin) {
  const CGossaEngine* engine = EngineOf(plugin);
  return engine != nullptr && engine->ThreadLoadingMode();
}

bool ClearCache(int32_t plugin) {
  CGossaEngine* engine = EngineOf(plugin);
  if (engine == nullptr) return false;
  if (CResourceManager* manager = engine->ResourceManager()) manager->ClearCache();
  return true;
}

bool Suspend(int32_t plugin) {
  CGossaEngine* engine = EngineOf(plugin);
  return engine != nullptr && engine->Suspend();
}
bool IsSuspend(int32_t plugin) {
  const CGossaEngine* engine = EngineOf(plugin);
  return engine != nullptr && engine->IsSuspended();
}
bool Resume(int32_t plugin) {
  CGossaEngine* engine = EngineOf(plugin);
  return engine != nullptr && engine->Resume();
}

bool GetHistogram(int32_t plugin, IVMArray* counts) {
  CGossaEngine* engine = EngineOf(plugin);
  if (engine == nullptr || counts == nullptr) return false;
  constexpr int32_t kLevels = 256;
  if (!counts->Alloc(&kLevels, 1)) return false;
  std::vector<int32_t> levels(kLevels, 0);
  if (!engine->RenderHistogram(levels)) return false;
  for (int32_t i = 0; i < kLevels; ++i) {
    if (!counts->SetAt(i, &levels[static_cast<size_t>(i)])) return false;
  }
  return true;
}

int32_t GetNumofInstance(int32_t plugin) {
  const CScene* scene = SceneOf(plugin);
  return scene != nullptr ? static_cast<int32_t>(scene->instances.size()) : 0;
}

}  // namespace harroengine::script
