// The variable viewer plug-in: binds the VM's debug faces of the run, reads the
// code image's ".DebugV" (which folder declared each global) and opens the
// "dpvariable" page. The page's window (variable_viewer_window.h) finds the plug-in
// afresh on every call, so a plug-in made again at a reset is the one it shows.
#pragma once

#include <string>

#include "common/debug_plugin.h"
#include "common/interface.h"
#include "debugger/variable_rows.h"
#include "debugger/variable_source.h"

class IMainSystem;
class IVMDebug;

namespace dpvariable {

class CApp final : public common::CRefCounted<ITolvaDebugPlugin> {
 public:
  explicit CApp(void* moduleInstance);
  ~CApp() override;
  CApp(const CApp&) = delete;
  CApp& operator=(const CApp&) = delete;

  // False without the main system, its ITrov0Ini or one of the VM's debug faces
  // (the VM offers them only in debug mode).
  bool Initialize(ITolvaDebug* host) override;
  // Opens the page's window (the server starts when needed); true when it is open.
  bool OpenWindow() override;
  bool CloseWindow() override;
  const char* GetMenuName() override;

  void* GetModuleInstance() const { return moduleInstance_; }
  // The code image's name with ".DebugV" for its extension; empty before Initialize.
  const std::string& DebugFileName() const { return debugFileName_; }

  // What the window does as it opens: reads ".DebugV" the first time it succeeds,
  // then rebuilds the globals' rows and widths. False, and nothing opens, when the
  // faces are missing or the file does not read; the next opening tries again.
  bool PrepareWindow();
  VariableSource& Source() { return source_; }
  // The VM's own hold, which the source debugger shows as well; null before
  // Initialize bound it.
  IVMDebug* Control() const { return control_; }
  // The five views; their selections and the detail path last as long as the
  // plug-in.
  CVarView& View(ViewKind kind);

 private:
  bool BindVMInterfaces();

  void* moduleInstance_;
  IMainSystem* mainSystem_ = nullptr;
  std::string debugFileName_;
  IVMDebug* control_ = nullptr;
  VariableSource source_;
  CVarView detail_{ViewKind::kDetail, source_};
  CVarView pageList_{ViewKind::kPages, source_, &detail_};
  CVarView globals_{ViewKind::kGlobals, source_, &detail_};
  CVarView current_{ViewKind::kCurrent, source_, &detail_};
  CVarView stack_{ViewKind::kStack, source_, &detail_};
};

// CreatePlugin, DestroyPlugin and GetPlugin are with the other plug-ins' (plugins.h).
// Borrowed; null while none exists.
CApp* GetApp();

}  // namespace dpvariable
