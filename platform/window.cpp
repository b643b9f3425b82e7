// Windows and the message queue. One queue holds translated SDL events, posted
// messages and due timers in arrival order; the headless backend keeps window
// records and fills the same queue from the tests' injections.
#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "platform/window_events.h"

struct platform::NativeWindow {
  SDL_Window* sdl = nullptr;  // null: a headless record
  uint32_t sdlId = 0;
  // Headless state (the SDL window keeps its own).
  int32_t x = 0;
  int32_t y = 0;
  int32_t clientWidth = 0;
  int32_t clientHeight = 0;
  int32_t minClientWidth = 0;
  int32_t minClientHeight = 0;
  bool visible = false;
  bool minimized = false;
};

namespace platform {
namespace {

constexpr uint32_t kMinimumTimerMs = 10;  // USER_TIMER_MINIMUM
constexpr uint64_t kSizeMinimized = 1;    // kSize wParam
constexpr int32_t kHeadlessDecorationHeight =
    2 * headless::kFrame + headless::kCaption + headless::kMenu;

// MK_* flags in mouse messages' wParam.
constexpr uint64_t kMkLButton = 0x01;
constexpr uint64_t kMkRButton = 0x02;
constexpr uint64_t kMkShift = 0x04;
constexpr uint64_t kMkControl = 0x08;
constexpr uint64_t kMkMButton = 0x10;

struct Timer {
  NativeWindow* window;
  uint32_t id;
  uint32_t intervalMs;
  uint64_t dueMs;
  bool pending;  // its kTimer waits in the queue
};

std::mutex g_lock;
std::deque<WindowMessage> g_queue;
std::vector<Timer> g_timers;
std::vector<NativeWindow*> g_windows;  // creation order: the first is the main window
bool g_videoStarted = false;           // we initialised SDL's video subsystem

// Headless input state.
std::array<bool, 256> g_headlessKeys{};
bool g_headlessScrollLock = false;
int32_t g_headlessCursorX = 0;  // screen coordinates
int32_t g_headlessCursorY = 0;
NativeWindow* g_headlessFocus = nullptr;

// Translation state of the real backend.
bool g_composing = false;
bool g_zenkakuEnlw = false;  // the next zenkaku/hankaku press reports VK_OEM_ENLW
uint32_t g_zenkakuDown = 0;  // the code its key-down reported

void Append(const WindowMessage& message) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_queue.push_back(message);
}

NativeWindow* MainWindowLocked() {
  return g_windows.empty() ? nullptr : g_windows.front();
}

// Set by a signal handler (or the session ending), read by the queue.
std::atomic<bool> g_endRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnEndSignal(int) {
  g_endRequested.store(true);
}

// The clean exit, ahead of anything queued (a close request would ask first).
// Waits for a main window when none exists yet.
void ProduceEndLocked() {
  if (!g_endRequested.load()) return;
  NativeWindow* main = MainWindowLocked();
  if (main == nullptr) return;
  g_endRequested.store(false);
  g_queue.push_front({main, wm::kShutdown, 0, 0});
}

NativeWindow* FindSdlWindow(uint32_t sdlId) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (NativeWindow* window : g_windows) {
    if (window->sdl != nullptr && window->sdlId == sdlId) return window;
  }
  return nullptr;
}

void DropWindowLocked(NativeWindow* window) {
  std::erase_if(g_queue, [window](const WindowMessage& m) { return m.window == window; });
  std::erase_if(g_timers, [window](const Timer& t) { return t.window == window; });
  std::erase(g_windows, window);
  if (g_headlessFocus == window) g_headlessFocus = nullptr;
}

// Each due timer moves its next due time past now; it adds a kTimer only when
// none of its own waits, so a slow reader never finds a backlog of ticks.
void ProduceTimersLocked(uint64_t now) {
  for (Timer& timer : g_timers) {
    if (now < timer.dueMs) continue;
    timer.dueMs += (now - timer.dueMs) / timer.intervalMs * timer.intervalMs + timer.intervalMs;
    if (timer.pending) continue;
    timer.pending = true;
    g_queue.push_back({timer.window, wm::kTimer, timer.id, 0});
  }
}

void RemoveFrontLocked(WindowMessage& message) {
  message = g_queue.front();
  g_queue.pop_front();
  if (message.message != wm::kTimer) return;
  for (Timer& timer : g_timers) {
    if (timer.window == message.window && timer.id == message.wParam) timer.pending = false;
  }
}

// --- headless geometry ---

void HeadlessClientOrigin(const NativeWindow* window, int32_t& x, int32_t& y) {
  x = window->x + headless::kFrame;
  y = window->y + headless::kFrame + headless::kCaption + headless::kMenu;
}

// Windows keeps a window within the largest track size; SDL honours the minimum.
void ClampHeadlessClient(NativeWindow* window, int32_t& width, int32_t& height) {
  width = std::clamp(width, std::max(window->minClientWidth, 1),
                     std::max(headless::kMaxTrackWidth - 2 * headless::kFrame, 1));
  height = std::clamp(height, std::max(window->minClientHeight, 1),
                      std::max(headless::kMaxTrackHeight - kHeadlessDecorationHeight, 1));
}

void TrackInjectedInput(const WindowMessage& message) {
  const uint32_t code = static_cast<uint32_t>(message.wParam & 0xFF);
  switch (message.message) {
    case wm::kKeyDown:
    case wm::kSysKeyDown:
      // A held key repeats its key-down; only the press toggles.
      if (code == vk::kScroll && !g_headlessKeys[code])
        g_headlessScrollLock = !g_headlessScrollLock;
      g_headlessKeys[code] = true;
      return;
    case wm::kKeyUp:
    case wm::kSysKeyUp:
      g_headlessKeys[code] = false;
      return;
    case wm::kLButtonDown:
    case wm::kLButtonDoubleClick:
      g_headlessKeys[vk::kLButton] = true;
      break;
    case wm::kLButtonUp:
      g_headlessKeys[vk::kLButton] = false;
      break;
    case wm::kRButtonDown:
      g_headlessKeys[vk::kRButton] = true;
      break;
    case wm::kRButtonUp:
      g_headlessKeys[vk::kRButton] = false;
      break;
    case wm::kMButtonDown:
      g_headlessKeys[vk::kMButton] = true;
      break;
    case wm::kMButtonUp:
      g_headlessKeys[vk::kMButton] = false;
      break;
    case wm::kMouseMove:
      break;
    default:
      return;
  }
  // Mouse messages carry the cursor in their window's client coordinates.
  NativeWindow* window = message.window != nullptr ? message.window : MainWindowLocked();
  int32_t originX = 0;
  int32_t originY = 0;
  if (window != nullptr && window->sdl == nullptr) HeadlessClientOrigin(window, originX, originY);
  const auto packed = static_cast<uint32_t>(message.lParam);
  g_headlessCursorX = originX + static_cast<int16_t>(packed & 0xFFFF);
  g_headlessCursorY = originY + static_cast<int16_t>(packed >> 16);
}

// --- X11: a window or connection lost from outside ---

// Xlib's default handlers end the process with exit(1) when the window is destroyed
// by another client or the connection is killed (xkill): the settings would be lost.
// Both become the clean exit instead. Xlib is SDL's, reached through its loaded copy.
using XErrorHandlerFn = int (*)(Display*, XErrorEvent*);
XErrorHandlerFn g_previousXErrorHandler = nullptr;
std::atomic<unsigned long> g_mainXWindow{0};
std::atomic<bool> g_xLost{false};

// While SDL reads events: an error met elsewhere may come from inside a wait of
// SDL's for the window (its showing), which would then never end.
std::atomic<bool> g_inPump{false};
// While a software frame is copied to the window: those calls wait for nothing, so
// an error there on a window destroyed from outside is the loss, as in the pump.
std::atomic<bool> g_inBlit{false};

int OnXError(Display* display, XErrorEvent* error) {
  // Once the window is gone, requests that still name it fail; they are expected.
  const bool ours = error->resourceid == g_mainXWindow.load();
  if (g_xLost.load() || (ours && (g_inPump.load() || g_inBlit.load()))) {
    if (!g_xLost.exchange(true)) DebugOutput("X: the game window was destroyed from outside");
    g_endRequested.store(true);
    return 0;
  }
  return g_previousXErrorHandler != nullptr ? g_previousXErrorHandler(display, error) : 0;
}

// Xlib's own handler would print and exit; this one only notes the loss.
int OnXIOError(Display*) {
  g_xLost.store(true);
  g_endRequested.store(true);
  return 0;
}

// Xlib calls the exit handler again each time a call finds the connection dead. A
// wait inside Xlib (SDL waiting for a map event) calls it without end: past this
// many calls without a pump in between, the process ends as Xlib's own handler
// would (the settings are lost only then).
constexpr int kMaxLostCallsBetweenPumps = 1000;
std::atomic<int> g_xLostCalls{0};

// Returning leaves the display marked dead: later Xlib calls do nothing.
void OnXConnectionLost(Display*, void*) {
  g_xLost.store(true);
  g_endRequested.store(true);
  if (g_xLostCalls.fetch_add(1) >= kMaxLostCallsBetweenPumps) std::exit(1);
}

// Our own destroying of the window is no loss.
void ForgetX11Window(SDL_Window* sdl) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  unsigned long window = info.info.x11.window;
  g_mainXWindow.compare_exchange_strong(window, 0);
}

// SDL does not report its window destroyed by another client; X does.
void NoteXEvent(const SDL_SysWMmsg& message) {
  if (message.subsystem != SDL_SYSWM_X11 || message.msg.x11.event.type != DestroyNotify) return;
  const unsigned long main = g_mainXWindow.load();
  if (main == 0 || message.msg.x11.event.xdestroywindow.window != main) return;
  if (!g_xLost.exchange(true)) DebugOutput("X: the game window was destroyed from outside");
  g_endRequested.store(true);
}

void GuardX11Window(SDL_Window* sdl) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  static std::once_flag once;
  std::call_once(once, [display = info.info.x11.display] {
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr) return;
    using SetErrorFn = XErrorHandlerFn (*)(XErrorHandlerFn);
    using IOErrorFn = int (*)(Display*);
    using SetIOErrorFn = IOErrorFn (*)(IOErrorFn);
    using ExitHandlerFn = void (*)(Display*, void*);
    using SetExitFn = void (*)(Display*, ExitHandlerFn, void*);
    const auto setError = reinterpret_cast<SetErrorFn>(dlsym(xlib, "XSetErrorHandler"));
    const auto setIOError = reinterpret_cast<SetIOErrorFn>(dlsym(xlib, "XSetIOErrorHandler"));
    const auto setExit = reinterpret_cast<SetExitFn>(dlsym(xlib, "XSetIOErrorExitHandler"));
    if (setError != nullptr) g_previousXErrorHandler = setError(OnXError);
    // libX11 1.7 and later; older ones keep exiting on a lost connection.
    if (setIOError != nullptr && setExit != nullptr) {
      setIOError(OnXIOError);
      setExit(display, OnXConnectionLost, nullptr);
    }
    dlclose(xlib);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  });
  unsigned long none = 0;
  g_mainXWindow.compare_exchange_strong(none, info.info.x11.window);
}

// --- SDL ---

bool StartVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
  // Closing the last window is a close request to the shell, never a quit of its own.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Whether losing the focus minimises a full-screen window is the shell's setting.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The software frame is copied through the video driver's own framebuffer: a
  // renderer-backed one would recreate the window (and its OpenGL state) under us.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The click that activates the window is the game's, as Windows delivers it.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    DebugOutput(Utf8ToSjisLossy(std::string("SDL video: ") + SDL_GetError()));
    return false;
  }
  g_videoStarted = true;
  return true;
}

// Stops the video subsystem with our last window, when we started it.
void StopVideoIfUnused() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const NativeWindow* window : g_windows) {
      if (window->sdl != nullptr) return;
    }
    if (!g_videoStarted) return;
    g_videoStarted = false;
  }
  g_composing = false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool VideoReady() {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

void Borders(SDL_Window* window, int& top, int& left, int& bottom, int& right) {
  top = left = bottom = right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) {
    top = left = bottom = right = 0;
  }
}

uint64_t MouseKeys() {
  const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
  const SDL_Keymod mod = SDL_GetModState();
  uint64_t keys = 0;
  if (buttons & SDL_BUTTON_LMASK) keys |= kMkLButton;
  if (buttons & SDL_BUTTON_RMASK) keys |= kMkRButton;
  if (buttons & SDL_BUTTON_MMASK) keys |= kMkMButton;
  if (mod & KMOD_SHIFT) keys |= kMkShift;
  if (mod & KMOD_CTRL) keys |= kMkControl;
  return keys;
}

void TranslateKey(const SDL_KeyboardEvent& key) {
  NativeWindow* window = FindSdlWindow(key.windowID);
  if (window == nullptr) return;
  uint32_t code = VirtualKeyFromScancode(key.keysym.scancode);
  if (code == 0) return;
  if ((key.keysym.mod & KMOD_NUM) == 0) code = NumLockOffVirtualKey(code);
  const bool down = key.type == SDL_KEYDOWN;
  if (code == vk::kOemAuto) {
    // Windows alternates the two codes press by press; the release repeats the press's.
    if (down && key.repeat == 0) {
      g_zenkakuDown = g_zenkakuEnlw ? vk::kOemEnlw : vk::kOemAuto;
      g_zenkakuEnlw = !g_zenkakuEnlw;
    }
    code = g_zenkakuDown != 0 ? g_zenkakuDown : vk::kOemAuto;
  }
  code = GenericVirtualKey(code);
  // Alt (not AltGr, which comes with Ctrl) and F10 go to the system-key messages.
  const bool alt = (key.keysym.mod & KMOD_ALT) != 0 && (key.keysym.mod & KMOD_CTRL) == 0;
  const bool system = alt || code == vk::kMenu || code == vk::kF10;
  uint32_t message = down ? wm::kKeyDown : wm::kKeyUp;
  if (system) message = down ? wm::kSysKeyDown : wm::kSysKeyUp;
  // lParam: repeat count 1, context bit (Alt), previous state, transition.
  uint64_t flags = 1;
  if (alt) flags |= 1u << 29;
  if (!down || key.repeat != 0) flags |= 1u << 30;
  if (!down) flags |= 1u << 31;
  Append({window, message, code, static_cast<int64_t>(flags)});
}

void TranslateButton(const SDL_MouseButtonEvent& button) {
  NativeWindow* window = FindSdlWindow(button.windowID);
  if (window == nullptr) return;
  const bool down = button.type == SDL_MOUSEBUTTONDOWN;
  uint32_t message = 0;
  switch (button.button) {
    case SDL_BUTTON_LEFT:
      message = down ? wm::kLButtonDown : wm::kLButtonUp;
      break;
    case SDL_BUTTON_RIGHT:
      message = down ? wm::kRButtonDown : wm::kRButtonUp;
      break;
    case SDL_BUTTON_MIDDLE:
      message = down ? wm::kMButtonDown : wm::kMButtonUp;
      break;
    default:
      return;
  }
  // The window class has no CS_DBLCLKS, so a second click is a plain button-down.
  Append({window, message, MouseKeys(), PackPoint(button.x, button.y)});
}

void TranslateWheel(const SDL_MouseWheelEvent& wheel) {
  NativeWindow* window = FindSdlWindow(wheel.windowID);
  if (window == nullptr) return;
  double notches = wheel.preciseY != 0.0f ? wheel.preciseY : static_cast<double>(wheel.y);
  if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
  const long delta = std::clamp(std::lround(notches * 120.0), -32768L, 32767L);
  if (delta == 0) return;
  int x = 0;
  int y = 0;
  SDL_GetMouseState(&x, &y);
  const uint64_t wParam = static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16 | MouseKeys();
  Append({window, wm::kMouseWheel, wParam, PackPoint(x, y)});
}

void TranslateText(const SDL_TextInputEvent& text) {
  NativeWindow* window = FindSdlWindow(text.windowID);
  if (window == nullptr) {
    std::lock_guard<std::mutex> hold(g_lock);
    window = MainWindowLocked();
  }
  for (const WindowMessage& message : CharMessagesFromUtf8(window, text.text)) Append(message);
  // Windows delivers the result's characters before it ends the composition.
  if (g_composing) {
    g_composing = false;
    Append({window, wm::kImeEndComposition, 0, 0});
  }
}

void TranslateEditing(const SDL_TextEditingEvent& edit) {
  NativeWindow* window = FindSdlWindow(edit.windowID);
  if (window == nullptr) {
    std::lock_guard<std::mutex> hold(g_lock);
    window = MainWindowLocked();
  }
  const bool open = edit.text[0] != '\0';
  if (open == g_composing) return;
  g_composing = open;
  Append({window, open ? wm::kImeStartComposition : wm::kImeEndComposition, 0, 0});
}

void TranslateWindowEvent(const SDL_WindowEvent& event) {
  NativeWindow* window = FindSdlWindow(event.windowID);
  if (window == nullptr) return;
  int width = 0;
  int height = 0;
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      Append({window, wm::kActivate, wm::kActive, 0});
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      Append({window, wm::kActivate, wm::kInactive, 0});
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      Append({window, wm::kActivate, wm::kInactive | 1u << 16, 0});
      Append({window, wm::kSize, kSizeMinimized, 0});
      break;
    case SDL_WINDOWEVENT_RESTORED:
      SDL_GetWindowSize(window->sdl, &width, &height);
      Append({window, wm::kSize, 0, PackPoint(width, height)});
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      // The maximise box: the shell answers SC_MAXIMIZE with its full-screen mode.
      if ((SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_FULLSCREEN) == 0)
        Append({window, wm::kSysCommand, wm::kScMaximize, 0});
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      Append({window, wm::kSize, 0, PackPoint(event.data1, event.data2)});
      break;
    case SDL_WINDOWEVENT_MOVED:
      Append({window, wm::kMove, 0, PackPoint(event.data1, event.data2)});
      break;
    // A window just shown must be painted; the offscreen driver sends no exposure
    // for it at all.
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED: {
      // Like WM_PAINT, one waits at most per window.
      std::lock_guard<std::mutex> hold(g_lock);
      const bool waiting = std::any_of(g_queue.begin(), g_queue.end(), [window](const auto& m) {
        return m.window == window && m.message == wm::kPaint;
      });
      if (!waiting) g_queue.push_back({window, wm::kPaint, 0, 0});
      break;
    }
    case SDL_WINDOWEVENT_CLOSE:
      Append({window, wm::kClose, 0, 0});
      break;
    default:
      break;
  }
}

void TranslateSdlEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      TranslateKey(event.key);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      TranslateButton(event.button);
      break;
    case SDL_MOUSEMOTION:
      if (NativeWindow* window = FindSdlWindow(event.motion.windowID))
        Append({window, wm::kMouseMove, MouseKeys(), PackPoint(event.motion.x, event.motion.y)});
      break;
    case SDL_MOUSEWHEEL:
      TranslateWheel(event.wheel);
      break;
    case SDL_TEXTINPUT:
      TranslateText(event.text);
      break;
    case SDL_TEXTEDITING:
      TranslateEditing(event.edit);
      break;
    case SDL_WINDOWEVENT:
      TranslateWindowEvent(event.window);
      break;
    case SDL_SYSWMEVENT:
      NoteXEvent(*event.syswm.msg);
      break;
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
      // The session ending: nobody is there to answer a question.
      g_endRequested.store(true);
      break;
    default:
      break;
  }
}

void PumpSdlEvents() {
  if (!VideoReady()) return;
  SDL_Event event;
  g_inPump.store(true);
  while (SDL_PollEvent(&event) == 1) TranslateSdlEvent(event);
  g_inPump.store(false);
}

bool IsSdlKeyDown(uint32_t virtualKey) {
  if (!VideoReady()) return false;
  const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
  switch (virtualKey) {
    case vk::kLButton:
      return (buttons & SDL_BUTTON_LMASK) != 0;
    case vk::kRButton:
      return (buttons & SDL_BUTTON_RMASK) != 0;
    case vk::kMButton:
      return (buttons & SDL_BUTTON_MMASK) != 0;
    default:
      break;
  }
  if (virtualKey == vk::kOemEnlw) virtualKey = vk::kOemAuto;
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  for (int scancode = 0; scancode < count; ++scancode) {
    if (state[scancode] == 0) continue;
    const uint32_t code = VirtualKeyFromScancode(scancode);
    if (code != 0 && (code == virtualKey || GenericVirtualKey(code) == virtualKey)) return true;
  }
  return false;
}

}  // namespace

// --- windows ---

NativeWindow* CreateNativeWindow(const WindowOptions& options) {
  const int32_t width = std::max(options.clientWidth, 1);
  const int32_t height = std::max(options.clientHeight, 1);
  auto* window = new NativeWindow;
  window->minClientWidth = std::max(options.minClientWidth, 0);
  window->minClientHeight = std::max(options.minClientHeight, 0);
  if (IsHeadless()) {
    window->clientWidth = width;
    window->clientHeight = height;
    ClampHeadlessClient(window, window->clientWidth, window->clientHeight);
    // CW_USEDEFAULT: centred on the screen.
    window->x =
        std::max((headless::kScreenWidth - window->clientWidth - 2 * headless::kFrame) / 2, 0);
    window->y = std::max(
        (headless::kScreenHeight - window->clientHeight - kHeadlessDecorationHeight) / 2, 0);
    std::lock_guard<std::mutex> hold(g_lock);
    g_windows.push_back(window);
    if (g_headlessFocus == nullptr) g_headlessFocus = window;
    return window;
  }
  if (!StartVideo()) {
    delete window;
    return nullptr;
  }
  // Hidden until shown, like a window made without WS_VISIBLE.
  uint32_t flags = SDL_WINDOW_HIDDEN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.openGL) flags |= SDL_WINDOW_OPENGL;
  const std::string title = SjisToUtf8Lossy(options.title);
  window->sdl = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                 width, height, flags);
  if (window->sdl == nullptr) {
    DebugOutput(Utf8ToSjisLossy(std::string("SDL window: ") + SDL_GetError()));
    delete window;
    StopVideoIfUnused();
    return nullptr;
  }
  window->sdlId = SDL_GetWindowID(window->sdl);
  GuardX11Window(window->sdl);
  if (window->minClientWidth > 0 || window->minClientHeight > 0) {
    SDL_SetWindowMinimumSize(window->sdl, std::max(window->minClientWidth, 1),
                             std::max(window->minClientHeight, 1));
  }
  std::lock_guard<std::mutex> hold(g_lock);
  g_windows.push_back(window);
  return window;
}

void DestroyNativeWindow(NativeWindow* window) {
  if (window == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (std::find(g_windows.begin(), g_windows.end(), window) == g_windows.end()) return;
    DropWindowLocked(window);
  }
  if (window->sdl != nullptr && g_xLost.load()) {
    // SDL would hide it first and wait for an unmap that never comes: the process
    // is ending, so the dead window and the video subsystem are left as they are.
    delete window;
    return;
  }
  if (window->sdl != nullptr) {
    ForgetX11Window(window->sdl);
    SDL_DestroyWindow(window->sdl);
    delete window;
    StopVideoIfUnused();
    return;
  }
  delete window;
}

void* NativeWindowSdlHandle(NativeWindow* window) {
  return window != nullptr ? window->sdl : nullptr;
}

void SetNativeWindowTitle(NativeWindow* window, std::string_view title) {
  if (window == nullptr || window->sdl == nullptr) return;
  SDL_SetWindowTitle(window->sdl, SjisToUtf8Lossy(title).c_str());
}

void ShowNativeWindow(NativeWindow* window, bool show) {
  if (window == nullptr) return;
  if (window->sdl == nullptr) {
    window->visible = show;
  } else if (g_xLost.load()) {
    // SDL would wait for the map or unmap event, which never comes.
  } else if (show) {
    SDL_ShowWindow(window->sdl);
  } else {
    SDL_HideWindow(window->sdl);
  }
}

void MinimizeNativeWindow(NativeWindow* window) {
  if (window == nullptr) return;
  if (window->sdl == nullptr) {
    window->minimized = true;
  } else if (!g_xLost.load()) {
    SDL_MinimizeWindow(window->sdl);
  }
}

bool RestoreNativeWindow(NativeWindow* window) {
  if (window == nullptr) return false;
  if (window->sdl == nullptr) {
    window->minimized = false;
  } else if (!g_xLost.load()) {
    SDL_RestoreWindow(window->sdl);
  }
  return true;
}

bool IsNativeWindowMinimized(NativeWindow* window) {
  if (window == nullptr) return false;
  if (window->sdl == nullptr) return window->minimized;
  return (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) != 0;
}

bool IsNativeWindowFocused(NativeWindow* window) {
  if (window == nullptr) return false;
  if (window->sdl == nullptr) {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_headlessFocus == window;
  }
  return (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool GetClientSize(NativeWindow* window, int32_t& width, int32_t& height) {
  if (window == nullptr) return false;
  if (window->sdl == nullptr) {
    width = window->clientWidth;
    height = window->clientHeight;
    return true;
  }
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window->sdl, &w, &h);
  width = w;
  height = h;
  return true;
}

// The window's position is its outer top-left; SDL places the client area.
bool GetWindowPosition(NativeWindow* window, int32_t& x, int32_t& y) {
  if (window == nullptr) return false;
  if (window->sdl == nullptr) {
    x = window->x;
    y = window->y;
    return true;
  }
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  Borders(window->sdl, top, left, bottom, right);
  int cx = 0;
  int cy = 0;
  SDL_GetWindowPosition(window->sdl, &cx, &cy);
  x = cx - left;
  y = cy - top;
  return true;
}

namespace {

int64_t Overlap(int64_t start, int64_t length, int64_t otherStart, int64_t otherLength) {
  return std::max<int64_t>(
      0, std::min(start + length, otherStart + otherLength) - std::max(start, otherStart));
}

// How far apart along one axis (0 when the ranges meet).
int64_t Gap(int64_t start, int64_t length, int64_t otherStart, int64_t otherLength) {
  if (start + length <= otherStart) return otherStart - (start + length);
  if (otherStart + otherLength <= start) return start - (otherStart + otherLength);
  return 0;
}

std::vector<DisplayBounds> SdlDisplays() {
  std::vector<DisplayBounds> displays;
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) == 0 && r.w > 0 && r.h > 0)
      displays.push_back({r.x, r.y, r.w, r.h});
  }
  return displays;
}

}  // namespace

void KeepOnDisplays(int32_t& x, int32_t& y, int32_t width, int32_t height, int32_t titleHeight,
                    const std::vector<DisplayBounds>& displays) {
  if (displays.empty()) return;
  width = std::max(width, 1);
  height = std::max(height, 1);
  titleHeight = std::clamp(titleHeight, 1, height);
  const int64_t grip = std::min(width, kMinTitleBarOnDisplay);
  for (const DisplayBounds& d : displays) {
    const bool titleRows = y >= d.y && int64_t{y} + titleHeight <= int64_t{d.y} + d.height;
    if (titleRows && Overlap(x, width, d.x, d.width) >= grip) return;
  }
  const DisplayBounds* best = &displays.front();
  int64_t bestArea = -1;
  int64_t bestGap = INT64_MAX;
  for (const DisplayBounds& d : displays) {
    const int64_t area = Overlap(x, width, d.x, d.width) * Overlap(y, height, d.y, d.height);
    const int64_t gap = Gap(x, width, d.x, d.width) + Gap(y, height, d.y, d.height);
    if (area > bestArea || (area == 0 && bestArea == 0 && gap < bestGap)) {
      best = &d;
      bestArea = area;
      bestGap = gap;
    }
  }
  // std::max last: a window larger than the display keeps its top-left corner on it.
  x = std::max(std::min(x, best->x + best->width - width), best->x);
  y = std::max(std::min(y, best->y + best->height - height), best->y);
}

bool SetWindowPlacement(NativeWindow* window, int32_t x, int32_t y, int32_t clientWidth,
                        int32_t clientHeight) {
  if (window == nullptr) return false;
  if (window->sdl == nullptr) {
    ClampHeadlessClient(window, clientWidth, clientHeight);
    KeepOnDisplays(x, y, clientWidth + 2 * headless::kFrame,
                   clientHeight + kHeadlessDecorationHeight, headless::kFrame + headless::kCaption,
                   {{0, 0, headless::kScreenWidth, headless::kScreenHeight}});
    window->x = x;
    window->y = y;
    window->clientWidth = clientWidth;
    window->clientHeight = clientHeight;
    return true;
  }
  if (g_xLost.load()) return false;
  // A maximised window ignores a new size on most window managers.
  if ((SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MAXIMIZED) != 0) SDL_RestoreWindow(window->sdl);
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  Borders(window->sdl, top, left, bottom, right);
  clientWidth = std::max(clientWidth, 1);
  clientHeight = std::max(clientHeight, 1);
  KeepOnDisplays(x, y, clientWidth + left + right, clientHeight + top + bottom, std::max(top, 1),
                 SdlDisplays());
  SDL_SetWindowSize(window->sdl, clientWidth, clientHeight);
  SDL_SetWindowPosition(window->sdl, x + left, y + top);
  return true;
}

bool ClientToScreen(NativeWindow* window, int32_t& x, int32_t& y) {
  if (window == nullptr) return false;
  int originX = 0;
  int originY = 0;
  if (window->sdl == nullptr) {
    HeadlessClientOrigin(window, originX, originY);
  } else {
    SDL_GetWindowPosition(window->sdl, &originX, &originY);
  }
  x += originX;
  y += originY;
  return true;
}

bool ScreenToClient(NativeWindow* window, int32_t& x, int32_t& y) {
  int32_t originX = 0;
  int32_t originY = 0;
  if (!ClientToScreen(window, originX, originY)) return false;
  x -= originX;
  y -= originY;
  return true;
}

namespace {

bool BlitFrame(SDL_Window* sdl, const uint8_t* bgra, int32_t width, int32_t height, int32_t pitch) {
  SDL_Surface* target = SDL_GetWindowSurface(sdl);
  if (target == nullptr) return false;
  if (bgra == nullptr) width = height = 0;
  width = std::clamp(width, 0, target->w);
  height = std::clamp(height, 0, target->h);
  const uint32_t black = SDL_MapRGB(target->format, 0, 0, 0);
  // Only what the picture leaves uncovered, so the picture itself never flickers.
  const SDL_Rect right{width, 0, target->w - width, target->h};
  const SDL_Rect below{0, height, width, target->h - height};
  SDL_FillRect(target, &right, black);
  SDL_FillRect(target, &below, black);
  if (width > 0 && height > 0) {
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(bgra), width, height, 32, pitch, SDL_PIXELFORMAT_ARGB8888);
    if (source == nullptr) return false;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_Rect at{0, 0, width, height};
    const bool copied = SDL_BlitSurface(source, nullptr, target, &at) == 0;
    SDL_FreeSurface(source);
    if (!copied) return false;
  }
  return SDL_UpdateWindowSurface(sdl) == 0;
}

}  // namespace

bool BlitToWindow(NativeWindow* window, const uint8_t* bgra, int32_t width, int32_t height,
                  int32_t pitch) {
  if (window == nullptr) return false;
  if (window->sdl == nullptr) return true;
  if (g_xLost.load()) return false;
  g_inBlit.store(true);
  const bool shown = BlitFrame(window->sdl, bgra, width, height, pitch);
  g_inBlit.store(false);
  return shown && !g_xLost.load();
}

ScreenMetrics GetScreenMetrics() {
  ScreenMetrics m;
  if (IsHeadless() || !StartVideo()) {
    m.screenWidth = headless::kScreenWidth;
    m.screenHeight = headless::kScreenHeight;
    m.frameWidth = headless::kFrame;
    m.frameHeight = headless::kFrame;
    m.captionHeight = headless::kCaption;
    m.menuHeight = headless::kMenu;
    m.maxTrackWidth = headless::kMaxTrackWidth;
    m.maxTrackHeight = headless::kMaxTrackHeight;
    return m;
  }
  SDL_Rect primary{0, 0, 0, 0};
  SDL_GetDisplayBounds(0, &primary);
  m.screenWidth = primary.w;
  m.screenHeight = primary.h;
  int right = primary.x + primary.w;
  int bottomEdge = primary.y + primary.h;
  m.virtualLeft = primary.x;
  m.virtualTop = primary.y;
  const int displays = SDL_GetNumVideoDisplays();
  for (int i = 1; i < displays; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    m.virtualLeft = std::min(m.virtualLeft, r.x);
    m.virtualTop = std::min(m.virtualTop, r.y);
    right = std::max(right, r.x + r.w);
    bottomEdge = std::max(bottomEdge, r.y + r.h);
  }
  // Decorations as the window manager draws them on our main window; the menu is
  // drawn inside the client area, so it takes no height of its own.
  NativeWindow* main = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (NativeWindow* window : g_windows) {
      if (window->sdl != nullptr) {
        main = window;
        break;
      }
    }
  }
  if (main != nullptr) {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int rightBorder = 0;
    Borders(main->sdl, top, left, bottom, rightBorder);
    m.frameWidth = left;
    m.frameHeight = bottom;
    m.captionHeight = std::max(top - bottom, 0);
  }
  m.maxTrackWidth = right - m.virtualLeft + 2 * m.frameWidth;
  m.maxTrackHeight = bottomEdge - m.virtualTop + 2 * m.frameHeight + m.captionHeight;
  return m;
}

// --- the queue ---

bool PeekWindowMessage(WindowMessage& message) {
  g_xLostCalls.store(0);
  if (!IsHeadless()) PumpSdlEvents();
  const uint64_t now = NowMs();
  std::lock_guard<std::mutex> hold(g_lock);
  ProduceTimersLocked(now);
  ProduceEndLocked();
  if (g_queue.empty()) return false;
  RemoveFrontLocked(message);
  return true;
}

void CatchEndSignals() {
  // SDL would turn them into SDL_QUIT itself; ours reach the queue the same way
  // with or without a display.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  // A peer that hangs up (the X server after the window is killed from outside, the
  // IDE link, an HTTP server) must give a failed write, not end the game unsaved.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool EndRequested() {
  return g_endRequested.load();
}

void PostWindowMessage(const WindowMessage& message) {
  std::lock_guard<std::mutex> hold(g_lock);
  // As PostMessage fails on a destroyed window, nothing may later reach freed memory.
  if (message.window != nullptr &&
      std::find(g_windows.begin(), g_windows.end(), message.window) == g_windows.end())
    return;
  g_queue.push_back(message);
}

void PostQuitMessage(int32_t exitCode) {
  Append({nullptr, wm::kQuit, static_cast<uint64_t>(static_cast<uint32_t>(exitCode)), 0});
}

void SetWindowTimer(NativeWindow* window, uint32_t id, uint32_t intervalMs) {
  const uint32_t interval = std::max(intervalMs, kMinimumTimerMs);
  const uint64_t due = NowMs() + interval;
  std::lock_guard<std::mutex> hold(g_lock);
  for (Timer& timer : g_timers) {
    if (timer.window == window && timer.id == id) {
      timer.intervalMs = interval;
      timer.dueMs = due;
      return;
    }
  }
  g_timers.push_back({window, id, interval, due, false});
}

void KillWindowTimer(NativeWindow* window, uint32_t id) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::erase_if(g_timers, [&](const Timer& t) { return t.window == window && t.id == id; });
  // As KillTimer does, a tick already waiting goes too.
  std::erase_if(g_queue, [&](const WindowMessage& m) {
    return m.window == window && m.message == wm::kTimer && m.wParam == id;
  });
}

// --- cursor, keys, capture ---

bool GetCursorClientPosition(NativeWindow* window, int32_t& x, int32_t& y) {
  if (window == nullptr) return false;
  if (window->sdl == nullptr) {
    int32_t cx = 0;
    int32_t cy = 0;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      cx = g_headlessCursorX;
      cy = g_headlessCursorY;
    }
    if (!ScreenToClient(window, cx, cy)) return false;
    x = cx;
    y = cy;
    return true;
  }
  int cx = 0;
  int cy = 0;
  if (SDL_GetMouseFocus() == window->sdl) {
    SDL_GetMouseState(&cx, &cy);
  } else {
    SDL_GetGlobalMouseState(&cx, &cy);
    int originX = 0;
    int originY = 0;
    SDL_GetWindowPosition(window->sdl, &originX, &originY);
    cx -= originX;
    cy -= originY;
  }
  x = cx;
  y = cy;
  return true;
}

bool SetCursorClientPosition(NativeWindow* window, int32_t x, int32_t y) {
  if (window == nullptr) return false;
  if (window->sdl == nullptr) {
    int32_t sx = x;
    int32_t sy = y;
    ClientToScreen(window, sx, sy);
    std::lock_guard<std::mutex> hold(g_lock);
    g_headlessCursorX = sx;
    g_headlessCursorY = sy;
    return true;
  }
  SDL_WarpMouseInWindow(window->sdl, x, y);
  return true;
}

bool IsScrollLockOn() {
  if (!IsHeadless()) return VideoReady() && (SDL_GetModState() & KMOD_SCROLL) != 0;
  std::lock_guard<std::mutex> hold(g_lock);
  return g_headlessScrollLock;
}

bool IsKeyDownNow(uint32_t virtualKey) {
  if (!IsHeadless()) return IsSdlKeyDown(virtualKey);
  if (virtualKey > 0xFF) return false;
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_headlessKeys[virtualKey]) return true;
  // The side-less modifier is down while either side is.
  for (const uint32_t sided :
       {vk::kLShift, vk::kRShift, vk::kLControl, vk::kRControl, vk::kLMenu, vk::kRMenu}) {
    if (GenericVirtualKey(sided) == virtualKey && g_headlessKeys[sided]) return true;
  }
  return false;
}

void CaptureMouse(NativeWindow* window, bool capture) {
  if (window == nullptr || window->sdl == nullptr) return;
  SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

// --- text input ---

void BeginTextInput(NativeWindow* window) {
  if (window == nullptr || window->sdl == nullptr) return;
  SDL_StartTextInput();
}

void EndTextInput(NativeWindow* window) {
  if (window == nullptr || window->sdl == nullptr) return;
  SDL_StopTextInput();
  if (g_composing) {
    g_composing = false;
    Append({window, wm::kImeEndComposition, 0, 0});
  }
}

void SetTextInputPosition(NativeWindow* window, int32_t x, int32_t y) {
  if (window == nullptr || window->sdl == nullptr) return;
  SDL_Rect rect{x, y, 1, 1};
  SDL_SetTextInputRect(&rect);
}

// --- headless scripting ---

void InjectWindowMessage(const WindowMessage& message) {
  if (!IsHeadless()) return;
  std::lock_guard<std::mutex> hold(g_lock);
  TrackInjectedInput(message);
  g_queue.push_back(message);
}

void SetHeadlessCursor(int32_t x, int32_t y) {
  if (!IsHeadless()) return;
  std::lock_guard<std::mutex> hold(g_lock);
  g_headlessCursorX = x;
  g_headlessCursorY = y;
}

void SetHeadlessFocus(NativeWindow* window) {
  if (!IsHeadless()) return;
  std::lock_guard<std::mutex> hold(g_lock);
  g_headlessFocus = window;
}

void ResetHeadlessWindows() {
  std::vector<NativeWindow*> records;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (NativeWindow* window : g_windows) {
      if (window->sdl == nullptr) records.push_back(window);
    }
    for (NativeWindow* window : records) DropWindowLocked(window);
    g_queue.clear();
    g_timers.clear();
    g_headlessKeys.fill(false);
    g_headlessScrollLock = false;
    g_headlessCursorX = 0;
    g_headlessCursorY = 0;
    g_headlessFocus = nullptr;
  }
  for (NativeWindow* window : records) delete window;
}

}  // namespace platform
