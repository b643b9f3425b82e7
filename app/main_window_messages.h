// The main window's base: a platform window, the routing of its messages to their
// handlers, and the view rectangle it keeps. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "common/main_system.h"
#include "platform/window/window.h"

namespace trov0 {

class CRect final : public IRect {
 public:
  void SetX(int32_t x) override { x_ = x; }
  void SetY(int32_t y) override { y_ = y; }
  void SetWidth(int32_t width) override { width_ = width; }
  void SetHeight(int32_t height) override { height_ = height; }
  int32_t GetX() override { return x_; }
  int32_t GetY() override { return y_; }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }

 private:
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// A platform window whose messages reach one virtual handler each (36 of them,
// routed by message number). A handler that does not handle its message calls
// DefWindowProc. Every window lives on the main thread's queue.
class CWindow {
 public:
  CWindow() = default;
  virtual ~CWindow();
  CWindow(const CWindow&) = delete;
  CWindow& operator=(const CWindow&) = delete;

  // Message numbers the platform queue does not name.
  static constexpr uint32_t kGetMinMaxInfo = 0x0024;
  static constexpr uint32_t kDisplayChange = 0x007E;
  static constexpr uint32_t kNcHitTest = 0x0084;
  static constexpr uint32_t kImeComposition = 0x010F;
  static constexpr uint32_t kInitMenu = 0x0116;
  static constexpr uint32_t kSizing = 0x0214;
  static constexpr uint32_t kMoving = 0x0216;
  static constexpr uint32_t kImeNotify = 0x0282;
  static constexpr uint32_t kJoyMove = 0x03A0;
  static constexpr uint32_t kJoyButtonDown = 0x03B5;
  static constexpr uint32_t kJoyButtonUp = 0x03B7;

  // Destroys a window made before, then makes the platform window from the
  // stored title and sizes and runs OnCreate. False when it cannot be made.
  bool Create();
  // Runs OnDestroy, then the platform window goes.
  void DestroyWindow();
  // Hands a message to the window it names; false when no live window has it.
  static bool DispatchWindowMessage(const platform::WindowMessage& message);

  platform::NativeWindow* GetNativeWindow() const { return native_; }

  virtual int64_t OnCreate(uint64_t wParam, int64_t lParam);
  virtual int64_t OnPaint(uint64_t wParam, int64_t lParam);
  virtual int64_t OnInitMenu(uint64_t wParam, int64_t lParam);
  virtual int64_t OnActivate(uint64_t wParam, int64_t lParam);
  virtual int64_t OnNcHitTest(uint64_t wParam, int64_t lParam);
  virtual int64_t OnGetMinMaxInfo(uint64_t wParam, int64_t lParam);
  virtual int64_t OnSysCommand(uint64_t wParam, int64_t lParam);
  virtual int64_t OnKeyDown(uint64_t wParam, int64_t lParam);
  virtual int64_t OnKeyUp(uint64_t wParam, int64_t lParam);
  virtual int64_t OnLButtonDown(uint64_t wParam, int64_t lParam);
  virtual int64_t OnLButtonUp(uint64_t wParam, int64_t lParam);
  virtual int64_t OnRButtonDown(uint64_t wParam, int64_t lParam);
  virtual int64_t OnRButtonUp(uint64_t wParam, int64_t lParam);
  virtual int64_t OnMButtonDown(uint64_t wParam, int64_t lParam);
  virtual int64_t OnMButtonUp(uint64_t wParam, int64_t lParam);
  virtual int64_t OnImeComposition(uint64_t wParam, int64_t lParam);
  virtual int64_t OnImeNotify(uint64_t wParam, int64_t lParam);
  virtual int64_t OnImeEndComposition(uint64_t wParam, int64_t lParam);
  virtual int64_t OnImeStartComposition(uint64_t wParam, int64_t lParam);
  virtual int64_t OnChar(uint64_t wParam, int64_t lParam);
  virtual int64_t OnSize(uint64_t wParam, int64_t lParam);
  virtual int64_t OnSizing(uint64_t wParam, int64_t lParam);
  virtual int64_t OnMove(uint64_t wParam, int64_t lParam);
  virtual int64_t OnMoving(uint64_t wParam, int64_t lParam);
  virtual int64_t OnMouseMove(uint64_t wParam, int64_t lParam);
  virtual int64_t OnCommand(uint64_t wParam, int64_t lParam);
  virtual int64_t OnDisplayChange(uint64_t wParam, int64_t lParam);
  virtual int64_t OnTimer(uint64_t wParam, int64_t lParam);
  virtual int64_t OnMouseWheel(uint64_t wParam, int64_t lParam);
  virtual int64_t OnMenuSelect(uint64_t wParam, int64_t lParam);
  virtual int64_t OnClose(uint64_t wParam, int64_t lParam);
  virtual int64_t OnDestroy(uint64_t wParam, int64_t lParam);
  virtual int64_t OnShutdownMessage(uint64_t wParam, int64_t lParam);
  virtual int64_t OnJoyMove(uint64_t wParam, int64_t lParam);
  virtual int64_t OnJoyButtonDown(uint64_t wParam, int64_t lParam);
  virtual int64_t OnJoyButtonUp(uint64_t wParam, int64_t lParam);

 protected:
  // What the platform does with a message no handler took.
  int64_t DefWindowProc(uint32_t message, uint64_t wParam, int64_t lParam);
  int64_t Route(const platform::WindowMessage& message);

  std::string title_;
  int32_t clientWidthAtCreate_ = 0;
  int32_t clientHeightAtCreate_ = 0;
  int32_t minClientWidth_ = 0;
  int32_t minClientHeight_ = 0;
  bool openGL_ = false;
  platform::NativeWindow* native_ = nullptr;
  CRect viewRect_;
};

}  // namespace trov0
