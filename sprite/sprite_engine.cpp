#include "sprite/sprite_engine.h"

#include <new>

#include "common/service_calls.h"

namespace fenno {

class CDrawD3DPluginManager final : public common::CRefCounted<IDrawD3DPluginManager> {};

namespace {

CPLOV* g_spriteEngine = nullptr;

}  // namespace

CPLOV::CPLOV() : pluginManager_(new (std::nothrow) CDrawD3DPluginManager()) {}

CPLOV::~CPLOV() {
  // A caller may still hold the manager; it then outlives the engine.
  common::SafeRelease(pluginManager_);
}

bool CPLOV::Init(IMainSystem*) {
  return common::RecordServiceCall("fenno::CPLOV::Init");
}

IDrawD3DPluginManager* CPLOV::GetDrawD3DPluginManager() {
  return pluginManager_;
}

bool CreateSpriteEngine() {
  DestroySpriteEngine();
  auto* engine = new (std::nothrow) CPLOV();
  if (engine != nullptr && engine->GetDrawD3DPluginManager() == nullptr) {
    delete engine;
    engine = nullptr;
  }
  g_spriteEngine = engine;
  return engine != nullptr;
}

void DestroySpriteEngine() {
  delete g_spriteEngine;
  g_spriteEngine = nullptr;
}

CPLOV* GetSpriteEngine() {
  return g_spriteEngine;
}

IInterface* QueryDrawD3DPluginManager(const common::GUID& guid) {
  if (g_spriteEngine == nullptr || !(guid == kDrawD3DPluginManagerGuid)) return nullptr;
  IDrawD3DPluginManager* manager = g_spriteEngine->GetDrawD3DPluginManager();
  manager->AddRef();  // never null: the creator refuses an engine without one
  return manager;
}

}  // namespace fenno
