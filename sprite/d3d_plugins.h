// The sprite engine's two Direct3D connections: the plug-in registry through which
// another component (the 3D engine) draws a sprite number itself, and the listener
// the graphics engine calls at present time while the view mode is Direct3D.
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "common/main_system.h"
#include "graphics/device/graph_interfaces.h"
#include "sprite/sprite_record.h"

namespace fenno {

class CSpriteManager;

// ORDER: the slot order is the interface contract.
class IDrawD3DPluginManager : public IInterface {
 public:
  // Only an existing sprite of the current view: its old plug-in is released.
  virtual bool SetPlugin(int32_t sprite, IDrawD3DPlugin* plugin) = 0;
  virtual bool ReleasePlugin(int32_t sprite) = 0;
  // Every sprite of both views and every built Direct3D record lets it go; true.
  virtual bool RemovePlugin(IDrawD3DPlugin* plugin) = 0;
  virtual bool HasPlugin(int32_t sprite) = 0;

 protected:
  ~IDrawD3DPluginManager() = default;
};

// The engine holds one reference for its whole life, so other components' pairs
// never free it; a holder that outlives the engine finds no manager and gets false.
class CDrawD3DPluginManager final : public common::CRefCounted<IDrawD3DPluginManager> {
 public:
  CDrawD3DPluginManager() = default;
  // Borrowed; null while the engine has no sprite manager.
  void SetManager(CSpriteManager* manager) { manager_ = manager; }

  bool SetPlugin(int32_t sprite, IDrawD3DPlugin* plugin) override;
  bool ReleasePlugin(int32_t sprite) override;
  bool RemovePlugin(IDrawD3DPlugin* plugin) override;
  bool HasPlugin(int32_t sprite) override;

 private:
  ~CDrawD3DPluginManager() override = default;
  CSpriteManager* manager_ = nullptr;
};

// The sprite engine's listener: draws the sprite manager's Direct3D view.
class CDXPlugin final : public common::CRefCounted<IDXPlugin> {
 public:
  // The manager owns the listener and outlives it.
  explicit CDXPlugin(CSpriteManager* manager) : manager_(manager) {}

  bool Prepare() override { return true; }
  bool Draw() override;
  // Empties the view, then leaves the graphics engine.
  void ReleaseResources() override;
  bool IsEnabled() override { return true; }

  // Asks the main system for the graphics engine on first need, makes its device and
  // registers; false when any of it fails.
  bool RegisterDXPlugin(IMainSystem* mainSystem);
  // Counted by the listener; null until registered and after ReleaseResources.
  IGraphEngine* Engine() const { return engine_; }

 private:
  ~CDXPlugin() override;

  CSpriteManager* manager_;
  IGraphEngine* engine_ = nullptr;  // counted
  bool registered_ = false;
};

}  // namespace fenno
