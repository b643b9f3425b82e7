// The main window's faces that other components ask for by GUID: the main surface,
// the input objects, the display options and the window settings. Every answer is
// borrowed (never released) except IKeyState, which is reference counted. Keep each
// interface's declaration order: callers use the slots.
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "common/main_system.h"
#include "common/surface.h"

namespace common {

// ORDER: the main system's lookup table.
inline constexpr GUID kMainSurfaceGuid = MakeGuid("{691A9267-E4E6-43FC-860E-C98604F0DDEB}");
inline constexpr GUID kWindowGuid = MakeGuid("{860DCAD5-DE1F-4B97-A27A-14FFF74A0CF5}");
inline constexpr GUID kMainWindow2Guid = MakeGuid("{39042592-FFE5-4E7E-8524-7EE341709D68}");
inline constexpr GUID kMainWindow3Guid = MakeGuid("{62A4CD7B-C9CE-49BD-8D6F-6F5F05AF2A80}");
inline constexpr GUID kInputDeviceGuid = MakeGuid("{BB684490-CB5A-4F65-87C1-759495155205}");
inline constexpr GUID kInputDevice2Guid = MakeGuid("{E92C923B-46C6-41C7-A535-185583A3C942}");
inline constexpr GUID kMouseWheelGuid = MakeGuid("{A7DA89EA-C1BB-48C9-BD0D-7F1EBD5A042A}");
inline constexpr GUID kFullScreenGuid = MakeGuid("{7B19A52D-5891-42E3-B080-4D623450B238}");
inline constexpr GUID kDXOptionGuid = MakeGuid("{7D53FB48-B44D-4D8A-AAD7-307EB0837501}");
inline constexpr GUID kKeyStateGuid = MakeGuid("{667BACF8-8514-40AC-8E29-53007E7A0031}");
inline constexpr GUID kMouseCursorPosGuid = MakeGuid("{4C59A2AD-2752-4E0B-86DD-C27400D32963}");
inline constexpr GUID kWindowSettingGuid = MakeGuid("{F66E7994-A2E7-4CA4-80E2-B96D709364DF}");
inline constexpr GUID kMouseCursorConfigGuid = MakeGuid("{D0B5F8ED-8B8C-4992-A336-1E18E2013475}");
inline constexpr GUID kHideMouseCursorByGameGuid =
    MakeGuid("{CA7B00C8-DBF5-4419-8686-860493EFC5C4}");
inline constexpr GUID kDisableScreensaverGuid = MakeGuid("{CD76455F-53E4-4589-B94E-6B87172FCD76}");
inline constexpr GUID kInputStringGuid = MakeGuid("{6DD02307-C02F-4259-90E9-092F597B233D}");
inline constexpr GUID kWindowActiveStateGuid = MakeGuid("{E8799FC1-0D83-4611-AC6F-B947337C6EA6}");

}  // namespace common

// The four window GUIDs answer one table.
using IWindow = IMainWindow;
using IMainWindow2 = IMainWindow;
using IMainWindow3 = IMainWindow;

// The software frame: a 32-bit surface of the view's size. Release never frees it.
class IMainSurface : public ISurface {
 public:
  // The four arguments are ignored; answers whether the frame was shown.
  virtual bool Present(int32_t unused0, int32_t unused1, int32_t unused2, int32_t unused3) = 0;

 protected:
  ~IMainSurface() = default;
};

class IWindowActiveState {
 public:
  virtual bool IsWindowActive() = 0;

 protected:
  ~IWindowActiveState() = default;
};

// The key-and-button table (index: virtual-key code; 1, 2, 4 are the left, right
// and middle mouse buttons). IInputDevice2 is the same table.
class IInputDevice {
 public:
  virtual void ClearAll() = 0;
  virtual bool IsKeyDown(int32_t code) = 0;
  // The cursor in view coordinates; true only inside the view of an active window.
  virtual bool GetCursorPos(int32_t* x, int32_t* y) = 0;
  // Glides the cursor to the view point.
  virtual bool SetCursorPos(int32_t x, int32_t y) = 0;
  virtual void Clear(int32_t code) = 0;

 protected:
  ~IInputDevice() = default;
};

class IInputDevice2 : public IInputDevice {
 protected:
  ~IInputDevice2() = default;
};

// Wheel steps of 120 units, counted until cleared.
class IMouseWheel {
 public:
  virtual void ClearCount() = 0;
  virtual int32_t GetForwardCount() = 0;
  virtual int32_t GetBackwardCount() = 0;

 protected:
  ~IMouseWheel() = default;
};

// The keyboard's state at the time of the call, not the window's table.
class IKeyState : public IInterface {
 public:
  // False while the window is inactive.
  virtual bool IsKeyDown(int32_t virtualKey) = 0;

 protected:
  ~IKeyState() = default;
};

class IMouseCursorPos {
 public:
  // Jumps to the view point; false when the window is inactive or the point falls
  // outside the drawn area.
  virtual bool MoveTo(int32_t x, int32_t y) = 0;

 protected:
  ~IMouseCursorPos() = default;
};

// Forwarded to the input engine's mouse-cursor object; false without one.
class IMouseCursorConfig {
 public:
  // Types 0 to 2; a non-zero flag sets.
  virtual bool Set(int32_t type, int32_t flag) = 0;
  virtual bool Get(int32_t type, int32_t* value) = 0;

 protected:
  ~IMouseCursorConfig() = default;
};

class IHideMouseCursorByGame {
 public:
  virtual void SetHide(bool hide) = 0;
  virtual bool IsHide() = 0;

 protected:
  ~IHideMouseCursorByGame() = default;
};

// A request lasts 30 seconds; callers renew it.
class IDisableScreensaver {
 public:
  virtual void Set(bool disable) = 0;
  virtual bool IsInEffect() = 0;

 protected:
  ~IDisableScreensaver() = default;
};

// The IME text input. A table of its own: no reference counting, no base.
class IInputString {
 public:
  virtual void SetFont(int32_t size, const char* face, int32_t weight) = 0;
  virtual void SetPosition(int32_t x, int32_t y) = 0;
  // Starts collecting typed characters (and clears the result).
  virtual void Begin() = 0;
  virtual void End() = 0;
  virtual void OpenIME() = 0;
  virtual void CloseIME() = 0;
  // Shift-JIS; valid until the next change of the result.
  virtual const char* GetResult() = 0;
  virtual void ClearResult() = 0;
  // ORDER: these two come after the eight slots of the original table.
  // Whether an IME composition is open.
  virtual bool IsComposing() const = 0;
  // Refreshes the candidate list from the IME; true when it holds candidates.
  virtual bool GetCandidateList() = 0;

 protected:
  ~IInputString() = default;
};

class IFullScreen {
 public:
  virtual bool IsFullScreen() = 0;
  virtual bool EnterFullScreen() = 0;
  virtual bool LeaveFullScreen() = 0;

 protected:
  ~IFullScreen() = default;
};

// Direct3D options: 0 the anti-aliasing mode, 1 the wait-for-vsync mode.
class IDXOption {
 public:
  static constexpr int32_t kAntiAlias = 0;
  static constexpr int32_t kWaitVSync = 1;

  // False for any other option; an unchanged value answers true at once.
  virtual bool Set(int32_t option, int32_t value) = 0;
  virtual bool Get(int32_t option, int32_t* value) = 0;

 protected:
  ~IDXOption() = default;
};

// The window settings scripts may change; flags read back as 0 or 1.
class IWindowSetting {
 public:
  // ORDER: the setting types.
  static constexpr int32_t kKeepDesktopMode = 0;
  static constexpr int32_t kPresentFilter = 1;
  static constexpr int32_t kWaitVSync = 2;
  static constexpr int32_t kRestorePlacement = 3;
  static constexpr int32_t kMinimizeOnDeactivate = 4;
  static constexpr int32_t kConfirmReturnToTitle = 5;
  static constexpr int32_t kConfirmExit = 6;

  virtual bool Set(int32_t type, int32_t value) = 0;
  virtual bool Get(int32_t type, int32_t* value) = 0;

 protected:
  ~IWindowSetting() = default;
};
