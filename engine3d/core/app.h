// The 3D engine's doors to the rest of the runtime: the one application object
// (the list of 3D views the script addresses by index, and a listener of the
// graphics engine's device events) and the plug-in of each view, which a sprite
// carries so the view is built and drawn at the sprite's place in sprite order.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/component_supplier.h"
#include "engine3d/core/engine_core.h"
#include "graphics/device/graph_interfaces.h"
#include "sprite/d3d_plugins.h"

namespace harroengine {

class CPlugin final : public fenno::IDrawD3DPlugin {
 public:
  CPlugin();

  int32_t AddRef() override;
  // At 0 the engine is released and the plug-in freed.
  int32_t Release() override;
  // Builds only while the render mode is on.
  bool BuildView() override;
  bool DrawView() override;
  bool ViewDrawnWithoutEffect() override { return engine_.ViewDrawnWithoutEffect(); }
  // What the views of one frame tell is told once they are all done, one box a cause.
  void BeginFrameOfViews() override;
  void EndFrameOfViews() override;

  int32_t SpriteNumber() const { return sprite_; }
  void SetSpriteNumber(int32_t sprite) { sprite_ = sprite; }
  CGossaEngine& Engine() { return engine_; }

 private:
  ~CPlugin();

  std::atomic<int32_t> count_{1};
  int32_t sprite_ = -1;  // -1 until bound
  CGossaEngine engine_;
};

class CApp final : public IDXPlugin, public IGraphEngineSource {
 public:
  // The supplier is borrowed: the shell keeps it alive while the CApp exists.
  explicit CApp(IComponentSupplier* supplier);
  // Every plug-in released, the listener removed, the references dropped.
  ~CApp();
  CApp(const CApp&) = delete;
  CApp& operator=(const CApp&) = delete;

  // IDXPlugin: the count never deletes the one process-wide object.
  int32_t AddRef() override;
  int32_t Release() override;
  bool Prepare() override { return true; }
  bool Draw() override { return true; }
  // Every engine's renderer lets its device objects go; every graphics engine
  // reference of the 3D engine goes.
  void ReleaseResources() override;
  // The 3D views never route the frame through the device on their own.
  bool IsEnabled() override { return false; }

  // IGraphEngineSource: the CApp's engine, fetched from the main system when it
  // has none.
  IGraphEngine* AcquireGraphEngine() override;

  // The new plug-in's index, or -1. Slots are never reused.
  int32_t CreatePlugin();
  // False for an index outside the slots; true for an empty slot.
  bool ReleasePlugin(int32_t index);
  // False for a bad index or empty slot; the number is stored in every other case.
  bool BindPlugin(int32_t index, int32_t sprite);
  // Detaches the plug-in from its sprite and keeps the stored number.
  bool UnbindPlugin(int32_t index);
  // Switching one plug-in off detaches every plug-in; switching one on from off
  // attaches every plug-in. True also when the device cannot be made (reported).
  bool SetRenderMode(int32_t index, int32_t mode);
  void ReleaseEveryPlugin();

  // Slots, released ones included.
  int32_t GetNumofPlugin() const { return static_cast<int32_t>(plugins_.size()); }
  // Null for a bad index or an empty slot.
  CPlugin* GetPlugin(int32_t index) const;
  CGossaEngine* GetEngine(int32_t index) const;
  IComponentSupplier* GetSupplier() const { return supplier_; }
  // Borrowed; null before the first plug-in and after a device reset.
  IGraphEngine* GraphEngine() const { return graphEngine_; }

 private:
  // Holds the graphics engine, fetching it from the main system when needed.
  bool HoldGraphEngine();
  // The device, the listener registration and the sprite engine's plug-in manager.
  bool AttachToGraphEngine();
  void AttachAllPlugins();
  void DetachAllPlugins();
  // Drops the slot's reference and empties the slot.
  void LetGo(CPlugin*& plugin);
  // Leaves the graphics engine: the registration and the reference go.
  void DropGraphEngine();

  int32_t count_ = 1;
  IComponentSupplier* supplier_;
  IGraphEngine* graphEngine_ = nullptr;              // counted
  std::vector<CPlugin*> plugins_;                    // null: released
  fenno::IDrawD3DPluginManager* manager_ = nullptr;  // counted
  bool listening_ = false;                           // registered with graphEngine_
};

// Destroys the previous CApp (as DestroyApp) and makes a new one. Always true.
bool CreateApp(IComponentSupplier* supplier);
void DestroyApp();
// Borrowed; null while none exists.
CApp* GetApp();

}  // namespace harroengine
