// The parts inspector plug-in: its menu entry opens the "dpparts" page, which shows
// the parts engine and the sprite engine as they stand (parts_inspector_window.h).
// It keeps nothing of the host: the page reads the engines afresh on every tick.
#pragma once

#include "common/debug_plugin.h"
#include "common/interface.h"

namespace dpparts {

class DPParts final : public common::CRefCounted<ITolvaDebugPlugin> {
 public:
  explicit DPParts(void* moduleInstance) : moduleInstance_(moduleInstance) {}
  DPParts(const DPParts&) = delete;
  DPParts& operator=(const DPParts&) = delete;

  bool Initialize(ITolvaDebug* host) override;
  // Opens the page's window anew (an open one closes first, storing its
  // placement); true in every case, as the menu expects.
  bool OpenWindow() override;
  bool CloseWindow() override;
  const char* GetMenuName() override;

  void* GetModuleInstance() const { return moduleInstance_; }

 private:
  void* moduleInstance_;
};

// CreatePlugin, DestroyPlugin and GetPlugin are with the other plug-ins' (plugins.h).

}  // namespace dpparts
