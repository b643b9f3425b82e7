// The shell's native pieces SDL cannot give: the popup menu that stands in for
// the menu bar, the open and save file dialogs and the open-web confirmation. On a
// desktop they are GTK 3's, modal to the game window, which stays painted
// meanwhile; an end signal closes them as a cancel. On a display without GTK (or
// without room for it) the open-web question is a box the program draws itself, the
// menu chooses nothing and a chooser is cancelled (platform/ui/box_backend.h).
// Headless each one becomes a message box of the headless transcript and is answered
// from the scripted answers (platform/ui/message_box.h). Texts in and out are
// Shift-JIS; host paths are UTF-8. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct PopupMenuItem {
  std::string text;  // "&" marks the access key; empty text and no children: separator
  int32_t command = 0;
  bool enabled = true;
  std::vector<PopupMenuItem> children;  // a submenu when not empty
};

// Opens the menu at the pointer; the chosen command, or 0 when none was chosen.
// Headless: one button per enabled command item (id = command), 0 by default.
int32_t ShowPopupMenu(const std::vector<PopupMenuItem>& items);

struct FileFilter {
  std::string label;    // Shift-JIS
  std::string pattern;  // "*.bmp"
};

enum class FileDialogKind {
  kOpen,  // accepts a name that does not exist
  kSave,  // asks before replacing a file
};

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::kSave;
  std::string title;                // Shift-JIS; empty: the toolkit's own
  std::vector<FileFilter> filters;  // may be empty: every file is shown
  int32_t filterIndex = 1;          // 1-based, the starting filter
  std::string hostFolder;           // where the dialog starts; empty: the current folder
  std::string fileName;             // Shift-JIS, the proposed name; may be empty
  std::string cancelLabel;          // Shift-JIS, the headless transcript's cancel button
  bool renameForFilter = false;     // a change of filter renames the name (RenameForFilter)
};

struct FileDialogResult {
  std::string hostPath;
  int32_t filterIndex = 0;  // 1-based; 0 without filters
};

// Modal, run from the caller's own loop: the game window keeps answering the
// desktop meanwhile, and clicks and keys that reach it are dropped. False when
// cancelled. Headless: a message box with the folder and proposed name, one button
// per filter (id = its 1-based index) or "OK" (id 1) without filters, the starting
// one by default, and a cancel button (id 0). The chosen path is the scripted
// answer's text (a host path; a relative one starts at the folder), else the
// folder and the proposed name; no name is a cancel. There is no overwrite
// question headless: the scripted answer decides.
bool ShowFileDialog(const FileDialogRequest& request, FileDialogResult& result);

using SaveDialogRequest = FileDialogRequest;
using SaveDialogResult = FileDialogResult;

// ShowFileDialog as a save dialog whose change of filter renames the proposed file.
bool ShowSaveDialog(const SaveDialogRequest& request, SaveDialogResult& result);

// The name without its extension followed by the pattern's extension ("*.jpg"
// gives ".jpg"). Only the last component counts; a name without a dot keeps all.
std::string RenameForFilter(std::string_view fileName, std::string_view pattern);

struct OpenWebRequest {
  std::string caption;   // Shift-JIS
  std::string address;   // Shift-JIS, shown read-only
  std::string question;  // Shift-JIS
  std::string okLabel;
  std::string cancelLabel;
  std::string copyLabel;
};

inline constexpr int kOpenWebOk = 1;
inline constexpr int kOpenWebCancel = 0;
inline constexpr int kOpenWebCopy = 2;

// kOpenWebOk or kOpenWebCancel. The copy button puts the address on the clipboard
// and keeps the dialog open. Headless buttons: OK (default), cancel, copy.
int ShowOpenWebDialog(const OpenWebRequest& request);

}  // namespace platform
