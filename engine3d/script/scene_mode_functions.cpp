/*
 * Gets and sets a plug-in's brightness, render mode, draw options, integer modes, texture settings
 * and ambient colour, nearly all as plain fields of its CScene. Most functions hand a member
 * pointer to StoreInScene or LoadFromScene, which deal with a bad plug-in; the indexed ones look
 * up the scene themselves and add an InRange check. Setting the render mode is the exception: it
 * goes through CApp, while its getter reads the scene.
 */
#include "engine3d/script/scene_mode_functions.h"

#include "engine3d/script/plugin_lookup.h"

namespace harroengine::script {

namespace {

constexpr int32_t kDrawOptionCount = 3;

// The sign is tested before the cast to unsigned. For a count of 3, indices 0 to 2 pass, while -1
// and 3 fail.
bool InRange(int32_t index, size_t count) {
  return index >= 0 && static_cast<size_t>(index) < count;
}

}  // namespace

float GetBrightness(int32_t plugin) {
  // T is deduced from both the field and the failure value, so the literal must have the field's
  // exact type: 0.0f here, 0 or -1 for an int32_t field, false for a bool.
  return LoadFromScene(plugin, &CScene::brightness, 0.0f);
}
bool SetBrightness(int32_t plugin, float value) {
  return StoreInScene(plugin, &CScene::brightness, value);
}

bool SetRenderMode(int32_t plugin, int32_t mode) {
  CApp* app = GetApp();
  // CApp takes the plug-in index itself, so no scene is looked up here. Storing into renderMode
  // directly would bypass that call.
  return app != nullptr && app->SetRenderMode(plugin, mode);
}
int32_t GetRenderMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::renderMode, -1);
}

bool SetDrawOption(int32_t plugin, int32_t key, int32_t value) {
  CScene* scene = SceneOf(plugin);
  if (scene == nullptr || !InRange(key, kDrawOptionCount)) return false;
  // Adds the entry on first use and overwrites it afterwards; the key check above keeps this
  // function from adding any key but 0, 1 and 2.
  scene->drawOptions[key] = value;
  return true;
}
int32_t GetDrawOption(int32_t plugin, int32_t key) {
  const CScene* scene = SceneOf(plugin);
  if (scene == nullptr || !InRange(key, kDrawOptionCount)) return 0;
  // find leaves the container as it is, whereas the subscript used in the setter would insert a
  // missing key. A key without an entry, a bad key and a bad plug-in all read as 0.
  const auto at = scene->drawOptions.find(key);
  return at != scene->drawOptions.end() ? at->second : 0;
}

bool SetShadowMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::shadowMode, mode);
}
bool SetBumpMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::bumpMode, mode);
}
bool SetHDRMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::hdrMode, mode);
}
bool SetVertexBlendMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::vertexBlendMode, mode);
}
bool SetFogMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::fogMode, mode);
}
bool SetSpecularMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::specularMode, mode);
}
bool SetLightMapMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::lightMapMode, mode);
}
bool SetSoftFogEdgeMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::softFogEdgeMode, mode);
}
bool SetSSAOMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::ssaoMode, mode);
}
bool SetShaderPrecisionMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::shaderPrecisionMode, mode);
}
bool SetShaderDebugMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::shaderDebugMode, mode);
}

int32_t GetShadowMode(int32_t plugin) {
  // The setter keeps any value, so a stored -1 reads the same as a bad plug-in; for the modes that
  // fail with 0, a stored 0 does.
  return LoadFromScene(plugin, &CScene::shadowMode, -1);
}
int32_t GetBumpMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::bumpMode, -1);
}
int32_t GetHDRMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::hdrMode, 0);
}
int32_t GetVertexBlendMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::vertexBlendMode, 0);
}
int32_t GetFogMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::fogMode, 0);
}
int32_t GetSpecularMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::specularMode, 0);
}
int32_t GetLightMapMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::lightMapMode, 0);
}
int32_t GetSoftFogEdgeMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::softFogEdgeMode, 0);
}
int32_t GetSSAOMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::ssaoMode, 0);
}
int32_t GetShaderPrecisionMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::shaderPrecisionMode, 0);
}
int32_t GetShaderDebugMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::shaderDebugMode, 0);
}

bool SetDebugMode(int32_t plugin, int32_t index, int32_t value) {
  CScene* scene = SceneOf(plugin);
  // The limit is the container's own size rather than a constant, so it follows debugModes. The
  // scene must be tested first, because the size is read through it.
  if (scene == nullptr || !InRange(index, scene->debugModes.size())) return false;
  scene->debugModes[static_cast<size_t>(index)] = value;
  return true;
}
int32_t GetDebugMode(int32_t plugin, int32_t index) {
  const CScene* scene = SceneOf(plugin);
  // With four entries, index 4 gives 0, which a caller cannot tell from a stored 0.
  if (scene == nullptr || !InRange(index, scene->debugModes.size())) return 0;
  return scene->debugModes[static_cast<size_t>(index)];
}

int32_t GetTextureResolutionLevel(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::textureResolutionLevel, 0);
}
int32_t GetTextureFilterMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::textureFilterMode, -1);
}
bool SetTextureResolutionLevel(int32_t plugin, int32_t level) {
  return StoreInScene(plugin, &CScene::textureResolutionLevel, level);
}
bool SetTextureFilterMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::textureFilterMode, mode);
}
bool GetUsePower2Texture(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::powerOfTwoTextures, false);
}
bool SetUsePower2Texture(int32_t plugin, bool on) {
  return StoreInScene(plugin, &CScene::powerOfTwoTextures, on);
}

bool GetGlobalAmbient(int32_t plugin, RefFloat r, RefFloat g, RefFloat b) {
  // Takes a copy, with a default Color4 in place of a bad plug-in's colour, so the three writes
  // below need no branch.
  const Color4 colour = LoadFromScene(plugin, &CScene::globalAmbient, Color4{});
  r.Set(colour.r);
  g.Set(colour.g);
  b.Set(colour.b);
  return true;
}
bool SetGlobalAmbient(int32_t plugin, float r, float g, float b) {
  // Replaces all four components: alpha becomes 0, and GetGlobalAmbient does not report it.
  return StoreInScene(plugin, &CScene::globalAmbient, Color4{r, g, b, 0.0f});
}

}  // namespace harroengine::script
