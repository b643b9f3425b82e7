// The two backends behind platform/window/window.h, the SDL one and the headless one, and
// what they share: the message queue both fill and the list of live windows. The
// backend is chosen once at start (--headless); each window keeps the backend that
// made it. Internal to platform/.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/window/window.h"

namespace platform {

class IWindowBackend;

// Every window; its backend's own record derives from it.
struct NativeWindow {
  explicit NativeWindow(IWindowBackend& owner) : backend(owner) {}
  virtual ~NativeWindow() = default;
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  IWindowBackend& backend;
  int32_t minClientWidth = 0;
  int32_t minClientHeight = 0;
};

// The slots a backend fills. Per-window calls get only windows the backend made.
class IWindowBackend {
 public:
  virtual ~IWindowBackend() = default;

  // A person sees the windows (and may close them, read their boxes).
  virtual bool Seen() const = 0;
  // Null when no window can be made (the reason goes to the debug output).
  virtual NativeWindow* Create(const WindowOptions& options) = 0;
  // The window has left the queue and the list already.
  virtual void Destroy(NativeWindow* window) = 0;
  virtual void* SdlHandle(NativeWindow*) { return nullptr; }
  virtual void SetTitle(NativeWindow*, std::string_view) {}
  virtual void Show(NativeWindow* window, bool show) = 0;
  virtual void Minimize(NativeWindow* window) = 0;
  virtual void Restore(NativeWindow* window) = 0;
  virtual bool IsMinimized(NativeWindow* window) = 0;
  virtual bool IsFocused(NativeWindow* window) = 0;
  virtual void ClientSize(NativeWindow* window, int32_t& width, int32_t& height) = 0;
  virtual void Position(NativeWindow* window, int32_t& x, int32_t& y) = 0;
  virtual bool SetPlacement(NativeWindow* window, int32_t x, int32_t y, int32_t clientWidth,
                            int32_t clientHeight) = 0;
  virtual bool KeepAspect(NativeWindow*, int32_t, int32_t) { return false; }
  // After the record's minimum changed.
  virtual void ApplyMinimumSize(NativeWindow*) {}
  virtual void AwaitDecorations(NativeWindow*) {}
  // The client area's top-left on the screen.
  virtual void ClientOrigin(NativeWindow* window, int32_t& x, int32_t& y) = 0;
  virtual bool Blit(NativeWindow*, const uint8_t*, int32_t, int32_t, int32_t, const ClientRect&) {
    return true;
  }
  virtual ScreenMetrics Metrics() = 0;
  // Moves device events into the queue.
  virtual void Pump() {}
  virtual bool CursorClientPosition(NativeWindow* window, int32_t& x, int32_t& y) = 0;
  virtual bool SetCursorClientPosition(NativeWindow* window, int32_t x, int32_t y) = 0;
  virtual bool IsScrollLockOn() = 0;
  virtual bool IsKeyDown(uint32_t virtualKey) = 0;
  virtual void CaptureMouse(NativeWindow*, bool) {}
  virtual void BeginTextInput(NativeWindow*) {}
  virtual void EndTextInput(NativeWindow*) {}
  virtual void SetTextInputPosition(NativeWindow*, int32_t, int32_t) {}

  // Scripting; only the headless backend takes it.
  virtual void Inject(const WindowMessage&) {}
  virtual void SetCursor(int32_t, int32_t) {}
  virtual void SetFocus(NativeWindow*) {}
  virtual void Forget(NativeWindow*) {}
  virtual void ResetInput() {}
};

IWindowBackend& SdlWindowBackend();
IWindowBackend& HeadlessWindowBackend();

// SDL leaves SIGINT and SIGTERM to us (before its video starts).
void KeepSdlOffSignals();

// An OwnWindowShown is held (on any thread).
bool OwnWindowsShown();

// The queue and the window list, for the backends.
namespace windowqueue {
void Append(const WindowMessage& message);
// Like WM_PAINT, at most one kPaint waits per window.
void AppendPaint(NativeWindow* window);
// The first live window (the main one); null when none.
NativeWindow* MainWindow();
// The first live window `match` picks.
NativeWindow* Find(const std::function<bool(NativeWindow*)>& match);
// The clean exit, as an end signal asks for it.
void RequestEnd();
}  // namespace windowqueue

}  // namespace platform
