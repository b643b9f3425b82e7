#include "libs/clipboard_library.h"

#include <iterator>
#include <new>

#include "common/string_wrapper.h"
#include "platform/window/clipboard.h"
#include "vm/program/hll_arguments.h"

namespace libs {

uint8_t* g_clipboardOpen = nullptr;

namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// The desktop has no open state of its own: the flag only records the span of one
// operation, as the callers expect of it.
bool OpenClipboard(uint8_t& flag) {
  if (flag == 0) flag = 1;
  return true;
}

void CloseClipboard(uint8_t& flag) {
  flag = 0;
}

// Clipboard.SetText with the library's flag; a library not made yet uses a closed one.
void SetTextWithLibraryFlag(const IString* text) {
  if (text == nullptr) return;
  uint8_t closed = 0;
  SetClipboardText(text->Get(), g_clipboardOpen != nullptr ? g_clipboardOpen : &closed);
}

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "libs/clipboard_library.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kClipboardFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "libs/clipboard_library.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kClipboardFunctionNames) == kClipboardFunctionCount);

bool SetText(const HLLArgumentBlock& args, uintptr_t*) {
  SetTextWithLibraryFlag(StringArg(args, 0));
  return true;
}
bool GetText(const HLLArgumentBlock& args, uintptr_t*) {
  IString* text = StringArg(args, 0);
  if (text != nullptr) text->Set(GetClipboardText().c_str());
  return true;
}

constexpr Handler kClipboardHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/clipboard_library.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

bool CreateClipboardLibrary() {
  DestroyClipboardLibrary();
  g_clipboardOpen = new (std::nothrow) uint8_t(0);
  return g_clipboardOpen != nullptr;
}

void DestroyClipboardLibrary() {
  delete g_clipboardOpen;
  g_clipboardOpen = nullptr;
}

void SetClipboardText(std::string_view text, uint8_t* openFlag) {
  uint8_t closed = 0;
  uint8_t& flag = openFlag != nullptr ? *openFlag : closed;
  if (!OpenClipboard(flag)) return;
  // Emptying and writing are one step on the desktop, and a failure is silent.
  platform::SetClipboardText(UpToNul(text));
  if (flag == 1) CloseClipboard(flag);
}

std::string GetClipboardText() {
  uint8_t closed = 0;
  uint8_t& flag = g_clipboardOpen != nullptr ? *g_clipboardOpen : closed;
  if (!OpenClipboard(flag)) return {};
  std::string text;
  if (!platform::GetClipboardText(text)) text.clear();
  CloseClipboard(flag);
  return std::string(UpToNul(text));
}

void CopyTextToClipboard(std::string_view text) {
  const common::CStringWrapper wrapped(text);
  SetTextWithLibraryFlag(&wrapped);
}

std::string PasteTextFromClipboard() {
  const common::CStringWrapper wrapped(GetClipboardText());
  return wrapped.Text();
}

std::span<const char* const> ClipboardFunctionNames() {
  return kClipboardFunctionNames;
}

bool DispatchClipboard(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  return DispatchTable<kClipboardHandlers>(number, args, result);
}

}  // namespace libs
