// The five debugger plug-ins the shell builds with the components and attaches in
// debug mode, one process-wide object of each kind. The script's log window,
// wendle::CWendleLogViewer, is debugger/script_log.h.
#pragma once

#include "common/debug_plugin.h"

// Each kind below: CreatePlugin releases the previous object of its kind and makes
// a new one keeping the module instance; DestroyPlugin releases the creator's
// reference only (an attached plug-in lives on while the plug-in table holds it);
// GetPlugin is the current object's plug-in face, borrowed, null when none exists.

// The source debugger's plug-in is dpanalysis::CApp (source_debugger_app.h).
namespace dpanalysis {

bool CreatePlugin(void* moduleInstance);
void DestroyPlugin();
ITolvaDebugPlugin* GetPlugin();

}  // namespace dpanalysis

// The variable viewer's plug-in is dpvariable::CApp (variable_viewer_app.h).
namespace dpvariable {

bool CreatePlugin(void* moduleInstance);
void DestroyPlugin();
ITolvaDebugPlugin* GetPlugin();

}  // namespace dpvariable

// The log viewer plug-in is the log store, dplogviewer::COutputLog (log_store.h).
namespace dplogviewer {

// Also connects the log print to the new store; DestroyPlugin disconnects it.
bool CreatePlugin(void* moduleInstance);
void DestroyPlugin();
ITolvaDebugPlugin* GetPlugin();

}  // namespace dplogviewer

// The parts inspector's plug-in is dpparts::DPParts (parts_inspector_app.h).
namespace dpparts {

bool CreatePlugin(void* moduleInstance);
void DestroyPlugin();
ITolvaDebugPlugin* GetPlugin();

}  // namespace dpparts

// The sound inspector's plug-in is dpsound::CDPSoundSystem (sound_inspector_app.h).
namespace dpsound {

bool CreatePlugin(void* moduleInstance);
void DestroyPlugin();
ITolvaDebugPlugin* GetPlugin();

}  // namespace dpsound
