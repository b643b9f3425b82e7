// The main system's faces that other components ask for by GUID. Every answer
// here is borrowed: never released, valid as long as the main system. Keep each
// interface's declaration order: callers use the slots.
#pragma once

#include <cstdint>

#include "common/interface.h"

namespace common {

// A window of the platform layer; opaque outside platform/.
using WindowHandle = void*;

inline constexpr GUID kMainWindowGuid = MakeGuid("{C8F8BCB0-014D-42FC-A36F-61BD185F05CF}");
inline constexpr GUID kWinMsgGuid = MakeGuid("{17540B16-68CB-49C0-9960-8BF5DA1E2B37}");
inline constexpr GUID kWinMsg2Guid = MakeGuid("{89DD9CB8-7A66-44F0-90F4-65B8292688D4}");
inline constexpr GUID kTimerGuid = MakeGuid("{114CE6BD-E8CE-4C55-919F-E382308DC8AF}");
inline constexpr GUID kTrov0IniGuid = MakeGuid("{0148BCA6-57B6-466B-8BAE-BFB4EF0ED517}");
inline constexpr GUID kTrov0Ini2Guid = MakeGuid("{AEAF59A5-29CC-46E3-9537-09FED6393F1C}");
inline constexpr GUID kGameVersionGuid = MakeGuid("{E9642CD4-0016-4768-8631-3B719569C32E}");
inline constexpr GUID kShutdownGuid = MakeGuid("{F9E568C8-0B04-4360-96F4-A1AE3C58A805}");
inline constexpr GUID kResetGuid = MakeGuid("{909E0FB7-9417-49B6-AF37-15B80B6F0C4C}");
inline constexpr GUID kReset2Guid = MakeGuid("{D40A6D9D-A2F9-4354-A98D-819A94E9300B}");
inline constexpr GUID kZududPathGuid = MakeGuid("{9103988B-00F2-4F63-8431-D3916FFC5722}");
inline constexpr GUID kVMGuid = MakeGuid("{F40C5955-DB84-4024-8A98-DFC301D75C89}");
inline constexpr GUID kIDEWndGuid = MakeGuid("{64502E7C-721E-4B2A-B4CC-F2750CAEFEDF}");
inline constexpr GUID kDebugModeGuid = MakeGuid("{615DCC4A-BFC2-4686-885A-86F02EA206D6}");
// The main system itself: the component registry's key and the debug host's answer.
inline constexpr GUID kMainSystemGuid = MakeGuid("{B995A758-BFB0-4F7A-9F17-D23A0FB48A08}");
inline constexpr GUID kOpenWebGuid = MakeGuid("{A35D64B3-E0B7-4A7F-BAF8-73AFC7B2EA00}");
inline constexpr GUID kMsgBoxGuid = MakeGuid("{73F002B1-5BD0-4F16-BE79-24F7BA07AB47}");
inline constexpr GUID kSetCallbackGuid = MakeGuid("{CE3D9012-0362-450C-8E04-BC9990DD5069}");
// The faces below are declared with their owners: the volume groups, the input
// engine's joystick set, the definition file and the graphics back end.
inline constexpr GUID kVolumeValancerGuid = MakeGuid("{9A16DB70-DB00-4986-A826-F46BFE13CD79}");
// Added reference; null when the window has no joystick set.
inline constexpr GUID kJoystickGuid = MakeGuid("{6693000C-EFA5-43F5-9E77-DED9398F1422}");
// Added reference; null when there is no main definition file.
inline constexpr GUID kEXFileGuid = MakeGuid("{7383F8C7-04E0-4AA3-ACB7-2A6F8BF41952}");
// Created by the first request; every answer adds a reference.
inline constexpr GUID kGraphEngineGuid = MakeGuid("{0C03E68B-24CE-459D-96F1-EE307D3B9DFF}");

}  // namespace common

class IMainSystem {
 public:
  // The table's answer for the GUID, or null.
  virtual void* QueryInterface(const common::GUID* guid) = 0;

 protected:
  ~IMainSystem() = default;
};

// The start-up call-back each VM calls from its Init, after the code image is
// loaded and before the script's global objects exist.
class IInitMainSystem {
 public:
  virtual bool Init() = 0;

 protected:
  ~IInitMainSystem() = default;
};

// The message pump. IWinMsg is the same table.
class IWinMsg {
 public:
  // Dispatches waiting messages until the queue is empty or one key or mouse
  // button message went through; false once the window is closing or a reset is
  // pending.
  virtual bool PumpMessages() = 0;
  virtual bool IsRunning() = 0;

 protected:
  ~IWinMsg() = default;
};

class IWinMsg2 : public IWinMsg {
 protected:
  ~IWinMsg2() = default;
};

class IRect {
 public:
  virtual void SetX(int32_t x) = 0;
  virtual void SetY(int32_t y) = 0;
  virtual void SetWidth(int32_t width) = 0;
  virtual void SetHeight(int32_t height) = 0;
  virtual int32_t GetX() = 0;
  virtual int32_t GetY() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;

 protected:
  ~IRect() = default;
};

// The main window proxy; IWindow, IMainWindow2 and IMainWindow3 are the same table.
class IMainWindow {
 public:
  virtual common::WindowHandle GetHWND() = 0;
  virtual IRect* GetViewRect() = 0;
  virtual bool InitPosAndSize() = 0;
  virtual bool IsWindowActive() = 0;
  virtual bool Present() = 0;
  virtual int32_t GetViewWidth() = 0;
  virtual int32_t GetViewHeight() = 0;

 protected:
  ~IMainWindow() = default;
};

class IShutdown {
 public:
  // Does not wait: the pump answers false from its next call on.
  virtual void Shutdown() = 0;

 protected:
  ~IShutdown() = default;
};

class IReset {
 public:
  virtual void Reset() = 0;
  // Whether any reset was requested in this run.
  virtual bool IsReset() = 0;

 protected:
  ~IReset() = default;
};

class IReset2 : public IReset {
 protected:
  ~IReset2() = default;
};

class IIDEWnd {
 public:
  virtual common::WindowHandle GetIDEWindow() = 0;  // null when none

 protected:
  ~IIDEWnd() = default;
};

// Folders, each with a trailing backslash.
class IZududPath {
 public:
  virtual const char* GetGameFolder() = 0;
  virtual const char* GetGameFolder2() = 0;
  virtual const char* GetSaveFolder() = 0;

 protected:
  ~IZududPath() = default;
};

class ITimer {
 public:
  virtual void Nop() = 0;
  // Milliseconds since the main system's start; never goes backwards.
  virtual uint32_t GetTime() = 0;

 protected:
  ~ITimer() = default;
};

// The game version times 100 (123 is 1.23).
class IGameVersion {
 public:
  virtual void Set(int32_t version) = 0;
  virtual int32_t Get() = 0;

 protected:
  ~IGameVersion() = default;
};

class IDebugMode {
 public:
  virtual bool IsDebugMode() = 0;

 protected:
  ~IDebugMode() = default;
};

class IOpenWeb {
 public:
  // Asks, then opens the address in the browser; answers 0.
  virtual int32_t OpenURL(const char* url) = 0;
  // Above 32 on success; 0 when the text names no HTML file.
  virtual int32_t OpenHTML(const char* file) = 0;

 protected:
  ~IOpenWeb() = default;
};

// The game's message box: owner the main window, caption the game name.
class IMsgBox {
 public:
  // Answers the button pressed: common::kIdOk or common::kIdCancel.
  virtual int32_t Show(const char* text) = 0;
  virtual int32_t ShowOkCancel(const char* text) = 0;

 protected:
  ~IMsgBox() = default;
};

// What ISetCallback keeps. The shell calls only slot 1, when the script run ends
// (reset or exit); slot 0 is never called by the shell, so an object that lives in
// an IInterface-shaped table keeps its layout.
class IExitCallback {
 public:
  virtual int32_t AddRef() = 0;
  virtual void OnExit() = 0;

 protected:
  ~IExitCallback() = default;
};

class ISetCallback {
 public:
  // Appends; the same object added twice is called twice. The object must stay
  // alive until it has been called or the list is dropped.
  virtual void Add(IExitCallback* callback) = 0;

 protected:
  ~ISetCallback() = default;
};

namespace startup {

// The start-up file's values as the rest of the system reads them. ITrov0Ini2 is
// the newer name of the same ten-slot table; callers that need SaveFolder ask for
// it, but any slot may be used through either. Texts stay valid as long as the
// object that answers them.
class ITrov0Ini {
 public:
  // ORDER: slot order of the table.
  virtual int32_t IniFileVersion() const = 0;
  virtual int32_t ViewWidth() const = 0;
  virtual int32_t ViewHeight() const = 0;
  virtual const char* GameName() const = 0;
  virtual const char* RegName() const = 0;
  virtual const char* CodeName() const = 0;
  virtual const char* MainVM() const = 0;
  virtual const char* DLL() const = 0;
  // Null when the index is negative or not below the list's length.
  virtual const char* LoadDLL(int32_t index) const = 0;
  virtual const char* SaveFolder() const = 0;

 protected:
  ~ITrov0Ini() = default;
};

class ITrov0Ini2 : public ITrov0Ini {
 protected:
  ~ITrov0Ini2() = default;
};

}  // namespace startup
