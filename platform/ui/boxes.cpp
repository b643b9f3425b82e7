// The modal UI's entry points: each goes to the backend chosen once for the process.
#include <SDL.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/debug_output.h"
#include "platform/end_signal.h"
#include "platform/ui/box_backend.h"

namespace platform {
namespace {

// SDL's drivers without a screen (the tests' windows) leave nobody to answer a box.
bool OnDisplay() {
  if (IsHeadless()) return false;
  const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return driver == nullptr ||
         (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0);
}

std::thread::id g_uiThread;

}  // namespace

IBoxBackend& Boxes() {
  static IBoxBackend* const chosen = []() -> IBoxBackend* {
    g_uiThread = std::this_thread::get_id();
    if (!OnDisplay()) return &HeadlessBoxes();
    if (IBoxBackend* gtk = StartGtkBoxes()) return gtk;
    // A person is there: the boxes are drawn without the toolkit.
    return &DesktopBoxes();
  }();
  return *chosen;
}

bool OnUiThread() {
  Boxes();
  return std::this_thread::get_id() == g_uiThread;
}

int ShowMessageBox(const MessageBoxRequest& request) {
  std::string text;
  return ShowMessageBox(request, text);
}

int ShowMessageBox(const MessageBoxRequest& request, std::string& answerText) {
  answerText.clear();
  // Once the game is ending nobody is left to answer, and the device and the loaders
  // refuse new work on purpose: a failure then is the end's. Its text is logged and
  // the box answered as closed.
  if (Ending()) {
    DebugOutput(request.text);
    return request.escapeId;
  }
  return Boxes().ShowMessageBox(request, answerText);
}

int32_t ShowPopupMenu(const std::vector<PopupMenuItem>& items) {
  return Boxes().ShowPopupMenu(items);
}

bool ShowFileDialog(const FileDialogRequest& request, FileDialogResult& result) {
  result = FileDialogResult();
  return Boxes().ShowFileDialog(request, result);
}

bool ShowSaveDialog(const SaveDialogRequest& request, SaveDialogResult& result) {
  FileDialogRequest save = request;
  save.kind = FileDialogKind::kSave;
  save.renameForFilter = true;
  return ShowFileDialog(save, result);
}

MessageBoxRequest OpenWebBox(const OpenWebRequest& request) {
  MessageBoxRequest box;
  box.caption = request.caption;
  box.text = request.address + "\n\n" + request.question;
  box.buttons = {{kOpenWebOk, request.okLabel},
                 {kOpenWebCancel, request.cancelLabel},
                 {kOpenWebCopy, request.copyLabel}};
  box.defaultId = kOpenWebOk;
  box.escapeId = kOpenWebCancel;
  return box;
}

int ShowOpenWebDialog(const OpenWebRequest& request) {
  return Boxes().ShowOpenWebDialog(request);
}

std::string RenameForFilter(std::string_view fileName, std::string_view pattern) {
  const size_t slash = fileName.find_last_of('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = fileName.find_last_of('.');
  std::string out(fileName.substr(
      0, dot != std::string_view::npos && dot >= nameStart ? dot : fileName.size()));
  const size_t patternDot = pattern.find_last_of('.');
  if (patternDot != std::string_view::npos) out.append(pattern.substr(patternDot));
  return out;
}

}  // namespace platform
