// The headless backend of the window layer: window records on a fixed 1920x1080
// screen with Windows' classic decorations, and the input state the tests' injected
// messages leave. Nothing waits for a person; the queue is filled by injection.
#include <algorithm>
#include <array>
#include <mutex>

#include "platform/window/window_backend.h"
#include "platform/window/window_events.h"

namespace platform {
namespace {

constexpr int32_t kDecorationHeight = 2 * headless::kFrame + headless::kCaption + headless::kMenu;

struct HeadlessWindow final : NativeWindow {
  using NativeWindow::NativeWindow;
  int32_t x = 0;
  int32_t y = 0;
  int32_t clientWidth = 0;
  int32_t clientHeight = 0;
  bool visible = false;
  bool minimized = false;
};

HeadlessWindow* Record(NativeWindow* window) {
  return static_cast<HeadlessWindow*>(window);
}

// Windows keeps a window within the largest track size; SDL honours the minimum.
void ClampClient(const NativeWindow* window, int32_t& width, int32_t& height) {
  width = std::clamp(width, std::max(window->minClientWidth, 1),
                     std::max(headless::kMaxTrackWidth - 2 * headless::kFrame, 1));
  height = std::clamp(height, std::max(window->minClientHeight, 1),
                      std::max(headless::kMaxTrackHeight - kDecorationHeight, 1));
}

class HeadlessBackend final : public IWindowBackend {
 public:
  bool Seen() const override { return false; }

  NativeWindow* Create(const WindowOptions& options) override {
    auto* window = new HeadlessWindow(*this);
    window->minClientWidth = std::max(options.minClientWidth, 0);
    window->minClientHeight = std::max(options.minClientHeight, 0);
    window->clientWidth = std::max(options.clientWidth, 1);
    window->clientHeight = std::max(options.clientHeight, 1);
    ClampClient(window, window->clientWidth, window->clientHeight);
    // CW_USEDEFAULT: centred on the screen.
    window->x =
        std::max((headless::kScreenWidth - window->clientWidth - 2 * headless::kFrame) / 2, 0);
    window->y =
        std::max((headless::kScreenHeight - window->clientHeight - kDecorationHeight) / 2, 0);
    std::lock_guard<std::mutex> hold(lock_);
    if (focus_ == nullptr) focus_ = window;
    return window;
  }

  void Destroy(NativeWindow* window) override {
    Forget(window);
    delete Record(window);
  }

  void Show(NativeWindow* window, bool show) override { Record(window)->visible = show; }
  void Minimize(NativeWindow* window) override { Record(window)->minimized = true; }
  void Restore(NativeWindow* window) override { Record(window)->minimized = false; }
  bool IsMinimized(NativeWindow* window) override { return Record(window)->minimized; }

  bool IsFocused(NativeWindow* window) override {
    std::lock_guard<std::mutex> hold(lock_);
    return focus_ == window;
  }

  void ClientSize(NativeWindow* window, int32_t& width, int32_t& height) override {
    width = Record(window)->clientWidth;
    height = Record(window)->clientHeight;
  }

  void Position(NativeWindow* window, int32_t& x, int32_t& y) override {
    x = Record(window)->x;
    y = Record(window)->y;
  }

  bool SetPlacement(NativeWindow* window, int32_t x, int32_t y, int32_t clientWidth,
                    int32_t clientHeight) override {
    const int32_t askedWidth = clientWidth;
    const int32_t askedHeight = clientHeight;
    ClampClient(window, clientWidth, clientHeight);
    KeepOnDisplays(x, y, clientWidth + 2 * headless::kFrame, clientHeight + kDecorationHeight,
                   headless::kFrame + headless::kCaption,
                   {{0, 0, headless::kScreenWidth, headless::kScreenHeight}},
                   clientWidth < askedWidth || clientHeight < askedHeight);
    HeadlessWindow* record = Record(window);
    record->x = x;
    record->y = y;
    record->clientWidth = clientWidth;
    record->clientHeight = clientHeight;
    return true;
  }

  void ClientOrigin(NativeWindow* window, int32_t& x, int32_t& y) override {
    x = Record(window)->x + headless::kFrame;
    y = Record(window)->y + headless::kFrame + headless::kCaption + headless::kMenu;
  }

  ScreenMetrics Metrics() override {
    ScreenMetrics m;
    m.screenWidth = headless::kScreenWidth;
    m.screenHeight = headless::kScreenHeight;
    m.frameWidth = headless::kFrame;
    m.frameHeight = headless::kFrame;
    m.captionHeight = headless::kCaption;
    m.menuHeight = headless::kMenu;
    m.maxTrackWidth = headless::kMaxTrackWidth;
    m.maxTrackHeight = headless::kMaxTrackHeight;
    m.workWidth = headless::kScreenWidth;
    m.workHeight = headless::kScreenHeight;
    return m;
  }

  bool CursorClientPosition(NativeWindow* window, int32_t& x, int32_t& y) override {
    int32_t originX = 0;
    int32_t originY = 0;
    ClientOrigin(window, originX, originY);
    std::lock_guard<std::mutex> hold(lock_);
    x = cursorX_ - originX;
    y = cursorY_ - originY;
    return true;
  }

  bool SetCursorClientPosition(NativeWindow* window, int32_t x, int32_t y) override {
    int32_t originX = 0;
    int32_t originY = 0;
    ClientOrigin(window, originX, originY);
    std::lock_guard<std::mutex> hold(lock_);
    cursorX_ = originX + x;
    cursorY_ = originY + y;
    return true;
  }

  bool IsScrollLockOn() override {
    std::lock_guard<std::mutex> hold(lock_);
    return scrollLock_;
  }

  bool IsKeyDown(uint32_t virtualKey) override {
    if (virtualKey > 0xFF) return false;
    std::lock_guard<std::mutex> hold(lock_);
    if (keys_[virtualKey]) return true;
    // The side-less modifier is down while either side is.
    for (const uint32_t sided :
         {vk::kLShift, vk::kRShift, vk::kLControl, vk::kRControl, vk::kLMenu, vk::kRMenu}) {
      if (GenericVirtualKey(sided) == virtualKey && keys_[sided]) return true;
    }
    return false;
  }

  // Injected input messages also update what IsKeyDown and the cursor answer.
  void Inject(const WindowMessage& message) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      Track(message);
    }
    windowqueue::Append(message);
  }

  void SetCursor(int32_t x, int32_t y) override {
    std::lock_guard<std::mutex> hold(lock_);
    cursorX_ = x;
    cursorY_ = y;
  }

  void SetFocus(NativeWindow* window) override {
    std::lock_guard<std::mutex> hold(lock_);
    focus_ = window;
  }

  void Forget(NativeWindow* window) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (focus_ == window) focus_ = nullptr;
  }

  void ResetInput() override {
    std::lock_guard<std::mutex> hold(lock_);
    keys_.fill(false);
    scrollLock_ = false;
    cursorX_ = 0;
    cursorY_ = 0;
    focus_ = nullptr;
  }

 private:
  void Track(const WindowMessage& message) {
    const uint32_t code = static_cast<uint32_t>(message.wParam & 0xFF);
    const auto packed = static_cast<uint32_t>(message.lParam);
    // An injected size is the record's new size, as a real window has it before its
    // message is read.
    if (message.message == wm::kSize && message.window != nullptr && message.wParam == 0 &&
        (packed & 0xFFFF) != 0 && (packed >> 16) != 0) {
      Record(message.window)->clientWidth = static_cast<int32_t>(packed & 0xFFFF);
      Record(message.window)->clientHeight = static_cast<int32_t>(packed >> 16);
      return;
    }
    switch (message.message) {
      case wm::kKeyDown:
      case wm::kSysKeyDown:
        // A held key repeats its key-down; only the press toggles.
        if (code == vk::kScroll && !keys_[code]) scrollLock_ = !scrollLock_;
        keys_[code] = true;
        return;
      case wm::kKeyUp:
      case wm::kSysKeyUp:
        keys_[code] = false;
        return;
      case wm::kLButtonDown:
      case wm::kLButtonDoubleClick:
        keys_[vk::kLButton] = true;
        break;
      case wm::kLButtonUp:
        keys_[vk::kLButton] = false;
        break;
      case wm::kRButtonDown:
        keys_[vk::kRButton] = true;
        break;
      case wm::kRButtonUp:
        keys_[vk::kRButton] = false;
        break;
      case wm::kMButtonDown:
        keys_[vk::kMButton] = true;
        break;
      case wm::kMButtonUp:
        keys_[vk::kMButton] = false;
        break;
      case wm::kMouseMove:
        break;
      default:
        return;
    }
    // Mouse messages carry the cursor in their window's client coordinates.
    NativeWindow* window = message.window != nullptr ? message.window : windowqueue::MainWindow();
    int32_t originX = 0;
    int32_t originY = 0;
    if (window != nullptr && &window->backend == this) ClientOrigin(window, originX, originY);
    cursorX_ = originX + static_cast<int16_t>(packed & 0xFFFF);
    cursorY_ = originY + static_cast<int16_t>(packed >> 16);
  }

  std::mutex lock_;
  std::array<bool, 256> keys_{};
  bool scrollLock_ = false;
  int32_t cursorX_ = 0;  // screen coordinates
  int32_t cursorY_ = 0;
  NativeWindow* focus_ = nullptr;
};

}  // namespace

IWindowBackend& HeadlessWindowBackend() {
  static HeadlessBackend backend;
  return backend;
}

}  // namespace platform
