// The "HarroEngine" functions that need no scene: the plug-in slots, the text to
// float conversion, and the fixed answers of the functions that only answer.
#pragma once

#include <cstdint>
#include <string>

#include "engine3d/core/app.h"
#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

// The plug-in slots of the one CApp; without one, the failure answers. Inline, so
// that a call through the dispatcher costs little more than asking the CApp.
inline int32_t CreatePlugin() {
  CApp* app = GetApp();
  return app != nullptr ? app->CreatePlugin() : -1;
}
inline bool ReleasePlugin(int32_t plugin) {
  CApp* app = GetApp();
  return app != nullptr && app->ReleasePlugin(plugin);
}
// Slots, emptied ones included.
inline int32_t GetNumofPlugin() {
  const CApp* app = GetApp();
  return app != nullptr ? app->GetNumofPlugin() : 0;
}
inline bool IsExistPlugin(int32_t plugin) {
  const CApp* app = GetApp();
  return app != nullptr && app->GetPlugin(plugin) != nullptr;
}
inline bool BindPlugin(int32_t plugin, int32_t sprite) {
  CApp* app = GetApp();
  return app != nullptr && app->BindPlugin(plugin, sprite);
}
inline bool UnbindPlugin(int32_t plugin) {
  CApp* app = GetApp();
  return app != nullptr && app->UnbindPlugin(plugin);
}

// The text read as C reads "%f"; 0.0 unless that gives exactly one value.
float StringToFloat(std::string text);

inline bool AnswerTrue() {
  return true;
}
inline bool AnswerFalse() {
  return false;
}
inline int32_t AnswerZero() {
  return 0;
}
inline int32_t AnswerMinusOne() {
  return -1;
}
inline float AnswerZeroF() {
  return 0.0f;
}
// The scale getters fail with the scale of a new instance.
inline float AnswerOneF() {
  return 1.0f;
}

}  // namespace harroengine::script
