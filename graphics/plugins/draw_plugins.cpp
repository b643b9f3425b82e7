#include "graphics/plugins/draw_plugins.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "common/service_calls.h"

namespace drawpluginmanager {
namespace {

constexpr std::string_view kBuiltInPlugin = "DrawGraph";

CApp* g_manager = nullptr;

}  // namespace

bool CApp::Load(IString* name) {
  if (!common::RecordServiceCall("drawpluginmanager::CApp::Load")) return false;
  if (name == nullptr || name->Get() != kBuiltInPlugin) return false;
  if (!IsLoad(name)) loaded_.emplace_back(name->Get());
  return true;
}

bool CApp::IsLoad(IString* name) {
  if (name == nullptr) return false;
  return std::find(loaded_.begin(), loaded_.end(), name->Get()) != loaded_.end();
}

bool CreateDrawPluginManager() {
  DestroyDrawPluginManager();
  g_manager = new (std::nothrow) CApp();
  return g_manager != nullptr;
}

void DestroyDrawPluginManager() {
  delete g_manager;
  g_manager = nullptr;
}

CApp* GetDrawPluginManager() {
  return g_manager;
}

}  // namespace drawpluginmanager

namespace drawgraph {
namespace {

CApp* g_drawGraph = nullptr;

}  // namespace

bool CreateDrawGraph() {
  DestroyDrawGraph();
  g_drawGraph = new (std::nothrow) CApp();
  return g_drawGraph != nullptr;
}

void DestroyDrawGraph() {
  delete g_drawGraph;
  g_drawGraph = nullptr;
}

CApp* GetDrawGraph() {
  return g_drawGraph;
}

}  // namespace drawgraph
