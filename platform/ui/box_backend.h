// The backends behind the modal UI (message boxes, the popup menu, file choosers,
// the open-web confirmation): the GTK one on a desktop, the headless one (a
// transcript answered from the scripted answers) without a display. One is chosen
// on first use, for the whole process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/gtk_ui.h"
#include "platform/ui/message_box.h"

namespace platform {

class IBoxBackend {
 public:
  virtual ~IBoxBackend() = default;
  virtual int ShowMessageBox(const MessageBoxRequest& request, std::string& answerText) = 0;
  virtual int32_t ShowPopupMenu(const std::vector<PopupMenuItem>& items) = 0;
  virtual bool ShowFileDialog(const FileDialogRequest& request, FileDialogResult& result) = 0;
  virtual int ShowOpenWebDialog(const OpenWebRequest& request) = 0;
};

// The filter a dialog starts with; 0 without filters.
inline int32_t StartFilter(const FileDialogRequest& request) {
  if (request.filters.empty()) return 0;
  const bool inRange = request.filterIndex >= 1 &&
                       static_cast<size_t>(request.filterIndex) <= request.filters.size();
  return inRange ? request.filterIndex : 1;
}

// The chosen backend: GTK unless headless or GTK cannot start (no display).
IBoxBackend& Boxes();

IBoxBackend& HeadlessBoxes();
// Starts GTK on the calling thread, which from then on is the one its UI runs on;
// null when it cannot start.
IBoxBackend* StartGtkBoxes();

}  // namespace platform
