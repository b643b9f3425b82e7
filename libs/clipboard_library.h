// The "Clipboard" script library and the clipboard access of the whole runtime: text
// goes to and from the clipboard as Shift-JIS bytes (platform/window/clipboard.h converts at
// the desktop's edge).
//
// An open flag is one byte: 1 while its owner holds the clipboard open, else 0. The
// library's own flag is g_clipboardOpen; other callers pass one of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace libs {

// The library's open flag; null before CreateClipboardLibrary.
extern uint8_t* g_clipboardOpen;

// Frees any previous flag and makes a new one set to 0.
bool CreateClipboardLibrary();
void DestroyClipboardLibrary();

// Empties the clipboard and puts `text` on it, up to its first NUL. Opens first when
// *openFlag is 0 and closes at the end, so the flag is 0 afterwards. A null flag
// counts as 0. Silent on failure.
void SetClipboardText(std::string_view text, uint8_t* openFlag);
// The clipboard's text up to its first NUL; empty without text or on failure. Uses
// g_clipboardOpen.
std::string GetClipboardText();
// Clipboard.SetText with `text`, for the GUI text boxes.
void CopyTextToClipboard(std::string_view text);
std::string PasteTextFromClipboard();

// The library's functions by dispatcher number (libs/clipboard_library.inc).
enum class ClipboardFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "libs/clipboard_library.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kClipboardFunctionCount = 2;

// The function names in dispatcher order, and the dispatcher.
std::span<const char* const> ClipboardFunctionNames();
bool DispatchClipboard(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace libs
