// The shell's native pieces SDL cannot give: the popup menu that stands in for
// the menu bar, the save-file dialog and the open-web confirmation. They use GTK 3,
// started on first use on the main thread. Headless, or when GTK cannot start (no
// display), each one becomes a message box of the headless transcript and is
// answered from the scripted answers (platform/message_box.h). Texts in and out
// are Shift-JIS; host paths are UTF-8. Main thread only.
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

struct SaveDialogRequest {
  std::string title;  // Shift-JIS; may be empty
  std::vector<FileFilter> filters;
  int32_t filterIndex = 1;  // 1-based
  std::string hostFolder;   // where the dialog starts
  std::string fileName;     // Shift-JIS, the proposed name
  std::string cancelLabel;  // Shift-JIS, the headless transcript's cancel button
};

struct SaveDialogResult {
  std::string hostPath;
  int32_t filterIndex = 0;  // 1-based
};

// False when cancelled. A change of filter renames the proposed file as
// RenameForFilter does. Headless: one button per filter (id = its 1-based index,
// the starting filter by default) and a cancel button (id 0).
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
