// The parts inspector plug-in: its menu entry opens the "dpparts" page, which shows
// the parts engine and the sprite engine as they stand (parts_inspector_window.h).
// It keeps nothing of the host: the page reads the engines afresh on every tick.
#pragma once

#include "debugger/plugin_app.h"

namespace dpparts {

class DPParts final : public debugger::CPluginApp {
 public:
  explicit DPParts(void* moduleInstance);

  // Opens the page's window anew (an open one closes first, storing its
  // placement); true in every case, as the menu expects.
  bool OpenWindow() override;
  bool CloseWindow() override;
};

// CreatePlugin, DestroyPlugin and GetPlugin are with the other plug-ins' (plugins.h).

}  // namespace dpparts
