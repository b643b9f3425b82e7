// The "FileDialog" script library: the open and save dialogs, owned by the main
// window, with a title, a starting folder, a proposed name and file-type filters;
// the chosen path goes back to the script in engine form. It keeps no state. The
// dialog record and its preparing functions also serve the log viewers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/main_system.h"
#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace filedialog {

inline constexpr uint32_t kHideReadOnly = 0x04;
inline constexpr uint32_t kNoChangeDir = 0x08;
inline constexpr uint32_t kOverwritePrompt = 0x02;                     // marks the save dialog
inline constexpr uint32_t kLoadFlags = kHideReadOnly | kNoChangeDir;   // 0x0C
inline constexpr uint32_t kSaveFlags = kLoadFlags | kOverwritePrompt;  // 0x0E

// One dialog's settings. The texts are Shift-JIS; each stays below the byte size
// of the buffer that held it, NUL included: a text that does not fit is refused,
// never cut.
struct FileDialogRecord {
  static constexpr size_t kFileNameSize = 512;
  static constexpr size_t kInitialDirSize = 260;
  static constexpr size_t kFilterSize = 1024;

  common::WindowHandle owner = nullptr;
  uint32_t flags = 0;
  std::string title;       // empty: the toolkit's own title
  std::string initialDir;  // engine name without a final "\"; empty: none
  std::string fileName;    // the proposed name, then the chosen path
  // description NUL pattern NUL ..., without the list's final NUL.
  std::string filterBuffer;
  int32_t filterLength = 0;
};

// Empties the record for an open dialog (kLoadFlags), which accepts a name that
// does not exist.
void InitOpenFileNameForLoad(FileDialogRecord& record);
// The same for a save dialog (kSaveFlags), which asks before replacing a file.
void InitOpenFileName(FileDialogRecord& record);
// Appends one filter pair; false, leaving the record as it was, when the pair,
// its NULs and the list's final NUL do not fit kFilterSize bytes.
bool AddFileDialogFilter(FileDialogRecord& record, std::string_view description,
                         std::string_view pattern);
// The starting folder, its final "\" removed; false when it does not fit.
bool SetFileDialogFolder(FileDialogRecord& record, std::string_view folder);
// The proposed name; false when it does not fit.
bool SetFileDialogFileName(FileDialogRecord& record, std::string_view name);

// Shows the dialog the record describes. The starting folder goes through the
// path resolver; a folder it refuses (logged there) leaves the dialog where the
// toolkit starts. True when a file was chosen: `fileName` is then its path in
// engine form. A path too long for the record's buffer is a failure.
bool RunFileDialog(FileDialogRecord& record);

// Where the dialogs find their owner window at each call: `findMainSystem` answers
// the component registry's main system, or null while there is none.
void SetFileDialogMainSystemFinder(IMainSystem* (*findMainSystem)());

// The library's functions by dispatcher number (libs/file_dialog_library.inc).
enum class FileDialogFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "libs/file_dialog_library.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kFileDialogFunctionCount = 2;

// The function names in dispatcher order, and the dispatcher.
std::span<const char* const> FileDialogFunctionNames();
bool DispatchFileDialog(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace filedialog
