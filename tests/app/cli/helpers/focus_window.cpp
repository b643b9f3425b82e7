// A full-screen window of the platform layer on the display, for FullScreenDesktopTest:
// it writes every activation it reads ("activate ACTIVE LPARAM"), and shows the game's
// windows that no game script can ask for. SIGUSR1: a box asked for on a worker
// thread, which SDL draws ("answered ID" once closed). SIGUSR2: a window the process
// makes itself through Xlib, as an extension library would, naming its process as
// toolkits do ("window XID"). SIGTERM ends it. "ready" once its window has the focus.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_ui.h"
#include "platform/window/display_modes.h"
#include "platform/window/window.h"

namespace {

volatile std::sig_atomic_t g_boxAsked = 0;
volatile std::sig_atomic_t g_windowAsked = 0;

// One write a line: lines of both threads stay whole.
void Say(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(1, text.data(), text.size()) < 0) std::_Exit(2);
}

// Kept open: the window lives as long as its connection.
Display* g_ownDisplay = nullptr;

unsigned long OpenOwnWindow() {
  g_ownDisplay = XOpenDisplay(nullptr);
  if (g_ownDisplay == nullptr) return 0;
  Display* x = g_ownDisplay;
  const Window window =
      XCreateSimpleWindow(x, DefaultRootWindow(x), 60, 60, 200, 100, 0, 0, WhitePixel(x, 0));
  XStoreName(x, window, "Focus Helper Own Window");
  const long pid = ::getpid();
  XChangeProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  XTextProperty machine{};
  char* hostText = host;
  if (XStringListToTextProperty(&hostText, 1, &machine) != 0) {
    XSetWMClientMachine(x, window, &machine);
    XFree(machine.value);
  }
  XMapWindow(x, window);
  XSync(x, False);
  return window;
}

}  // namespace

int main() {
  std::signal(SIGUSR1, [](int) { g_boxAsked = 1; });
  std::signal(SIGUSR2, [](int) { g_windowAsked = 1; });
  platform::SelectHeadless(false);
  platform::StartModalUi();
  platform::WindowOptions options;
  options.title = "Focus Helper";
  options.clientWidth = 320;
  options.clientHeight = 240;
  platform::NativeWindow* window = platform::CreateNativeWindow(options);
  if (window == nullptr) return 1;
  platform::ShowNativeWindow(window, true);
  if (!platform::SetDesktopFullScreen(window, true)) return 1;

  std::atomic<bool> boxDone{false};
  std::thread worker;
  bool ready = false;
  // SDL turns SIGTERM into the end, which the queue hands out as kShutdown.
  for (bool ending = false; !ending;) {
    platform::WindowMessage message;
    while (platform::PeekWindowMessage(message)) {
      if (message.message == platform::wm::kShutdown) ending = true;
      // Black, so that a screenshot shows the window rather than what lay under it.
      if (message.message == platform::wm::kPaint) platform::BlitToWindow(window, nullptr, 0, 0, 0);
      if (message.message != platform::wm::kActivate) continue;
      Say("activate " + std::to_string(message.wParam & 0xFFFF) + " " +
          std::to_string(message.lParam));
    }
    if (!ready && platform::IsNativeWindowFocused(window)) {
      ready = true;
      Say("ready");
    }
    if (g_boxAsked != 0 && !worker.joinable()) {
      g_boxAsked = 0;
      worker = std::thread([&boxDone] {
        platform::MessageBoxRequest request;
        request.caption = "Focus Helper Box";
        request.text = "asked on a worker thread";
        request.buttons = {{1, "OK"}};
        request.defaultId = 1;
        request.escapeId = 1;
        const int answer = platform::ShowMessageBox(request);
        Say("answered " + std::to_string(answer));
        boxDone = true;
      });
    }
    if (boxDone.exchange(false)) worker.join();
    if (g_windowAsked != 0) {
      g_windowAsked = 0;
      Say("window " + std::to_string(OpenOwnWindow()));
    }
    platform::SleepMs(5);
  }
  if (worker.joinable()) worker.join();
  platform::DestroyNativeWindow(window);
  return 0;
}
