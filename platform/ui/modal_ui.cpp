#include "platform/ui/modal_ui.h"

#include <SDL.h>

#include <utility>

#include "platform/ui/box_backend.h"
#include "platform/window/window.h"

namespace platform {
namespace {

NativeWindow* g_owner = nullptr;
std::function<void(bool)> g_repaint;
int g_sessions = 0;
// Set by the event watch while SDL reads the window's events; read after the read.
bool g_exposed = false;
// A repaint that shows a box of its own: the repaints under that box are told so.
bool g_repainting = false;

bool VideoStarted() {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

uint32_t OwnerSdlId() {
  if (g_owner == nullptr) return 0;
  auto* sdl = static_cast<SDL_Window*>(NativeWindowSdlHandle(g_owner));
  return sdl != nullptr ? SDL_GetWindowID(sdl) : 0;
}

// The events stay queued for the game's own loop (its paint is idempotent); this
// only notes that the window must be painted now.
bool Exposes(const SDL_Event& event) {
  if (event.type != SDL_WINDOWEVENT || event.window.windowID != OwnerSdlId()) return false;
  switch (event.window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
      return true;
    default:
      return false;
  }
}

int WatchExposure(void*, SDL_Event* event) {
  if (Exposes(*event)) g_exposed = true;
  return 0;
}

// An exposure read before the UI opened waits for the game's loop, which does not
// run until the UI closes.
bool ExposureQueued() {
  constexpr int kBatch = 64;
  SDL_Event events[kBatch];
  const int count = SDL_PeepEvents(events, kBatch, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < count; ++i) {
    if (Exposes(events[i])) return true;
  }
  return false;
}

}  // namespace

void StartModalUi() {
  Boxes();
}

void SetModalOwner(NativeWindow* window, std::function<void(bool)> repaint) {
  // Without StartModalUi, at least on the window's thread, the one its UI runs on.
  if (window != nullptr) Boxes();
  g_owner = window;
  g_repaint = std::move(repaint);
}

NativeWindow* ModalOwner() {
  return g_owner;
}

ModalSession::ModalSession() {
  if (g_sessions++ == 0 && VideoStarted()) {
    g_exposed = ExposureQueued();
    SDL_AddEventWatch(WatchExposure, nullptr);
  }
}

ModalSession::~ModalSession() {
  Tick();
  if (--g_sessions == 0 && VideoStarted()) SDL_DelEventWatch(WatchExposure, nullptr);
}

// The UI is modal to the game: presses reach the game neither now nor later;
// releases stay queued so no key or button is left held.
bool ModalSession::Tick() {
  if (VideoStarted()) {
    PumpDisplayEvents();
    SDL_FlushEvent(SDL_KEYDOWN);
    SDL_FlushEvent(SDL_TEXTEDITING);
    SDL_FlushEvent(SDL_TEXTINPUT);
    SDL_FlushEvent(SDL_MOUSEBUTTONDOWN);
    SDL_FlushEvent(SDL_MOUSEWHEEL);
  }
  if (g_exposed && g_repaint) {
    g_exposed = false;
    const bool nested = g_repainting;
    g_repainting = true;
    g_repaint(nested);
    g_repainting = nested;
  }
  return ModalUiEnds();
}

bool ModalUiEnds() {
  return EndRequested();
}

}  // namespace platform
