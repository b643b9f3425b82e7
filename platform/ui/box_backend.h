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

// The open-web question as a plain box of its three buttons (OK by default, cancel on
// Escape), for the backends that show it as one.
MessageBoxRequest OpenWebBox(const OpenWebRequest& request);

// The chosen backend: GTK on a display, the desktop's own without it, the headless
// one without a display.
IBoxBackend& Boxes();
// Whether the calling thread is the one that chose the backend (the main thread,
// SDL's video thread), where the modal UI runs.
bool OnUiThread();

IBoxBackend& HeadlessBoxes();
// Starts GTK on the calling thread, which from then on is the one its UI runs on;
// null when it cannot start.
IBoxBackend* StartGtkBoxes();

// A display's boxes without GTK (platform/ui/desktop_boxes.cpp): a message box the
// program draws itself in a plain window on the UI thread, SDL's own box on another
// thread; the popup menu chooses nothing and a chooser is cancelled.
IBoxBackend& DesktopBoxes();
// A message box without GTK, as DesktopBoxes shows it: when it cannot be shown, the
// answer for nobody (AnswerUnseen).
int ShowBoxWithoutGtk(const MessageBoxRequest& request);
// A box asked for on a thread other than the UI's: SDL's own box, or the answer for
// nobody.
int ShowBoxOnOtherThread(const MessageBoxRequest& request);
// The open-web question as such a box (OK, cancel, copy; copy asks again).
int ShowOpenWebWithoutGtk(const OpenWebRequest& request);
// The drawn box on the UI thread; false (nothing shown) without SDL's video, a face
// for the texts, room or a window.
bool ShowDrawnBox(const MessageBoxRequest& request, int& answer);

// A box that no one could be shown has no answer of a person's: it is answered as a
// box closed without a button is, with its escape button, and written to the
// transcript (stderr, or ZORNA_TRANSCRIPT's file) marked "[not shown]".
int AnswerUnseen(const MessageBoxRequest& request);

// ZORNA_TEST_MODAL_LOG=FILE (test builds): appends a block telling what a piece of
// the desktop's UI laid out, once it is shown. Nothing in other builds.
void AppendModalLog(const std::string& block);

}  // namespace platform
