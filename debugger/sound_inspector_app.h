// The sound inspector plug-in, "ｻｳﾝﾄﾞ(&S)": it opens the /dpsound/ page's window
// (sound_inspector_window.h), which reads the sound engine and changes nothing
// there. The plug-in keeps nothing of the host.
#pragma once

#include "debugger/plugin_app.h"

namespace dpsound {

class CDPSoundSystem final : public debugger::CPluginApp {
 public:
  explicit CDPSoundSystem(void* moduleInstance);
  ~CDPSoundSystem() override;

  // Closes an open window (keeping its placement) and opens it anew.
  bool OpenWindow() override;
  // False when no window is open.
  bool CloseWindow() override;
};

// CreatePlugin, DestroyPlugin and GetPlugin are with the other plug-ins' (plugins.h).

}  // namespace dpsound
