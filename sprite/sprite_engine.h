// The sprite engine as the shell starts it: one process-wide object that owns the
// sprite manager, the frame settings and the error reporter, and hands the sprite
// numbers to the draw plug-ins.
#pragma once

#include <cstdint>
#include <memory>

#include "common/interface.h"
#include "common/main_system.h"
#include "graphics/plugins/draw_plugin.h"
#include "sprite/d3d_plugins.h"
#include "sprite/frame_pacing.h"
#include "sprite/sprite_manager.h"

class IVM;

namespace fenno {

inline constexpr common::GUID kDrawD3DPluginManagerGuid =
    common::MakeGuid("{E8E1172B-49C5-4DF7-8527-D0F140E344EE}");

// The sprite-number service of the draw plug-ins: one object behind both GUIDs.
class CGetSurface final : public IChangeNumToISurface2,
                          public IChangeNumToISurface,
                          public common::CRefCounted<IInterface> {
 public:
  // The manager is borrowed (it outlives the service's use); the reporter counted.
  CGetSurface(CSpriteManager* manager, CErrorMessage* reporter);
  ISurface* Change(int32_t sprite) override;
  ISurface* ChangeForRead(int32_t sprite) override;

 private:
  ~CGetSurface() override;
  ISurface* Find(int32_t sprite, bool forWrite);

  CSpriteManager* manager_;
  CErrorMessage* reporter_;
};

class CPLOV {
 public:
  CPLOV();
  ~CPLOV();
  CPLOV(const CPLOV&) = delete;
  CPLOV& operator=(const CPLOV&) = delete;

  // Start-up; the script's Init runs it again on a fresh manager.
  bool Init(IMainSystem* mainSystem);
  // The per-frame draw, with the frame skip while read messages are skipped.
  bool Update();
  // The script's Sleep.
  void FrameWait() { pacing_.FrameWait(); }
  // A transition step counts as a frame for the pacing and the FPS counter.
  bool TransitionUpdate(float progress);
  // The exit callback's work: the listener's Direct3D resources and the Direct3D
  // plug-ins of both tables are let go.
  void ReleaseDirect3DResources();

  // Borrowed; the engine holds one reference for its whole life.
  IDrawD3DPluginManager* GetDrawD3DPluginManager();
  // Null before a successful part of Init made them.
  CSpriteManager* Manager() { return manager_.get(); }
  CErrorMessage* Errors() { return errors_; }
  CFramePacing& Pacing() { return pacing_; }
  bool DebugMode() const { return debugMode_; }
  int32_t CurrentMemoryMiB() const { return currentMemory_; }
  int32_t PeakMemoryMiB() const { return peakMemory_; }

 private:
  class CFinalizer final : public IExitCallback {
   public:
    explicit CFinalizer(CPLOV* owner) : owner_(owner) {}
    int32_t AddRef() override { return 1; }
    void OnExit() override;

   private:
    CPLOV* owner_;
  };

  void TearDown();
  bool Report(const char* text);
  void UpdateMemory();

  CFinalizer finalizer_{this};
  bool finalizerAdded_ = false;
  IMainSystem* mainSystem_ = nullptr;
  IMainWindow* mainWindow_ = nullptr;
  IGraph* graph_ = nullptr;
  ISurfaceFactory* factory_ = nullptr;
  ITimer* timer_ = nullptr;
  IDrawPluginManager* drawPlugins_ = nullptr;
  IVM* vm_ = nullptr;
  std::unique_ptr<CSpriteManager> manager_;
  CGetSurface* numberService_ = nullptr;  // counted
  CErrorMessage* errors_ = nullptr;       // counted
  bool debugMode_ = false;
  CFramePacing pacing_;
  int32_t currentMemory_ = 0;
  int32_t peakMemory_ = 0;
  CDrawD3DPluginManager* pluginManager_;
};

// Destroys the previous engine and makes a new one; false when it cannot be made.
bool CreateSpriteEngine();
void DestroySpriteEngine();
// Borrowed; null while none exists.
CPLOV* GetSpriteEngine();

// The engine's plug-in manager with one reference added for the caller, for
// kDrawD3DPluginManagerGuid only; null for any other GUID or without an engine.
IInterface* QueryDrawD3DPluginManager(const common::GUID& guid);

}  // namespace fenno
