#include "platform/ui/press_keys.h"

#include "platform/process/lazy_library.h"

// Last: Xlib's macros (None, Bool) would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace platform {
namespace {

// What Xlib answers about the keyboard; Xlib is the toolkit's, reached through its
// loaded copy.
#define ZORNA_XLIB_KEYMAP_FUNCTIONS(X)             \
  X(XKeysymToKeycode, KeyCode, (Display*, KeySym)) \
  X(XQueryKeymap, int, (Display*, char*))

struct XlibKeymapApi {
  ZORNA_XLIB_KEYMAP_FUNCTIONS(ZORNA_OPTIONAL_SLOT)
};

const XlibKeymapApi* LoadXlibKeymapApi() {
  static const XlibKeymapApi* const loaded = LoadOptionalApi<XlibKeymapApi>(
      "libX11.so.6", ZORNA_OPTIONAL_BINDER(ZORNA_XLIB_KEYMAP_FUNCTIONS));
  return loaded;
}

}  // namespace

KeyboardPressKeys::KeyboardPressKeys(void* xDisplay) {
  const XlibKeymapApi* x = xDisplay != nullptr ? LoadXlibKeymapApi() : nullptr;
  if (x == nullptr) return;
  auto* display = static_cast<Display*>(xDisplay);
  const KeySym syms[kPressKeyCount] = {XK_Return, XK_KP_Enter, XK_space};
  for (size_t i = 0; i < kPressKeyCount; ++i) codes_[i] = x->XKeysymToKeycode(display, syms[i]);
  display_ = xDisplay;
}

PressKeysDown KeyboardPressKeys::Down() const {
  PressKeysDown down{};
  if (display_ == nullptr) return down;
  char keys[32] = {};
  LoadXlibKeymapApi()->XQueryKeymap(static_cast<Display*>(display_), keys);
  for (size_t i = 0; i < kPressKeyCount; ++i) {
    const unsigned code = codes_[i];
    down[i] = code != 0 && code < 256 &&
              ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1) != 0;
  }
  return down;
}

bool KeyboardPressKeys::KeyOfCode(unsigned keycode, PressKey& key) const {
  for (size_t i = 0; i < kPressKeyCount; ++i) {
    if (display_ != nullptr && codes_[i] != 0 && codes_[i] == keycode) {
      key = static_cast<PressKey>(i);
      return true;
    }
  }
  return false;
}

}  // namespace platform
