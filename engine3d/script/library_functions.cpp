#include "engine3d/script/library_functions.h"

#include <cstdio>

#include "engine3d/script/plugin_lookup.h"

namespace harroengine::script {

int32_t CreatePlugin() {
  CApp* app = GetApp();
  return app != nullptr ? app->CreatePlugin() : -1;
}

bool ReleasePlugin(int32_t plugin) {
  CApp* app = GetApp();
  return app != nullptr && app->ReleasePlugin(plugin);
}

int32_t GetNumofPlugin() {
  CApp* app = GetApp();
  return app != nullptr ? app->GetNumofPlugin() : 0;
}

bool IsExistPlugin(int32_t plugin) {
  CApp* app = GetApp();
  return app != nullptr && app->GetPlugin(plugin) != nullptr;
}

bool BindPlugin(int32_t plugin, int32_t sprite) {
  CApp* app = GetApp();
  return app != nullptr && app->BindPlugin(plugin, sprite);
}

bool UnbindPlugin(int32_t plugin) {
  CApp* app = GetApp();
  return app != nullptr && app->UnbindPlugin(plugin);
}

float StringToFloat(std::string text) {
  float value = 0.0f;
  return std::sscanf(text.c_str(), "%f", &value) == 1 ? value : 0.0f;
}

}  // namespace harroengine::script
