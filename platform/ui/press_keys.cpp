#include "platform/ui/press_keys.h"

#include "platform/process/lazy_library.h"

// Last: Xlib's macros (None, Bool) would rename names in the headers above.
#include <X11/Xlib.h>

namespace platform {
namespace {

// What Xlib answers about the keyboard; Xlib is the toolkit's, reached through its
// loaded copy.
#define ZORNA_XLIB_KEYMAP_FUNCTIONS(X)                               \
  X(XQueryExtension, int, (Display*, const char*, int*, int*, int*)) \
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

BoxKey BoxKeys::KeyDown(size_t code, bool toBox, KeyRepeat repeat) {
  if (code >= kKeyCodes) return BoxKey::kIgnored;
  if (!toBox) {
    held_[code] = true;
    downHere_[code] = false;
    return BoxKey::kIgnored;
  }
  // A key that went down is the player's, whatever was thought of it: it was let go
  // unseen.
  if (repeat == KeyRepeat::kNo) {
    held_[code] = false;
    downHere_[code] = true;
    return BoxKey::kPressed;
  }
  if (downHere_[code]) return BoxKey::kRepeated;
  // A repeat of a key whose going down the box did not see went down elsewhere.
  if (held_[code] || repeat == KeyRepeat::kYes) {
    held_[code] = true;
    return BoxKey::kIgnored;
  }
  downHere_[code] = true;
  return BoxKey::kPressed;
}

void BoxKeys::SeenUp(size_t code) {
  if (code >= kKeyCodes) return;
  held_[code] = false;
  downHere_[code] = false;
}

void BoxKeys::SeenUp(const KeysDown& down) {
  held_ &= down;
  downHere_ &= down;
}

void BoxKeys::KeyboardTaken(const KeysDown& down) {
  held_ = down;
  downHere_.reset();
}

void BoxKeys::KeyboardLeft() {
  held_ |= downHere_;
  downHere_.reset();
}

KeysDown KeysOfVector(const char (&vector)[32]) {
  KeysDown down;
  for (size_t code = 0; code < kKeyCodes; ++code)
    down[code] = ((static_cast<unsigned char>(vector[code / 8]) >> (code % 8)) & 1) != 0;
  return down;
}

XKeyboard::XKeyboard(void* xDisplay) {
  const XlibKeymapApi* x = xDisplay != nullptr ? LoadXlibKeymapApi() : nullptr;
  if (x == nullptr) return;
  int opcode = 0, event = 0, error = 0;
  if (x->XQueryExtension(static_cast<Display*>(xDisplay), "XInputExtension", &opcode, &event,
                         &error) != 0)
    inputExtension_ = opcode;
  display_ = xDisplay;
}

KeysDown XKeyboard::Down() const {
  if (display_ == nullptr) return {};
  char keys[32] = {};
  LoadXlibKeymapApi()->XQueryKeymap(static_cast<Display*>(display_), keys);
  return KeysOfVector(keys);
}

}  // namespace platform
