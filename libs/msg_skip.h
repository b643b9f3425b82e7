// The "MsgSkip" library: one read flag per message of the code image, kept in the
// "MSK" file (normally "MsgSkip.msk" in the save folder) between runs.
//
// The file: "MSK" and NUL, version 0, a kept text with its NUL, the message count,
// the byte count, then the bits; message n is bit (7 - n % 8) of byte n / 8.
// A file that could not be taken whole (unreadable, damaged, or written for more
// messages than the current code image has) is copied to "<name>.bak" before the
// first save replaces it, so read flags are never lost without a trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace libs {

// Frees the previous state, if any, and makes an empty, uninitialised one.
bool CreateMsgSkip();
void DestroyMsgSkip();

// Called once per start and reset, after the code image is loaded: takes the
// message count from the VM (trov3vm::g_vm), then loads the file. False (start-up
// fails) only when the VM or its message list is missing, or the load was given up
// for the game's end; a file that does not load leaves every flag clear. Makes the
// state when none exists.
// `stop`, when given, is asked between pieces of the file's read: answering true
// gives the load up, and the call answers false with no flag loaded; no save then
// replaces the file.
bool InitMsgSkip(std::string_view fileName, const std::function<bool()>& stop = {});
// The name the last InitMsgSkip stored (empty before the first).
const std::string& GetMsgSkipFileName();
// Writes the file (at exit and before a reset); true with nothing to write (no
// state, no messages, no file name). A failed write shows the save message.
bool SaveMsgSkip();

// What an MSK image gives a code image of `messageCount` (> 0) messages: the kept
// text, the read bits ((messageCount + 7) / 8 bytes; bits of messages the code image
// does not have are clear), and whether the image holds more messages than that.
struct MsgSkipImage {
  std::string keptText;
  bool keptTextRead = false;  // also on a later failure
  std::vector<uint8_t> readBits;
  bool holdsMore = false;
};
// False, with the reason in common::LastRefusal, for bytes that are not an MSK image.
bool ReadMsgSkipImage(std::span<const uint8_t> bytes, int32_t messageCount, MsgSkipImage& image);

// The library's functions by dispatcher number (libs/msg_skip.inc).
enum class MsgSkipFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "libs/msg_skip.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kMsgSkipFunctionCount = 4;

// The function names in dispatcher order, and the dispatcher.
std::span<const char* const> MsgSkipFunctionNames();
bool DispatchMsgSkip(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace libs
