// The debug host and the debugger windows that attach to it in debug mode.
// Keep the declaration order: plug-ins call by slot.
#pragma once

#include "common/interface.h"
#include "common/main_system.h"

class ITolvaDebug {
 public:
  virtual common::WindowHandle GetMainWindow() = 0;
  // The main system (IMainSystem) for kMainSystemGuid, else null.
  virtual void* QueryInterface(const common::GUID* guid) = 0;

 protected:
  ~ITolvaDebug() = default;
};

class ITolvaDebugPlugin : public IInterface {
 public:
  virtual bool Initialize(ITolvaDebug* host) = 0;
  virtual bool OpenWindow() = 0;
  virtual bool CloseWindow() = 0;
  // The menu item text (Shift-JIS); lives as long as the plug-in.
  virtual const char* GetMenuName() = 0;

 protected:
  ~ITolvaDebugPlugin() = default;
};
