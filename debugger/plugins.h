// The debugger windows that the shell builds with the components and attaches in
// debug mode. Stand-ins: their windows arrive with the debugger itself; each
// plug-in operation records its call and succeeds. The log viewer's log store is
// real (debugger/log_store.h).
#pragma once

#include <string>

#include "common/debug_plugin.h"
#include "common/interface.h"

namespace wendle {

// The plug-in operations shared by the stand-ins, recorded as "<class>::<op>".
class CPluginCalls {
 public:
  CPluginCalls(const char* className, const char* menuName, void* moduleInstance)
      : className_(className), menuName_(menuName), moduleInstance_(moduleInstance) {}

  bool Initialize(ITolvaDebug* host);
  bool OpenWindow();
  bool CloseWindow();
  const char* GetMenuName() const { return menuName_; }

  void* GetModuleInstance() const { return moduleInstance_; }
  // Borrowed; null until Initialize.
  ITolvaDebug* GetHost() const { return host_; }

 private:
  bool Record(const char* operation) const;

  const char* className_;
  const char* menuName_;
  void* moduleInstance_;
  ITolvaDebug* host_ = nullptr;
};

// A plug-in that is its own ITolvaDebugPlugin.
class CStandInPlugin : public common::CRefCounted<ITolvaDebugPlugin> {
 public:
  bool Initialize(ITolvaDebug* host) override { return calls_.Initialize(host); }
  bool OpenWindow() override { return calls_.OpenWindow(); }
  bool CloseWindow() override { return calls_.CloseWindow(); }
  const char* GetMenuName() override { return calls_.GetMenuName(); }

  const CPluginCalls& Calls() const { return calls_; }

 protected:
  CStandInPlugin(const char* className, const char* menuName, void* moduleInstance)
      : calls_(className, menuName, moduleInstance) {}

 private:
  CPluginCalls calls_;
};

// The ITolvaDebugPlugin sub-object of a plug-in whose own table is another: its
// references are the owner's.
class CPluginFace final : public ITolvaDebugPlugin {
 public:
  CPluginFace(IInterface* owner, const char* className, const char* menuName, void* moduleInstance)
      : owner_(owner), calls_(className, menuName, moduleInstance) {}
  CPluginFace(const CPluginFace&) = delete;
  CPluginFace& operator=(const CPluginFace&) = delete;

  int32_t AddRef() override { return owner_->AddRef(); }
  int32_t Release() override { return owner_->Release(); }
  bool Initialize(ITolvaDebug* host) override { return calls_.Initialize(host); }
  bool OpenWindow() override { return calls_.OpenWindow(); }
  bool CloseWindow() override { return calls_.CloseWindow(); }
  const char* GetMenuName() override { return calls_.GetMenuName(); }

  const CPluginCalls& Calls() const { return calls_; }

 private:
  IInterface* owner_;
  CPluginCalls calls_;
};

// The script's log window, wendle::CWendleLogViewer, is debugger/script_log.h.

}  // namespace wendle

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
