// The variable viewer plug-in: binds the VM's debug faces of the run, reads the
// code image's ".DebugV" (which folder declared each global) and opens the
// "dpvariable" page. The page's window (variable_viewer_window.h) finds the plug-in
// afresh on every call, so a plug-in made again at a reset is the one it shows.
#pragma once

#include <string>

#include "debugger/plugin_app.h"
#include "debugger/variable_rows.h"
#include "debugger/variable_source.h"

class IVMDebug;

namespace dpvariable {

class CApp final : public debugger::CVmPluginApp {
 public:
  // Initialize fails without the VM's debug faces (the VM offers them only in
  // debug mode).
  explicit CApp(void* moduleInstance);

  // What the window does as it opens: reads the code image's ".DebugV" the first
  // time it succeeds, then rebuilds the globals' rows and widths. False, and nothing
  // opens, when the faces are missing or the file does not read; the next opening
  // tries again.
  bool PrepareWindow();
  VariableSource& Source() { return source_; }
  // The VM's own hold, which the source debugger shows as well; null before
  // Initialize bound it.
  IVMDebug* Control() const { return control_; }
  // The five views; their selections and the detail path last as long as the
  // plug-in.
  CVarView& View(ViewKind kind);

 private:
  std::string DebugFileFor(std::string_view codeName) const override;
  bool BindHost() override;
  void ForgetVm() override;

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
