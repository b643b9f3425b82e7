#include "platform/window/window_events.h"

#include <SDL.h>

#include <array>
#include <string>

#include "platform/text.h"

namespace platform {
namespace {

struct KeyPair {
  SDL_Scancode scancode;
  uint8_t virtualKey;
};

// Punctuation follows the Japanese 106/109 layout, by physical position. The
// Japanese keys carry the codes Windows' 106/109 layout gives without an IME
// turning them into VK_PROCESSKEY: zenkaku/hankaku (which Linux reports at the
// grave position, or as LANG5) VK_OEM_AUTO, alternated with VK_OEM_ENLW by the
// pump; katakana/hiragana VK_DBE_HIRAGANA 0xF2 (the value of VK_OEM_COPY), with
// separate katakana and hiragana keys 0xF1 and 0xF2; henkan VK_CONVERT;
// muhenkan VK_NONCONVERT; yen VK_OEM_5; ro VK_OEM_102. Caps lock stays
// VK_CAPITAL: the eisu meaning (0xF0) depends on Shift, which a scancode lacks.
constexpr KeyPair kKeys[] = {
    {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_KP_BACKSPACE, 0x08},
    {SDL_SCANCODE_TAB, 0x09},
    {SDL_SCANCODE_KP_TAB, 0x09},
    {SDL_SCANCODE_CLEAR, 0x0C},
    {SDL_SCANCODE_KP_CLEAR, 0x0C},
    {SDL_SCANCODE_RETURN, 0x0D},
    {SDL_SCANCODE_RETURN2, 0x0D},
    {SDL_SCANCODE_KP_ENTER, 0x0D},
    {SDL_SCANCODE_CANCEL, 0x03},
    {SDL_SCANCODE_PAUSE, 0x13},
    {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_LANG1, 0x15},           // kana / hangul
    {SDL_SCANCODE_LANG2, 0x19},           // hanja / kanji
    {SDL_SCANCODE_INTERNATIONAL4, 0x1C},  // henkan
    {SDL_SCANCODE_INTERNATIONAL5, 0x1D},  // muhenkan
    {SDL_SCANCODE_MODE, 0x1F},
    {SDL_SCANCODE_ESCAPE, 0x1B},
    {SDL_SCANCODE_SPACE, 0x20},
    {SDL_SCANCODE_KP_SPACE, 0x20},
    {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_PRIOR, 0x21},
    {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_END, 0x23},
    {SDL_SCANCODE_HOME, 0x24},
    {SDL_SCANCODE_LEFT, 0x25},
    {SDL_SCANCODE_UP, 0x26},
    {SDL_SCANCODE_RIGHT, 0x27},
    {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_SELECT, 0x29},
    {SDL_SCANCODE_EXECUTE, 0x2B},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C},
    {SDL_SCANCODE_SYSREQ, 0x2C},
    {SDL_SCANCODE_INSERT, 0x2D},
    {SDL_SCANCODE_DELETE, 0x2E},
    {SDL_SCANCODE_HELP, 0x2F},
    {SDL_SCANCODE_LGUI, 0x5B},
    {SDL_SCANCODE_RGUI, 0x5C},
    {SDL_SCANCODE_APPLICATION, 0x5D},
    {SDL_SCANCODE_MENU, 0x5D},
    {SDL_SCANCODE_SLEEP, 0x5F},
    {SDL_SCANCODE_KP_0, 0x60},
    {SDL_SCANCODE_KP_1, 0x61},
    {SDL_SCANCODE_KP_2, 0x62},
    {SDL_SCANCODE_KP_3, 0x63},
    {SDL_SCANCODE_KP_4, 0x64},
    {SDL_SCANCODE_KP_5, 0x65},
    {SDL_SCANCODE_KP_6, 0x66},
    {SDL_SCANCODE_KP_7, 0x67},
    {SDL_SCANCODE_KP_8, 0x68},
    {SDL_SCANCODE_KP_9, 0x69},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
    {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_COMMA, 0x6C},
    {SDL_SCANCODE_SEPARATOR, 0x6C},
    {SDL_SCANCODE_KP_MINUS, 0x6D},
    {SDL_SCANCODE_KP_PERIOD, 0x6E},
    {SDL_SCANCODE_KP_DECIMAL, 0x6E},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
    {SDL_SCANCODE_KP_EQUALS, 0x92},
    {SDL_SCANCODE_SCROLLLOCK, 0x91},
    {SDL_SCANCODE_LSHIFT, 0xA0},
    {SDL_SCANCODE_RSHIFT, 0xA1},
    {SDL_SCANCODE_LCTRL, 0xA2},
    {SDL_SCANCODE_RCTRL, 0xA3},
    {SDL_SCANCODE_LALT, 0xA4},
    {SDL_SCANCODE_RALT, 0xA5},
    {SDL_SCANCODE_AC_BACK, 0xA6},
    {SDL_SCANCODE_AC_FORWARD, 0xA7},
    {SDL_SCANCODE_AC_REFRESH, 0xA8},
    {SDL_SCANCODE_AC_STOP, 0xA9},
    {SDL_SCANCODE_AC_SEARCH, 0xAA},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xAB},
    {SDL_SCANCODE_AC_HOME, 0xAC},
    {SDL_SCANCODE_AUDIOMUTE, 0xAD},
    {SDL_SCANCODE_MUTE, 0xAD},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xAF},
    {SDL_SCANCODE_AUDIONEXT, 0xB0},
    {SDL_SCANCODE_AUDIOPREV, 0xB1},
    {SDL_SCANCODE_AUDIOSTOP, 0xB2},
    {SDL_SCANCODE_AUDIOPLAY, 0xB3},
    {SDL_SCANCODE_MAIL, 0xB4},
    {SDL_SCANCODE_MEDIASELECT, 0xB5},
    {SDL_SCANCODE_APP1, 0xB6},
    {SDL_SCANCODE_APP2, 0xB7},
    {SDL_SCANCODE_APOSTROPHE, 0xBA},      // : *
    {SDL_SCANCODE_SEMICOLON, 0xBB},       // ; +
    {SDL_SCANCODE_COMMA, 0xBC},           // , <
    {SDL_SCANCODE_MINUS, 0xBD},           // - =
    {SDL_SCANCODE_PERIOD, 0xBE},          // . >
    {SDL_SCANCODE_SLASH, 0xBF},           // / ?
    {SDL_SCANCODE_LEFTBRACKET, 0xC0},     // @ `
    {SDL_SCANCODE_RIGHTBRACKET, 0xDB},    // [ {
    {SDL_SCANCODE_INTERNATIONAL3, 0xDC},  // yen |
    {SDL_SCANCODE_BACKSLASH, 0xDD},       // ] }
    {SDL_SCANCODE_NONUSHASH, 0xDD},
    {SDL_SCANCODE_EQUALS, 0xDE},          // ^ ~
    {SDL_SCANCODE_INTERNATIONAL1, 0xE2},  // ro: \ _
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
    {SDL_SCANCODE_LANG3, 0xF1},           // katakana
    {SDL_SCANCODE_LANG4, 0xF2},           // hiragana
    {SDL_SCANCODE_INTERNATIONAL2, 0xF2},  // katakana/hiragana
    {SDL_SCANCODE_GRAVE, 0xF3},           // zenkaku/hankaku
    {SDL_SCANCODE_LANG5, 0xF3},
    {SDL_SCANCODE_CRSEL, 0xF7},
    {SDL_SCANCODE_EXSEL, 0xF8},
    {SDL_SCANCODE_CLEARAGAIN, 0xFE},
};

constexpr std::array<uint8_t, SDL_NUM_SCANCODES> MakeTable() {
  std::array<uint8_t, SDL_NUM_SCANCODES> table{};
  for (int i = 0; i < 26; ++i) table[SDL_SCANCODE_A + i] = static_cast<uint8_t>('A' + i);
  // SDL orders the digits 1..9, 0; the codes are the characters '0'..'9'.
  for (int i = 0; i < 9; ++i) table[SDL_SCANCODE_1 + i] = static_cast<uint8_t>('1' + i);
  table[SDL_SCANCODE_0] = '0';
  for (int i = 0; i < 12; ++i) table[SDL_SCANCODE_F1 + i] = static_cast<uint8_t>(0x70 + i);
  for (int i = 0; i < 12; ++i) table[SDL_SCANCODE_F13 + i] = static_cast<uint8_t>(0x7C + i);
  for (const KeyPair& pair : kKeys) table[pair.scancode] = pair.virtualKey;
  return table;
}

constexpr std::array<uint8_t, SDL_NUM_SCANCODES> kTable = MakeTable();

}  // namespace

uint32_t VirtualKeyFromScancode(int32_t scancode) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return kTable[static_cast<size_t>(scancode)];
}

uint32_t GenericVirtualKey(uint32_t virtualKey) {
  switch (virtualKey) {
    case vk::kLShift:
    case vk::kRShift:
      return vk::kShift;
    case vk::kLControl:
    case vk::kRControl:
      return vk::kControl;
    case vk::kLMenu:
    case vk::kRMenu:
      return vk::kMenu;
    default:
      return virtualKey;
  }
}

uint32_t NumLockOffVirtualKey(uint32_t virtualKey) {
  // VK_NUMPAD0..9 -> Insert, End, Down, Page Down, Left, Clear, Right, Home, Up, Page Up.
  static constexpr uint8_t kPad[10] = {0x2D, 0x23, 0x28, 0x22, 0x25, 0x0C, 0x27, 0x24, 0x26, 0x21};
  if (virtualKey >= 0x60 && virtualKey <= 0x69) return kPad[virtualKey - 0x60];
  if (virtualKey == 0x6E) return 0x2E;  // decimal point -> Delete
  return virtualKey;
}

std::vector<WindowMessage> CharMessagesFromUtf8(NativeWindow* window, std::string_view utf8) {
  const std::string sjis = Utf8ToSjisLossy(utf8);
  std::vector<WindowMessage> messages;
  messages.reserve(sjis.size());
  for (const char c : sjis) {
    // lParam: a repeat count of 1, as for a typed key.
    messages.push_back({window, wm::kChar, static_cast<uint8_t>(c), 1});
  }
  return messages;
}

int64_t PackPoint(int32_t x, int32_t y) {
  const uint32_t packed = static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                          static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16;
  return static_cast<int64_t>(packed);
}

}  // namespace platform
