/*
 * Reads and writes the bloom, glare, filter, background layer and SSAO values held in a plug-in's
 * CScene, keeping no state of its own. Single fields go through StoreInScene and LoadFromScene,
 * filter channels through ReadFilter and WriteFilter, and most layer access through ReadLayer and
 * WriteLayer, which take a lambda for the field concerned. Each call looks the scene up again from
 * the plug-in index, and Entry checks a list index before the element is touched. Setters check
 * where a value goes, not the value itself.
 */
#include "engine3d/script/post_effect_functions.h"

#include <vector>

#include "engine3d/script/plugin_lookup.h"

namespace harroengine::script {

namespace {

// The values 0, 1 and 2 serve directly as subscripts of postEffectFilterYCbCr, so their order must
// match that field's layout.
enum FilterChannel : size_t { kY, kCb, kCr };

// The entry of a good plug-in's list, or null.
template <class T>
T* Entry(std::vector<T>& list, int32_t index) {
  // With 16 entries, index 15 gives the last one, while 16 and -1 give null. The pointer refers
  // into the vector, so use it before anything can resize the list. The list is taken by non-const
  // reference, which is why the getters that call this hold a non-const scene.
  return index >= 0 && static_cast<size_t>(index) < list.size() ? &list[static_cast<size_t>(index)]
                                                                : nullptr;
}

// A layer's value: `badPlugin` for a bad plug-in, `badLayer` for a bad layer.
template <class T, class Read>
T ReadLayer(int32_t plugin, int32_t layer, T badPlugin, T badLayer, Read read) {
  // T is deduced from both fallback values, so they must have the same type: 0.0f with 1.0f
  // compiles, 0 with 1.0f does not.
  CScene* scene = SceneOf(plugin);
  if (scene == nullptr) return badPlugin;
  const BackgroundCGLayer* entry = Entry(scene->backgroundCGLayers, layer);
  return entry != nullptr ? read(*entry) : badLayer;
}

// A layer changed: false for a bad plug-in or layer.
template <class Write>
bool WriteLayer(int32_t plugin, int32_t layer, Write write) {
  CScene* scene = SceneOf(plugin);
  BackgroundCGLayer* entry = scene != nullptr ? Entry(scene->backgroundCGLayers, layer) : nullptr;
  if (entry == nullptr) return false;
  // Runs at most once per call, so a lambda may move its captured value into the layer.
  write(*entry);
  return true;
}

float ReadFilter(int32_t plugin, FilterChannel channel) {
  const CScene* scene = SceneOf(plugin);
  return scene != nullptr ? scene->postEffectFilterYCbCr[channel] : 0.0f;
}
bool WriteFilter(int32_t plugin, FilterChannel channel, float value) {
  CScene* scene = SceneOf(plugin);
  if (scene == nullptr) return false;
  scene->postEffectFilterYCbCr[channel] = value;
  return true;
}

}  // namespace

int32_t GetBloomMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::bloomMode, 0);
}
bool SetBloomMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::bloomMode, mode);
}
int32_t GetGlareMode(int32_t plugin) {
  return LoadFromScene(plugin, &CScene::glareMode, 0);
}
bool SetGlareMode(int32_t plugin, int32_t mode) {
  return StoreInScene(plugin, &CScene::glareMode, mode);
}

float GetPostEffectFilterY(int32_t plugin) {
  return ReadFilter(plugin, kY);
}
float GetPostEffectFilterCb(int32_t plugin) {
  return ReadFilter(plugin, kCb);
}
float GetPostEffectFilterCr(int32_t plugin) {
  return ReadFilter(plugin, kCr);
}
bool SetPostEffectFilterY(int32_t plugin, float value) {
  return WriteFilter(plugin, kY, value);
}
bool SetPostEffectFilterCb(int32_t plugin, float value) {
  return WriteFilter(plugin, kCb, value);
}
bool SetPostEffectFilterCr(int32_t plugin, float value) {
  return WriteFilter(plugin, kCr, value);
}

bool GetBackCGName(int32_t plugin, int32_t layer, RefString name) {
  CScene* scene = SceneOf(plugin);
  if (scene == nullptr) return false;
  const BackgroundCGLayer* entry = Entry(scene->backgroundCGLayers, layer);
  // Scene and layer are checked apart: a missing scene has already returned, while a missing layer
  // still reaches this write and the true below.
  name.Set(entry != nullptr ? entry->name : std::string());
  return true;
}
int32_t GetBackCGNum(int32_t plugin, int32_t layer) {
  // A result of -1 can mean a bad plug-in, a bad layer, or a good layer whose picture was last set
  // by name.
  return ReadLayer(plugin, layer, -1, -1, [](const BackgroundCGLayer& l) { return l.cgNumber; });
}
float GetBackCGBlendRate(int32_t plugin, int32_t layer) {
  return ReadLayer(plugin, layer, 0.0f, 1.0f,
                   [](const BackgroundCGLayer& l) { return l.blendRate; });
}
float GetBackCGDestPosX(int32_t plugin, int32_t layer) {
  return ReadLayer(plugin, layer, 0.0f, 0.0f,
                   [](const BackgroundCGLayer& l) { return l.position.x; });
}
float GetBackCGDestPosY(int32_t plugin, int32_t layer) {
  return ReadLayer(plugin, layer, 0.0f, 0.0f,
                   [](const BackgroundCGLayer& l) { return l.position.y; });
}
float GetBackCGMag(int32_t plugin, int32_t layer) {
  return ReadLayer(plugin, layer, 0.0f, 1.0f,
                   [](const BackgroundCGLayer& l) { return l.magnification; });
}
float GetBackCGQuakeMag(int32_t plugin, int32_t layer) {
  return ReadLayer(plugin, layer, 0.0f, 1.0f,
                   [](const BackgroundCGLayer& l) { return l.quakeMagnification; });
}
bool GetBackCGShow(int32_t plugin, int32_t layer) {
  return ReadLayer(plugin, layer, false, false, [](const BackgroundCGLayer& l) { return l.show; });
}

bool SetBackCGName(int32_t plugin, int32_t layer, std::string name) {
  return WriteLayer(plugin, layer, [&](BackgroundCGLayer& l) {
    l.name = std::move(name);
    // Drops the number so that the name is the layer's only source; GetBackCGNum then reports -1.
    l.cgNumber = -1;
  });
}
bool SetBackCGNum(int32_t plugin, int32_t layer, int32_t number) {
  return WriteLayer(plugin, layer, [&](BackgroundCGLayer& l) {
    l.cgNumber = number;
    // From here GetBackCGName writes an empty text and answers true, just as it does for a bad
    // layer.
    l.name.clear();
  });
}
bool SetBackCGBlendRate(int32_t plugin, int32_t layer, float rate) {
  return WriteLayer(plugin, layer, [&](BackgroundCGLayer& l) { l.blendRate = rate; });
}
bool SetBackCGDestPos(int32_t plugin, int32_t layer, float x, float y) {
  // Replaces the whole position, so z becomes 0 whatever it was before.
  return WriteLayer(plugin, layer, [&](BackgroundCGLayer& l) { l.position = {x, y, 0.0f}; });
}
bool SetBackCGMag(int32_t plugin, int32_t layer, float mag) {
  return WriteLayer(plugin, layer, [&](BackgroundCGLayer& l) { l.magnification = mag; });
}
bool SetBackCGQuakeMag(int32_t plugin, int32_t layer, float mag) {
  return WriteLayer(plugin, layer, [&](BackgroundCGLayer& l) { l.quakeMagnification = mag; });
}
bool SetBackCGShow(int32_t plugin, int32_t layer, bool show) {
  return WriteLayer(plugin, layer, [&](BackgroundCGLayer& l) { l.show = show; });
}

float GetGlareBrightnessParam(int32_t plugin, int32_t index) {
  CScene* scene = SceneOf(plugin);
  const float* value = scene != nullptr ? Entry(scene->glareBrightnessParams, index) : nullptr;
  return value != nullptr ? *value : 0.0f;
}
bool SetGlareBrightnessParam(int32_t plugin, int32_t index, float value) {
  CScene* scene = SceneOf(plugin);
  float* slot = scene != nullptr ? Entry(scene->glareBrightnessParams, index) : nullptr;
  // A bad plug-in and a bad index both end in this null test, so both answer false, unlike in
  // SetSSAOParam.
  if (slot == nullptr) return false;
  *slot = value;
  return true;
}

float GetSSAOParam(int32_t plugin, int32_t index) {
  CScene* scene = SceneOf(plugin);
  const float* value = scene != nullptr ? Entry(scene->ssaoParams, index) : nullptr;
  return value != nullptr ? *value : 0.0f;
}
bool SetSSAOParam(int32_t plugin, int32_t index, float value) {
  CScene* scene = SceneOf(plugin);
  if (scene == nullptr) return false;
  // A bad index skips the store but still falls through to true, so the answer tells only whether
  // the plug-in was found.
  if (float* slot = Entry(scene->ssaoParams, index)) *slot = value;
  return true;
}

}  // namespace harroengine::script
