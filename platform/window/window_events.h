// Pure pieces of the window queue's translation from SDL events to Windows-style
// messages, kept apart so tests can check them without a display.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/window/window.h"

namespace platform {

// Virtual-key codes the translation names.
namespace vk {
inline constexpr uint32_t kLButton = 0x01;
inline constexpr uint32_t kRButton = 0x02;
inline constexpr uint32_t kMButton = 0x04;
inline constexpr uint32_t kShift = 0x10;
inline constexpr uint32_t kControl = 0x11;
inline constexpr uint32_t kMenu = 0x12;  // Alt
inline constexpr uint32_t kF10 = 0x79;
inline constexpr uint32_t kScroll = 0x91;  // Scroll Lock
inline constexpr uint32_t kLShift = 0xA0;
inline constexpr uint32_t kRShift = 0xA1;
inline constexpr uint32_t kLControl = 0xA2;
inline constexpr uint32_t kRControl = 0xA3;
inline constexpr uint32_t kLMenu = 0xA4;
inline constexpr uint32_t kRMenu = 0xA5;
inline constexpr uint32_t kOemAuto = 0xF3;  // zenkaku/hankaku, every other press
inline constexpr uint32_t kOemEnlw = 0xF4;  // zenkaku/hankaku, the presses between
}  // namespace vk

// The side-less code Windows puts in key messages for a left/right modifier
// (VK_LSHIFT -> VK_SHIFT, ...); any other code unchanged.
uint32_t GenericVirtualKey(uint32_t virtualKey);

// The code of a numeric-keypad key with Num Lock off (VK_NUMPAD7 -> VK_HOME, ...);
// any other code unchanged.
uint32_t NumLockOffVirtualKey(uint32_t virtualKey);

// Committed text (UTF-8) as Windows delivers it to a code-page-932 window: one
// kChar per Shift-JIS byte, lead byte first. A character Shift-JIS lacks becomes '?'.
std::vector<WindowMessage> CharMessagesFromUtf8(NativeWindow* window, std::string_view utf8);

// x | y << 16 with each coordinate as a 16-bit two's-complement word.
int64_t PackPoint(int32_t x, int32_t y);

// The headless backend's fixed display: a 1920x1080 screen at the origin with
// Windows' classic decoration sizes; the largest window is the screen plus its
// frame, i.e. a client area of at most 1920x1080.
namespace headless {
inline constexpr int32_t kScreenWidth = 1920;
inline constexpr int32_t kScreenHeight = 1080;
inline constexpr int32_t kFrame = 4;
inline constexpr int32_t kCaption = 23;
inline constexpr int32_t kMenu = 19;
inline constexpr int32_t kMaxTrackWidth = 1928;
inline constexpr int32_t kMaxTrackHeight = 1130;
}  // namespace headless

}  // namespace platform
