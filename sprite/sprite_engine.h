// The sprite engine as the shell starts it. A stand-in: the engine's drawing,
// tables and script library arrive with the sprite engine itself.
#pragma once

#include "common/interface.h"
#include "common/main_system.h"

namespace fenno {

inline constexpr common::GUID kDrawD3DPluginManagerGuid =
    common::MakeGuid("{E8E1172B-49C5-4DF7-8527-D0F140E344EE}");

// The sprite engine's Direct3D plug-in registry; its operations arrive with the engine.
class IDrawD3DPluginManager : public IInterface {
 protected:
  ~IDrawD3DPluginManager() = default;
};

class CDrawD3DPluginManager;

class CPLOV {
 public:
  CPLOV();
  ~CPLOV();
  CPLOV(const CPLOV&) = delete;
  CPLOV& operator=(const CPLOV&) = delete;

  // Binds the engine to the main system's interfaces and the graphics components.
  bool Init(IMainSystem* mainSystem);
  // Borrowed; the engine holds one reference for its whole life.
  IDrawD3DPluginManager* GetDrawD3DPluginManager();

 private:
  CDrawD3DPluginManager* pluginManager_;
};

// Destroys the previous engine and makes a new one.
bool CreateSpriteEngine();
void DestroySpriteEngine();
// Borrowed; null while none exists.
CPLOV* GetSpriteEngine();

// The engine's plug-in manager with one reference added for the caller, for
// kDrawD3DPluginManagerGuid only; null for any other GUID or without an engine.
IInterface* QueryDrawD3DPluginManager(const common::GUID& guid);

}  // namespace fenno
