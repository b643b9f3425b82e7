// How a "HarroEngine" body finds its view: the plug-in index is the first argument
// of nearly every function, and a bad index (outside the slots, an emptied slot, or
// no CApp at all) gives the function's failure answer and nothing else.
#pragma once

#include <cstdint>

#include "engine3d/core/app.h"
#include "engine3d/core/engine_core.h"

namespace harroengine::script {

// Null for a bad plug-in index.
inline CGossaEngine* EngineOf(int32_t plugin) {
  CApp* app = GetApp();
  return app != nullptr ? app->GetEngine(plugin) : nullptr;
}
inline CScene* SceneOf(int32_t plugin) {
  CGossaEngine* engine = EngineOf(plugin);
  return engine != nullptr ? &engine->Scene() : nullptr;
}

// A scene field written: true, or false for a bad plug-in.
template <class T, class V>
bool StoreInScene(int32_t plugin, T CScene::*field, V value) {
  CScene* scene = SceneOf(plugin);
  if (scene == nullptr) return false;
  scene->*field = static_cast<T>(value);
  return true;
}
// A scene field read, or `bad` for a bad plug-in.
template <class T>
T LoadFromScene(int32_t plugin, T CScene::*field, T bad) {
  const CScene* scene = SceneOf(plugin);
  return scene != nullptr ? scene->*field : bad;
}

}  // namespace harroengine::script
