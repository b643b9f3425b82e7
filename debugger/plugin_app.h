// The debugger plug-ins' shared steps. Each plug-in opens one page's window by its
// name; those that debug the VM (the source debugger, the variable viewer) also bind
// the host's main system, name a debug file after the code image and read the run
// VM's debug faces.
#pragma once

#include <string>
#include <string_view>

#include "common/debug_plugin.h"
#include "common/interface.h"

class IMainSystem;

namespace debugger {

class CPluginApp : public common::CRefCounted<ITolvaDebugPlugin> {
 public:
  // A plug-in that keeps nothing of the host has nothing to bind.
  bool Initialize(ITolvaDebug*) override { return true; }
  const char* GetMenuName() override { return menuName_; }
  void* GetModuleInstance() const { return moduleInstance_; }

 protected:
  // `windowName` names the page; `menuName` is Shift-JIS. Both outlive the plug-in.
  CPluginApp(void* moduleInstance, const char* windowName, const char* menuName)
      : moduleInstance_(moduleInstance), windowName_(windowName), menuName_(menuName) {}
  // The shell closes the window before its last release; what a plug-in holds of
  // the host is borrowed.
  ~CPluginApp() override = default;

  const char* WindowName() const { return windowName_; }

 private:
  void* moduleInstance_;
  const char* windowName_;
  const char* menuName_;
};

class CVmPluginApp : public CPluginApp {
 public:
  // False without the main system or its ITrov0Ini, or when BindHost fails.
  bool Initialize(ITolvaDebug* host) final;
  // Opens the page's window (the server starts when needed); true when it is open.
  bool OpenWindow() final;
  // The shell closes the window as it detaches the plug-in, right before the run's
  // VM goes: what the plug-in holds of that VM goes with the window (ForgetVm).
  bool CloseWindow() final;

  // Named after the code image; empty before Initialize.
  const std::string& DebugFileName() const { return debugFileName_; }

 protected:
  using CPluginApp::CPluginApp;

  // The debug file's name for the code image's.
  virtual std::string DebugFileFor(std::string_view codeName) const = 0;
  // The last step of Initialize, once the main system is bound.
  virtual bool BindHost() { return true; }
  // Drops every face of the VM the plug-in keeps; BindHost and the window's
  // opening bind them again.
  virtual void ForgetVm() {}

  // The run VM's face `guid`; null without the VM (before Initialize) or the face,
  // which the VM offers only in debug mode.
  template <class T>
  T* VmFace(const common::GUID& guid) const {
    return static_cast<T*>(QueryVmFace(guid));
  }

 private:
  void* QueryVmFace(const common::GUID& guid) const;

  IMainSystem* mainSystem_ = nullptr;
  std::string debugFileName_;
};

}  // namespace debugger
