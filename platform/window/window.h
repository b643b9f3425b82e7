// The game's top-level windows and the thread's message queue, shaped like the
// Windows messages the shell's window code is written against. The real backend
// drives SDL2; the headless one is a scripted queue on the process clock (tests
// inject messages and move the virtual clock).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {

// Message numbers and parameter values the shell handles.
namespace wm {
inline constexpr uint32_t kCreate = 0x0001;
inline constexpr uint32_t kDestroy = 0x0002;
inline constexpr uint32_t kMove = 0x0003;
inline constexpr uint32_t kSize = 0x0005;      // lParam: width | height << 16
inline constexpr uint32_t kActivate = 0x0006;  // wParam: kInactive/kActive | minimized << 16
inline constexpr uint32_t kPaint = 0x000F;
inline constexpr uint32_t kClose = 0x0010;
inline constexpr uint32_t kQuit = 0x0012;     // wParam: the exit code
inline constexpr uint32_t kKeyDown = 0x0100;  // wParam: virtual-key code
inline constexpr uint32_t kKeyUp = 0x0101;
inline constexpr uint32_t kChar = 0x0102;  // wParam: one Shift-JIS byte
inline constexpr uint32_t kSysKeyDown = 0x0104;
inline constexpr uint32_t kSysKeyUp = 0x0105;
inline constexpr uint32_t kImeStartComposition = 0x010D;
inline constexpr uint32_t kImeEndComposition = 0x010E;
inline constexpr uint32_t kCommand = 0x0111;  // wParam: command number
inline constexpr uint32_t kSysCommand = 0x0112;
inline constexpr uint32_t kTimer = 0x0113;  // wParam: timer id
inline constexpr uint32_t kMenuSelect = 0x011F;
inline constexpr uint32_t kMouseMove = 0x0200;  // lParam: x | y << 16 (client, signed 16-bit)
inline constexpr uint32_t kLButtonDown = 0x0201;
inline constexpr uint32_t kLButtonUp = 0x0202;
inline constexpr uint32_t kLButtonDoubleClick = 0x0203;
inline constexpr uint32_t kRButtonDown = 0x0204;
inline constexpr uint32_t kRButtonUp = 0x0205;
inline constexpr uint32_t kMButtonDown = 0x0207;
inline constexpr uint32_t kMButtonUp = 0x0208;
inline constexpr uint32_t kMouseWheel = 0x020A;  // wParam: signed delta << 16 (120 a notch)
inline constexpr uint32_t kShutdown = 0x7FFF;    // the shell's private exit message

inline constexpr uint32_t kInactive = 0;
inline constexpr uint32_t kActive = 1;
// kActivate's lParam when a window loses the focus to another window of this
// process (a box, the popup menu, a file chooser); 0 when the focus goes to another
// program's window, or to none.
inline constexpr int64_t kActivatedOwnWindow = 1;

// kSysCommand wParam values (compare wParam & 0xFFF0).
inline constexpr uint32_t kScMinimize = 0xF020;
inline constexpr uint32_t kScMaximize = 0xF030;
inline constexpr uint32_t kScClose = 0xF060;
inline constexpr uint32_t kScRestore = 0xF120;
inline constexpr uint32_t kScScreensave = 0xF140;
inline constexpr uint32_t kScMonitorPower = 0xF170;
}  // namespace wm

// Held while this process shows a window of its own beside the game's (a box, the
// popup menu, a file chooser), on any thread: the focus a game window loses
// meanwhile goes to that window. Nests.
class OwnWindowShown {
 public:
  OwnWindowShown();
  ~OwnWindowShown();
  OwnWindowShown(const OwnWindowShown&) = delete;
  OwnWindowShown& operator=(const OwnWindowShown&) = delete;
};

// The windows are on a display a person sees (false for the headless backend):
// only then may the shell wait for a person to close one or to read its box.
bool WindowsAreSeen();

// Opaque; the shell's common::WindowHandle points at one.
struct NativeWindow;

struct WindowMessage {
  NativeWindow* window = nullptr;  // null for thread messages (kQuit)
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

struct WindowOptions {
  std::string title;  // Shift-JIS
  int32_t clientWidth = 0;
  int32_t clientHeight = 0;
  // The smallest client size a drag may reach (0: no limit).
  int32_t minClientWidth = 0;
  int32_t minClientHeight = 0;
  bool resizable = true;
  bool openGL = false;  // the graphics device draws into it
};

// Null when no window can be made (the reason goes to the debug output). The
// window starts hidden, as without WS_VISIBLE: ShowNativeWindow shows it.
NativeWindow* CreateNativeWindow(const WindowOptions& options);
void DestroyNativeWindow(NativeWindow* window);
// The SDL_Window behind a real window, null for a headless record (platform/gpu's
// window context; typed void* to keep SDL out of this header).
void* NativeWindowSdlHandle(NativeWindow* window);
void SetNativeWindowTitle(NativeWindow* window, std::string_view title);
void ShowNativeWindow(NativeWindow* window, bool show);
void MinimizeNativeWindow(NativeWindow* window);
// OpenIcon: brings a minimized window back; false when it cannot.
bool RestoreNativeWindow(NativeWindow* window);
bool IsNativeWindowMinimized(NativeWindow* window);
// The window has the keyboard focus (the foreground window).
bool IsNativeWindowFocused(NativeWindow* window);
bool GetClientSize(NativeWindow* window, int32_t& width, int32_t& height);
bool GetWindowPosition(NativeWindow* window, int32_t& x, int32_t& y);
// Moves the window and sizes its client area; the place is kept on a display
// (KeepOnDisplays), so a saved position from another screen layout stays reachable.
// As Windows keeps a window within its largest track size, the client area is cut
// to all displays together (a saved size from a larger screen); a window so cut goes
// wholly onto a display, its close box with it. The caller reads the size it got.
bool SetWindowPlacement(NativeWindow* window, int32_t x, int32_t y, int32_t clientWidth,
                        int32_t clientHeight);
// The smallest client size a drag (and SetWindowPlacement) may reach from now on.
void SetMinimumClientSize(NativeWindow* window, int32_t width, int32_t height);
// A window back from full screen gets its decorations from the window manager a
// moment later: waits for them (briefly), as a window being shown does, so that a
// placement made next counts them.
void AwaitWindowDecorations(NativeWindow* window);

struct DisplayBounds {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};
// How much of a title bar must be on a display for the window to be dragged back.
inline constexpr int32_t kMinTitleBarOnDisplay = 64;
// The window's outer rectangle at (x, y) stays where it is when its title bar (the
// top `titleHeight` rows) lies within one display's height with kMinTitleBarOnDisplay
// of its width on that display (all of it when narrower). Otherwise it moves wholly
// onto the display it overlaps most (else the nearest one; the top-left corner
// wins when the window is larger). `wholly` moves it so even when its title bar
// would do. No displays: it stays.
void KeepOnDisplays(int32_t& x, int32_t& y, int32_t width, int32_t height, int32_t titleHeight,
                    const std::vector<DisplayBounds>& displays, bool wholly = false);
// Has the window manager keep the client area at width:height while a person drags
// the frame, for every edge and corner (0 x 0 lifts it). True when the system keeps
// it; false where the caller must correct the size itself (headless, no X).
bool KeepClientAspect(NativeWindow* window, int32_t width, int32_t height);
// Client coordinates <-> screen coordinates; false without a window.
bool ClientToScreen(NativeWindow* window, int32_t& x, int32_t& y);
bool ScreenToClient(NativeWindow* window, int32_t& x, int32_t& y);
// A rectangle of the client area.
struct ClientRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};
// Shows 32-bit rows (blue first, `pitch` bytes apart) in `to`, scaled to its size
// (linearly; the caller keeps the aspect), and paints the rest of the client black;
// null rows paint it all black. For a window no graphics device draws into.
// Headless: nothing to show.
bool BlitToWindow(NativeWindow* window, const uint8_t* bgra, int32_t width, int32_t height,
                  int32_t pitch, const ClientRect& to);
// One to one at the client area's top-left.
bool BlitToWindow(NativeWindow* window, const uint8_t* bgra, int32_t width, int32_t height,
                  int32_t pitch);

// The metrics the sizing rules use, in pixels.
struct ScreenMetrics {
  int32_t screenWidth = 0;  // primary display
  int32_t screenHeight = 0;
  int32_t virtualLeft = 0;  // top-left of all displays together
  int32_t virtualTop = 0;
  int32_t frameWidth = 0;  // decorations around the client area
  int32_t frameHeight = 0;
  int32_t captionHeight = 0;
  int32_t menuHeight = 0;
  int32_t maxTrackWidth = 0;  // the largest window size
  int32_t maxTrackHeight = 0;
  // The part of the main window's display that windows may take (without the
  // desktop's panels); the whole window, decorations included, belongs inside it.
  int32_t workLeft = 0;
  int32_t workTop = 0;
  int32_t workWidth = 0;
  int32_t workHeight = 0;
};
ScreenMetrics GetScreenMetrics();

// The thread's queue: translated device events, posted messages and due timers,
// oldest first. Removes one message; false when none waits.
bool PeekWindowMessage(WindowMessage& message);
void PostWindowMessage(const WindowMessage& message);
// SIGTERM, SIGINT and SIGHUP (and, with a display, the session ending) become one
// kShutdown to the main window at the front of the queue: the clean exit, without
// the question a close request asks. The handler only sets a flag; the queue reads
// it. SIGPIPE is ignored, so a lost peer is a failed write. Called once by zornarun's
// main (test programs keep the default handlers).
void CatchEndSignals();
// An end (one of those signals, or the window lost) is waiting for the queue to
// produce it; reading does not take it.
bool EndRequested();
// zornarun's own, with CatchEndSignals: the last window's going leaves SDL's video,
// and the graphics driver under it, to ExitProcess. Closing the display joins the
// driver's threads and drains its shader cache to disk: under load that took
// seconds after the game had saved and closed.
void KeepVideoUntilExit();

// A call into the display's libraries (SDL's video, Xlib, the toolkit, the graphics
// driver) that the X server's going may break: false when it went in it (the
// connection broken, or the driver crashed on the replies it no longer gets, the server
// gone), the call left part-way. The display is then lost for the rest of the run, no
// window is made on it again, and once the game window is there the game ends as for
// a window lost. Main thread; without X it only calls.
bool CallAcrossDisplayLoss(void (*call)(void*), void* data);
template <typename Call>
bool CallAcrossDisplayLoss(const Call& call) {
  static_assert(std::is_trivially_destructible_v<Call>, "left by a jump");
  void (*const trampoline)(void*) = [](void* data) { (*static_cast<const Call*>(data))(); };
  return CallAcrossDisplayLoss(trampoline, const_cast<Call*>(&call));
}
// SDL_PumpEvents for a read of the display's events outside the window's pump: left
// at once when it finds the connection lost, whose answers Xlib and SDL would go on
// to use unchecked. False then, and once the display is lost. Main thread.
bool PumpDisplayEvents();
// The display's connection was lost.
bool DisplayLost();
// An X server has hung up one of the process's connections to it.
bool DisplayConnectionBroken();

// A window was made for OpenGL: making it mapped the graphics driver into the process
// (SDL's X11 and EGL windows make a context of their own as they are made), and the
// driver stays mapped after the window.
bool OpenGLWindowWasMade();
// zornarun's end, once the game has ended cleanly (its files written, its window
// gone): the process ends with `code` at once, the standard streams flushed,
// without the libraries' exit handlers, which wait for their threads in the same
// way. A sanitizer build keeps the normal exit, where its leak check runs.
[[noreturn]] void ExitProcess(int code);
void PostQuitMessage(int32_t exitCode);
// A kTimer message for the window every interval (process clock), produced when
// the queue is read; setting an id again restarts it.
void SetWindowTimer(NativeWindow* window, uint32_t id, uint32_t intervalMs);
void KillWindowTimer(NativeWindow* window, uint32_t id);

// The cursor in client coordinates of the window (may lie outside it).
bool GetCursorClientPosition(NativeWindow* window, int32_t& x, int32_t& y);
bool SetCursorClientPosition(NativeWindow* window, int32_t x, int32_t y);
// The keyboard and buttons as they are now, by virtual-key code.
bool IsKeyDownNow(uint32_t virtualKey);
void CaptureMouse(NativeWindow* window, bool capture);

// IME text input: characters arrive as kChar bytes, compositions as
// kImeStartComposition / kImeEndComposition.
void BeginTextInput(NativeWindow* window);
void EndTextInput(NativeWindow* window);
void SetTextInputPosition(NativeWindow* window, int32_t x, int32_t y);

// The virtual-key code of an SDL scancode (0 when none); the table covers the
// Japanese-keyboard keys.
uint32_t VirtualKeyFromScancode(int32_t scancode);

// The toggle state of Scroll Lock (the profiler's switch in debug mode). Headless,
// each injected key-down of Scroll Lock toggles it.
bool IsScrollLockOn();

// Headless scripting (no effect with a real display). Injected input messages
// also update what IsKeyDownNow and GetCursorClientPosition answer.
void InjectWindowMessage(const WindowMessage& message);
void SetHeadlessCursor(int32_t x, int32_t y);  // screen coordinates
void SetHeadlessFocus(NativeWindow* window);   // null: another program is active
// Drops every queued message, timer and window record (between tests).
void ResetHeadlessWindows();

}  // namespace platform
