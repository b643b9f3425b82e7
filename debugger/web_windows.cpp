/*
 * Tabulates the debugger's windows as name, plug-in getter and window maker, so that callers can
 * list and open them without naming the window types.
 */
#include "debugger/web_windows.h"

#include "debugger/log_viewer_window.h"
#include "debugger/parts_inspector_window.h"
#include "debugger/plugins.h"
#include "debugger/script_log.h"
#include "debugger/sound_inspector_window.h"
#include "debugger/source_debugger_window.h"
#include "debugger/variable_viewer_window.h"

namespace debugger {

std::span<const WebWindowKind> WebWindowKinds() {
  // Static storage keeps the returned span valid after the call. A row may have a null getter, so
  // test it before calling.
  static constexpr WebWindowKind kKinds[] = {
      {"dpanalysis", dpanalysis::GetPlugin, dpanalysis::MakeSourceDebuggerWindow},
      {"dpvariable", dpvariable::GetPlugin, dpvariable::MakeVariableViewerWindow},
      {"dplogviewer", dplogviewer::GetPlugin, dplogviewer::MakeLogViewerWindow},
      {"dpparts", dpparts::GetPlugin, dpparts::MakePartsInspectorWindow},
      {"dpsound", dpsound::GetPlugin, dpsound::MakeSoundInspectorWindow},
      {"wendle", nullptr, wendle::MakeScriptLogWindow},
  };
  return kKinds;
}

}  // namespace debugger
