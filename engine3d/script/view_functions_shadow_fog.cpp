/*
 * Stores and reads the shadow and fog settings in a plug-in's CScene. Single values go through
 * StoreInScene and LoadFromScene, while the per-split lists go through ReadSplit and WriteSplit,
 * which take a pointer to the list member so that one index check serves different lists. Reading
 * a split depth is the exception, as it clamps the index instead of rejecting it. Setters store
 * their values without a range check.
 */
#include "engine3d/script/view_functions_shadow_fog.h"

#include <array>
#include <cstdint>
#include <vector>

#include "engine3d/script/plugin_lookup.h"

namespace harroengine::script {
namespace {

using SplitList = std::vector<float> CScene::*;

// The sign is tested before the cast, which would turn a negative index into a huge unsigned
// number. With four entries, 0 to 3 pass and 4 fails.
bool InList(const std::vector<float>& list, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < list.size();
}

float ReadSplit(int32_t plugin, SplitList list, int32_t index) {
  const CScene* scene = SceneOf(plugin);
  // The scene test must come before InList, whose argument is read through the scene.
  if (scene == nullptr || !InList(scene->*list, index)) return 0.0f;
  return (scene->*list)[index];
}

// Outside the list the setter still answers `outside`, storing nothing.
bool WriteSplit(int32_t plugin, SplitList list, int32_t index, float value, bool outside) {
  CScene* scene = SceneOf(plugin);
  if (scene == nullptr) return false;
  // Only a bad index reaches `outside`, since a bad plug-in has already returned false. Biases and
  // target distances pass true and split depths false, so only the split depth setter reports a
  // bad index.
  if (!InList(scene->*list, index)) return outside;
  (scene->*list)[index] = value;
  return true;
}

}  // namespace

float GetShadowBias(int32_t plugin, int32_t index) {
  return ReadSplit(plugin, &CScene::shadowBiases, index);
}

float GetShadowTargetDistance(int32_t plugin, int32_t index) {
  return ReadSplit(plugin, &CScene::shadowTargetDistances, index);
}

int32_t GetShadowMapResolutionLevel(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::shadowMapResolutionLevel, 0);
}

float GetShadowSplitDepth(int32_t plugin, int32_t index) {
  const CScene* scene = SceneOf(plugin);
  // The empty test also protects the calls below: front and back are undefined on an empty vector.
  if (scene == nullptr || scene->shadowSplitDepths.empty()) return 0.0f;
  const std::vector<float>& depths = scene->shadowSplitDepths;
  // With four entries, index -1 reads entry 0 and index 7 reads entry 3. SetShadowSplitDepth does
  // not clamp, so writing to 7 changes nothing although reading 7 gives a value.
  if (index < 0) return depths.front();
  if (static_cast<size_t>(index) >= depths.size()) return depths.back();
  return depths[index];
}

bool SetShadowMapType(int32_t plugin, int32_t type) {
  // Changes the type field alone; the per-split lists keep their length and values.
  return StoreInScene(plugin, &CScene::shadowMapType, type);
}

bool SetShadowMapLightLookPos(int32_t plugin, float x, float y, float z) {
  return StoreInScene(plugin, &CScene::shadowLightLookPosition, common::Vec3{x, y, z});
}

bool SetShadowMapLightDir(int32_t plugin, float x, float y, float z) {
  return StoreInScene(plugin, &CScene::shadowLightDirection, common::Vec3{x, y, z});
}

bool SetShadowBox(int32_t plugin, float x1, float y1, float z1, float x2, float y2, float z2) {
  // The corners are kept as one flat array in argument order, without sorting into minimum and
  // maximum, so x1 may be larger than x2.
  return StoreInScene(plugin, &CScene::shadowBox, std::array<float, 6>{x1, y1, z1, x2, y2, z2});
}

bool SetShadowBias(int32_t plugin, int32_t index, float value) {
  // With four entries, a write to index 4 answers true, yet GetShadowBias still gives 0.0 there.
  return WriteSplit(plugin, &CScene::shadowBiases, index, value, true);
}

bool SetShadowSlopeBias(int32_t plugin, float value) {
  return StoreInScene(plugin, &CScene::shadowSlopeBias, value);
}

bool SetShadowFilterMag(int32_t plugin, float value) {
  return StoreInScene(plugin, &CScene::shadowFilterMagnitude, value);
}

bool SetShadowTargetDistance(int32_t plugin, int32_t index, float value) {
  return WriteSplit(plugin, &CScene::shadowTargetDistances, index, value, true);
}

bool SetShadowMapResolutionLevel(int32_t plugin, int32_t level) {
  return StoreInScene(plugin, &CScene::shadowMapResolutionLevel, level);
}

bool SetShadowSplitDepth(int32_t plugin, int32_t index, float value) {
  return WriteSplit(plugin, &CScene::shadowSplitDepths, index, value, false);
}

bool SetFogType(int32_t plugin, int32_t type) {
  return StoreInScene(plugin, &CScene::fogType, type);
}

bool SetFogNear(int32_t plugin, float value) {
  return StoreInScene(plugin, &CScene::fogNear, value);
}

bool SetFogFar(int32_t plugin, float value) {
  return StoreInScene(plugin, &CScene::fogFar, value);
}

bool SetFogColor(int32_t plugin, float r, float g, float b) {
  return StoreInScene(plugin, &CScene::fogColor, Color4{r, g, b, 1.0f});
}

int32_t GetFogType(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::fogType, 0);
}

float GetFogNear(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::fogNear, 0.0f);
}

float GetFogFar(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::fogFar, 0.0f);
}

void GetFogColor(int32_t plugin, RefFloat r, RefFloat g, RefFloat b) {
  const Color4 white{1.0f, 1.0f, 1.0f, 1.0f};
  // With no return value, a caller cannot tell a bad plug-in's white from a fog colour that was
  // set to white.
  const Color4 color = LoadFromScene(plugin, &CScene::fogColor, white);
  r.Set(color.r);
  g.Set(color.g);
  b.Set(color.b);
}

bool SetDrawTextureFog(int32_t plugin, bool on) {
  return StoreInScene(plugin, &CScene::textureFog, on);
}

bool GetDrawTextureFog(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::textureFog, false);
}

}  // namespace harroengine::script
