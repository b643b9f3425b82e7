// The sound inspector plug-in, "ｻｳﾝﾄﾞ(&S)": it opens the /dpsound/ page's window
// (sound_inspector_window.h), which reads the sound engine and changes nothing
// there. The plug-in keeps nothing of the host.
#pragma once

#include "common/debug_plugin.h"
#include "common/interface.h"

namespace dpsound {

class CDPSoundSystem final : public common::CRefCounted<ITolvaDebugPlugin> {
 public:
  explicit CDPSoundSystem(void* moduleInstance) : moduleInstance_(moduleInstance) {}
  ~CDPSoundSystem() override;
  CDPSoundSystem(const CDPSoundSystem&) = delete;
  CDPSoundSystem& operator=(const CDPSoundSystem&) = delete;

  bool Initialize(ITolvaDebug* host) override;
  // Closes an open window (keeping its placement) and opens it anew.
  bool OpenWindow() override;
  // False when no window is open.
  bool CloseWindow() override;
  const char* GetMenuName() override;

  void* GetModuleInstance() const { return moduleInstance_; }

 private:
  void* moduleInstance_;
};

// CreatePlugin, DestroyPlugin and GetPlugin are with the other plug-ins' (plugins.h).

}  // namespace dpsound
