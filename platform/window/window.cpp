// Windows and the message queue. One queue holds the backend's translated device
// events, posted messages and due timers in arrival order. The backend (SDL or
// headless, window_sdl.cpp and window_headless.cpp) is chosen at start; each window
// keeps the one that made it.
#include "platform/window/window.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/end_deadline.h"
#include "platform/end_signal.h"
#include "platform/window/window_backend.h"

// A sanitizer build's leak check runs from the normal exit, once the threads' own
// data is gone; such a build keeps that exit.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ZORNA_NORMAL_EXIT 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define ZORNA_NORMAL_EXIT 1
#endif

namespace platform {

namespace endsignal {
std::atomic<bool> g_ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
}  // namespace endsignal

namespace {

constexpr uint32_t kMinimumTimerMs = 10;  // USER_TIMER_MINIMUM

struct Timer {
  NativeWindow* window;
  uint32_t id;
  uint32_t intervalMs;
  uint64_t dueMs;
  bool pending;  // its kTimer waits in the queue
};

std::mutex g_window_lock;
std::deque<WindowMessage> g_queue;
std::vector<Timer> g_timers;
std::vector<NativeWindow*> g_windows;  // creation order: the first is the main window

// The backend of the start's choice (--headless); windows keep their own.
IWindowBackend& Chosen() {
  return IsHeadless() ? HeadlessWindowBackend() : SdlWindowBackend();
}

NativeWindow* MainWindowLocked() {
  return g_windows.empty() ? nullptr : g_windows.front();
}

bool IsLiveLocked(NativeWindow* window) {
  return std::find(g_windows.begin(), g_windows.end(), window) != g_windows.end();
}

// Set by a signal handler (or the session ending), read by the queue.
std::atomic<bool> g_endRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnEndSignal(int) {
  const int saved = errno;
  NoteEndRequest();
  g_endRequested.store(true);
  endsignal::g_ending.store(true);
  errno = saved;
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

void DropWindowLocked(NativeWindow* window) {
  std::erase_if(g_queue, [window](const WindowMessage& m) { return m.window == window; });
  std::erase_if(g_timers, [window](const Timer& t) { return t.window == window; });
  std::erase(g_windows, window);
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

}  // namespace

namespace windowqueue {

void Append(const WindowMessage& message) {
  std::lock_guard<std::mutex> hold(g_window_lock);
  g_queue.push_back(message);
}

void AppendPaint(NativeWindow* window) {
  std::lock_guard<std::mutex> hold(g_window_lock);
  const bool waiting = std::any_of(g_queue.begin(), g_queue.end(), [window](const auto& m) {
    return m.window == window && m.message == wm::kPaint;
  });
  if (!waiting) g_queue.push_back({window, wm::kPaint, 0, 0});
}

NativeWindow* MainWindow() {
  std::lock_guard<std::mutex> hold(g_window_lock);
  return MainWindowLocked();
}

NativeWindow* Find(const std::function<bool(NativeWindow*)>& match) {
  std::lock_guard<std::mutex> hold(g_window_lock);
  for (NativeWindow* window : g_windows) {
    if (match(window)) return window;
  }
  return nullptr;
}

void RequestEnd() {
  NoteEndRequest();
  g_endRequested.store(true);
  endsignal::g_ending.store(true);
}

}  // namespace windowqueue

namespace {
std::atomic<int> g_ownWindowsShown{0};
}  // namespace

OwnWindowShown::OwnWindowShown() {
  g_ownWindowsShown.fetch_add(1);
}

OwnWindowShown::~OwnWindowShown() {
  g_ownWindowsShown.fetch_sub(1);
}

bool OwnWindowsShown() {
  return g_ownWindowsShown.load() > 0;
}

bool WindowsAreSeen() {
  return Chosen().Seen();
}

// --- windows ---

NativeWindow* CreateNativeWindow(const WindowOptions& options) {
  NativeWindow* window = Chosen().Create(options);
  if (window == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(g_window_lock);
  g_windows.push_back(window);
  return window;
}

void DestroyNativeWindow(NativeWindow* window) {
  if (window == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(g_window_lock);
    if (!IsLiveLocked(window)) return;
    DropWindowLocked(window);
  }
  window->backend.Destroy(window);
}

void* NativeWindowSdlHandle(NativeWindow* window) {
  return window != nullptr ? window->backend.SdlHandle(window) : nullptr;
}

void SetNativeWindowTitle(NativeWindow* window, std::string_view title) {
  if (window != nullptr) window->backend.SetTitle(window, title);
}

void ShowNativeWindow(NativeWindow* window, bool show) {
  if (window != nullptr) window->backend.Show(window, show);
}

void MinimizeNativeWindow(NativeWindow* window) {
  if (window != nullptr) window->backend.Minimize(window);
}

bool RestoreNativeWindow(NativeWindow* window) {
  if (window == nullptr) return false;
  window->backend.Restore(window);
  return true;
}

bool IsNativeWindowMinimized(NativeWindow* window) {
  return window != nullptr && window->backend.IsMinimized(window);
}

bool IsNativeWindowFocused(NativeWindow* window) {
  return window != nullptr && window->backend.IsFocused(window);
}

bool GetClientSize(NativeWindow* window, int32_t& width, int32_t& height) {
  if (window == nullptr) return false;
  window->backend.ClientSize(window, width, height);
  return true;
}

bool GetWindowPosition(NativeWindow* window, int32_t& x, int32_t& y) {
  if (window == nullptr) return false;
  window->backend.Position(window, x, y);
  return true;
}

void KeepOnDisplays(int32_t& x, int32_t& y, int32_t width, int32_t height, int32_t titleHeight,
                    const std::vector<DisplayBounds>& displays, bool wholly) {
  if (displays.empty()) return;
  width = std::max(width, 1);
  height = std::max(height, 1);
  titleHeight = std::clamp(titleHeight, 1, height);
  const int64_t grip = std::min(width, kMinTitleBarOnDisplay);
  for (const DisplayBounds& d : displays) {
    const bool titleRows = y >= d.y && int64_t{y} + titleHeight <= int64_t{d.y} + d.height;
    if (!wholly && titleRows && Overlap(x, width, d.x, d.width) >= grip) return;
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
  return window != nullptr && window->backend.SetPlacement(window, x, y, clientWidth, clientHeight);
}

void SetMinimumClientSize(NativeWindow* window, int32_t width, int32_t height) {
  if (window == nullptr) return;
  window->minClientWidth = std::max(width, 0);
  window->minClientHeight = std::max(height, 0);
  window->backend.ApplyMinimumSize(window);
}

void AwaitWindowDecorations(NativeWindow* window) {
  if (window != nullptr) window->backend.AwaitDecorations(window);
}

bool KeepClientAspect(NativeWindow* window, int32_t width, int32_t height) {
  return window != nullptr && window->backend.KeepAspect(window, width, height);
}

bool ClientToScreen(NativeWindow* window, int32_t& x, int32_t& y) {
  if (window == nullptr) return false;
  int32_t originX = 0;
  int32_t originY = 0;
  window->backend.ClientOrigin(window, originX, originY);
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

bool BlitToWindow(NativeWindow* window, const uint8_t* bgra, int32_t width, int32_t height,
                  int32_t pitch, const ClientRect& to) {
  return window != nullptr && window->backend.Blit(window, bgra, width, height, pitch, to);
}

bool BlitToWindow(NativeWindow* window, const uint8_t* bgra, int32_t width, int32_t height,
                  int32_t pitch) {
  return BlitToWindow(window, bgra, width, height, pitch, {0, 0, width, height});
}

ScreenMetrics GetScreenMetrics() {
  return Chosen().Metrics();
}

// --- the queue ---

bool PeekWindowMessage(WindowMessage& message) {
  Chosen().Pump();
  const uint64_t now = NowMs();
  std::lock_guard<std::mutex> hold(g_window_lock);
  ProduceTimersLocked(now);
  ProduceEndLocked();
  if (g_queue.empty()) return false;
  RemoveFrontLocked(message);
  return true;
}

void CatchEndSignals() {
  // SDL would turn them into SDL_QUIT itself; ours reach the queue the same way
  // with or without a display.
  KeepSdlOffSignals();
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

void ExitProcess(int code) {
#if defined(ZORNA_NORMAL_EXIT)
  std::exit(code);
#else
  std::fflush(nullptr);
  std::_Exit(code);
#endif
}

void PostWindowMessage(const WindowMessage& message) {
  std::lock_guard<std::mutex> hold(g_window_lock);
  // As PostMessage fails on a destroyed window, nothing may later reach freed memory.
  if (message.window != nullptr && !IsLiveLocked(message.window)) return;
  g_queue.push_back(message);
}

void PostQuitMessage(int32_t exitCode) {
  windowqueue::Append(
      {nullptr, wm::kQuit, static_cast<uint64_t>(static_cast<uint32_t>(exitCode)), 0});
}

void SetWindowTimer(NativeWindow* window, uint32_t id, uint32_t intervalMs) {
  const uint32_t interval = std::max(intervalMs, kMinimumTimerMs);
  const uint64_t due = NowMs() + interval;
  std::lock_guard<std::mutex> hold(g_window_lock);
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
  std::lock_guard<std::mutex> hold(g_window_lock);
  std::erase_if(g_timers, [&](const Timer& t) { return t.window == window && t.id == id; });
  // As KillTimer does, a tick already waiting goes too.
  std::erase_if(g_queue, [&](const WindowMessage& m) {
    return m.window == window && m.message == wm::kTimer && m.wParam == id;
  });
}

// --- cursor, keys, capture ---

bool GetCursorClientPosition(NativeWindow* window, int32_t& x, int32_t& y) {
  return window != nullptr && window->backend.CursorClientPosition(window, x, y);
}

bool SetCursorClientPosition(NativeWindow* window, int32_t x, int32_t y) {
  return window != nullptr && window->backend.SetCursorClientPosition(window, x, y);
}

bool IsScrollLockOn() {
  return Chosen().IsScrollLockOn();
}

bool IsKeyDownNow(uint32_t virtualKey) {
  return Chosen().IsKeyDown(virtualKey);
}

void CaptureMouse(NativeWindow* window, bool capture) {
  if (window != nullptr) window->backend.CaptureMouse(window, capture);
}

// --- text input ---

void BeginTextInput(NativeWindow* window) {
  if (window != nullptr) window->backend.BeginTextInput(window);
}

void EndTextInput(NativeWindow* window) {
  if (window != nullptr) window->backend.EndTextInput(window);
}

void SetTextInputPosition(NativeWindow* window, int32_t x, int32_t y) {
  if (window != nullptr) window->backend.SetTextInputPosition(window, x, y);
}

// --- headless scripting ---

void InjectWindowMessage(const WindowMessage& message) {
  Chosen().Inject(message);
}

void SetHeadlessCursor(int32_t x, int32_t y) {
  Chosen().SetCursor(x, y);
}

void SetHeadlessFocus(NativeWindow* window) {
  Chosen().SetFocus(window);
}

void ResetHeadlessWindows() {
  IWindowBackend& headless = HeadlessWindowBackend();
  std::vector<NativeWindow*> records;
  {
    std::lock_guard<std::mutex> hold(g_window_lock);
    for (NativeWindow* window : g_windows) {
      if (&window->backend == &headless) records.push_back(window);
    }
    for (NativeWindow* window : records) DropWindowLocked(window);
    g_queue.clear();
    g_timers.clear();
  }
  for (NativeWindow* window : records) headless.Destroy(window);
  headless.ResetInput();
}

}  // namespace platform
