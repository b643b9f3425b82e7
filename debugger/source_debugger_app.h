// The source debugger plug-in: it binds the engine (source_debugger.h) to the VM of
// the run, loads the code image's ".DebugA" and opens the "dpanalysis" page. The
// page's window (source_debugger_window.h) finds the plug-in afresh on every call,
// so a plug-in made again at a reset is the one it shows.
#pragma once

#include <cstdint>
#include <string>

#include "debugger/plugin_app.h"
#include "debugger/source_debugger.h"
#include "debugger/source_view.h"

class IVMSetTraceCallback;

namespace dpanalysis {

class CApp final : public debugger::CVmPluginApp {
 public:
  explicit CApp(void* moduleInstance);

  // What the window does as it opens: binds the VM's faces, installs the trace
  // callback and loads the debug information (the code image's ".DebugA"). False,
  // and nothing opens, when a face is missing or the file does not load.
  bool PrepareWindow();
  CSourceDebugger& Engine() { return engine_; }
  // True once after the engine stopped the VM (a breakpoint or a step).
  bool TakeStop();
  // Sends the file's name and 1-based line to the IDE; false without one.
  bool OpenInIde(int32_t file, int32_t line) const;
  // The faces the source view's balloons read; bound by PrepareWindow.
  const BalloonFaces& Faces() const { return faces_; }

 private:
  std::string DebugFileFor(std::string_view codeName) const override;
  void ForgetVm() override;

  IVMSetTraceCallback* traceSetter_ = nullptr;
  CSourceDebugger engine_;
  BalloonFaces faces_;
  bool stopped_ = false;
};

// CreatePlugin, DestroyPlugin and GetPlugin are with the other plug-ins' (plugins.h).
// Borrowed; null while none exists.
CApp* GetApp();

}  // namespace dpanalysis
