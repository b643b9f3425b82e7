#include "app/main_window_messages.h"

#include <vector>

namespace trov0 {

namespace {

// The windows alive on the queue, so a message finds its handler object.
std::vector<CWindow*>& LiveWindows() {
  static std::vector<CWindow*> windows;
  return windows;
}

}  // namespace

// ---- CWindow ---------------------------------------------------------------

CWindow::~CWindow() {
  if (native_ == nullptr) return;
  // Gone with its object: no handler may run on a half-destroyed subclass.
  std::erase(LiveWindows(), this);
  platform::DestroyNativeWindow(native_);
  native_ = nullptr;
}

bool CWindow::Create() {
  if (native_ != nullptr) DestroyWindow();
  platform::WindowOptions options;
  options.title = title_;
  options.clientWidth = clientWidthAtCreate_;
  options.clientHeight = clientHeightAtCreate_;
  options.minClientWidth = minClientWidth_;
  options.minClientHeight = minClientHeight_;
  options.openGL = openGL_;
  native_ = platform::CreateNativeWindow(options);
  if (native_ == nullptr) return false;
  LiveWindows().push_back(this);
  OnCreate(0, 0);
  return true;
}

void CWindow::DestroyWindow() {
  platform::NativeWindow* native = native_;
  if (native == nullptr) return;
  OnDestroy(0, 0);
  std::erase(LiveWindows(), this);
  platform::DestroyNativeWindow(native);
  native_ = nullptr;
}

bool CWindow::DispatchWindowMessage(const platform::WindowMessage& message) {
  if (message.window == nullptr) return false;
  for (CWindow* window : LiveWindows()) {
    if (window->native_ == message.window) {
      window->Route(message);
      return true;
    }
  }
  return false;
}

int64_t CWindow::Route(const platform::WindowMessage& message) {
  namespace wm = platform::wm;
  const uint64_t w = message.wParam;
  const int64_t l = message.lParam;
  switch (message.message) {
    case wm::kCreate:
      return OnCreate(w, l);
    case wm::kPaint:
      return OnPaint(w, l);
    case kInitMenu:
      return OnInitMenu(w, l);
    case wm::kActivate:
      return OnActivate(w, l);
    case kNcHitTest:
      return OnNcHitTest(w, l);
    case kGetMinMaxInfo:
      return OnGetMinMaxInfo(w, l);
    case wm::kSysCommand:
      return OnSysCommand(w, l);
    case wm::kKeyDown:
      return OnKeyDown(w, l);
    case wm::kKeyUp:
      return OnKeyUp(w, l);
    case wm::kLButtonDown:
      return OnLButtonDown(w, l);
    case wm::kLButtonUp:
      return OnLButtonUp(w, l);
    case wm::kRButtonDown:
      return OnRButtonDown(w, l);
    case wm::kRButtonUp:
      return OnRButtonUp(w, l);
    case wm::kMButtonDown:
      return OnMButtonDown(w, l);
    case wm::kMButtonUp:
      return OnMButtonUp(w, l);
    case kImeComposition:
      return OnImeComposition(w, l);
    case kImeNotify:
      return OnImeNotify(w, l);
    case wm::kImeEndComposition:
      return OnImeEndComposition(w, l);
    case wm::kImeStartComposition:
      return OnImeStartComposition(w, l);
    case wm::kChar:
      return OnChar(w, l);
    case wm::kSize:
      return OnSize(w, l);
    case kSizing:
      return OnSizing(w, l);
    case wm::kMove:
      return OnMove(w, l);
    case kMoving:
      return OnMoving(w, l);
    case wm::kMouseMove:
      return OnMouseMove(w, l);
    case wm::kCommand:
      return OnCommand(w, l);
    case kDisplayChange:
      return OnDisplayChange(w, l);
    case wm::kTimer:
      return OnTimer(w, l);
    case wm::kMouseWheel:
      return OnMouseWheel(w, l);
    case wm::kMenuSelect:
      return OnMenuSelect(w, l);
    case wm::kClose:
      return OnClose(w, l);
    case wm::kDestroy:
      return OnDestroy(w, l);
    case wm::kShutdown:
      return OnShutdownMessage(w, l);
    case kJoyMove:
      return OnJoyMove(w, l);
    case kJoyButtonDown:
      return OnJoyButtonDown(w, l);
    case kJoyButtonUp:
      return OnJoyButtonUp(w, l);
    default:
      return DefWindowProc(message.message, w, l);
  }
}

int64_t CWindow::DefWindowProc(uint32_t message, uint64_t wParam, int64_t) {
  namespace wm = platform::wm;
  if (native_ == nullptr) return 0;
  if (message == wm::kSysCommand) {
    switch (wParam & 0xFFF0) {
      case wm::kScMinimize:
        platform::MinimizeNativeWindow(native_);
        break;
      case wm::kScRestore:
        platform::RestoreNativeWindow(native_);
        break;
      case wm::kScClose:
        return OnClose(0, 0);
      default:
        break;
    }
  }
  return 0;
}

int64_t CWindow::OnCreate(uint64_t, int64_t) {
  return 0;
}
int64_t CWindow::OnPaint(uint64_t, int64_t) {
  return 0;
}
int64_t CWindow::OnInitMenu(uint64_t w, int64_t l) {
  return DefWindowProc(kInitMenu, w, l);
}
int64_t CWindow::OnActivate(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kActivate, w, l);
}
int64_t CWindow::OnNcHitTest(uint64_t w, int64_t l) {
  return DefWindowProc(kNcHitTest, w, l);
}
int64_t CWindow::OnGetMinMaxInfo(uint64_t w, int64_t l) {
  return DefWindowProc(kGetMinMaxInfo, w, l);
}
int64_t CWindow::OnSysCommand(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kSysCommand, w, l);
}
int64_t CWindow::OnKeyDown(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kKeyDown, w, l);
}
int64_t CWindow::OnKeyUp(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kKeyUp, w, l);
}
int64_t CWindow::OnLButtonDown(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kLButtonDown, w, l);
}
int64_t CWindow::OnLButtonUp(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kLButtonUp, w, l);
}
int64_t CWindow::OnRButtonDown(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kRButtonDown, w, l);
}
int64_t CWindow::OnRButtonUp(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kRButtonUp, w, l);
}
int64_t CWindow::OnMButtonDown(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kMButtonDown, w, l);
}
int64_t CWindow::OnMButtonUp(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kMButtonUp, w, l);
}
int64_t CWindow::OnImeComposition(uint64_t w, int64_t l) {
  return DefWindowProc(kImeComposition, w, l);
}
int64_t CWindow::OnImeNotify(uint64_t w, int64_t l) {
  return DefWindowProc(kImeNotify, w, l);
}
int64_t CWindow::OnImeEndComposition(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kImeEndComposition, w, l);
}
int64_t CWindow::OnImeStartComposition(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kImeStartComposition, w, l);
}
int64_t CWindow::OnChar(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kChar, w, l);
}
int64_t CWindow::OnSize(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kSize, w, l);
}
int64_t CWindow::OnSizing(uint64_t w, int64_t l) {
  return DefWindowProc(kSizing, w, l);
}
int64_t CWindow::OnMove(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kMove, w, l);
}
int64_t CWindow::OnMoving(uint64_t w, int64_t l) {
  return DefWindowProc(kMoving, w, l);
}
int64_t CWindow::OnMouseMove(uint64_t, int64_t) {
  return 0;
}
int64_t CWindow::OnCommand(uint64_t, int64_t) {
  return 0;
}
int64_t CWindow::OnDisplayChange(uint64_t, int64_t) {
  return 0;
}
int64_t CWindow::OnTimer(uint64_t, int64_t) {
  return 0;
}
int64_t CWindow::OnMouseWheel(uint64_t, int64_t) {
  return 0;
}
int64_t CWindow::OnMenuSelect(uint64_t w, int64_t l) {
  return DefWindowProc(platform::wm::kMenuSelect, w, l);
}
int64_t CWindow::OnClose(uint64_t, int64_t) {
  DestroyWindow();
  return 0;
}
int64_t CWindow::OnDestroy(uint64_t, int64_t) {
  platform::PostQuitMessage(0);
  return 0;
}
int64_t CWindow::OnShutdownMessage(uint64_t, int64_t) {
  return 0;
}
int64_t CWindow::OnJoyMove(uint64_t w, int64_t l) {
  return DefWindowProc(kJoyMove, w, l);
}
int64_t CWindow::OnJoyButtonDown(uint64_t w, int64_t l) {
  return DefWindowProc(kJoyButtonDown, w, l);
}
int64_t CWindow::OnJoyButtonUp(uint64_t w, int64_t l) {
  return DefWindowProc(kJoyButtonUp, w, l);
}

}  // namespace trov0
