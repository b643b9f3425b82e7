#include "common/error_dialog.h"

#include "common/message_texts.h"
#include "common/messages.h"
#include "platform/ui/message_box.h"
#include "platform/window/clipboard.h"

namespace usernotice {
namespace {

using namespace messages::common;

}  // namespace

std::string CVMErrorDialog::ClipboardText() const {
  std::string text = message + kClipboardHeading;
  for (const std::string& line : callStack) {
    text += line;
    text += '\n';
  }
  return text;
}

void CVMErrorDialog::End(int value) {
  ended_ = true;
  endValue_ = value;
}

bool CVMErrorDialog::OnCommand(int command, bool skipChecked) {
  switch (command) {
    case kIdCancel:
    case kIdStop:
      End(0);
      return true;
    case kIdContinue:
      if (!canContinue) return false;
      skipNextTime = skipChecked;
      End(1);
      return true;
    case kIdCopy:
      platform::SetClipboardText(ClipboardText());
      return true;
    default:
      return false;
  }
}

int CVMErrorDialog::Run() {
  ended_ = false;
  endValue_ = 0;

  platform::MessageBoxRequest request;
  request.caption = kCaption;
  request.text = message + "\n\n" + kCallStackLabel;
  for (const std::string& line : callStack) {
    request.text += '\n';
    request.text += line;
  }
  request.buttons.push_back({kIdStop, kStopLabel});
  if (canContinue) {
    request.buttons.push_back({kIdContinue, kContinueLabel});
    request.buttons.push_back({kIdContinueSkip, kContinueSkipLabel});
  }
  request.buttons.push_back({kIdCopy, kCopyLabel});
  request.defaultId = kIdStop;
  request.escapeId = kIdStop;

  for (int copies = 0; !ended_;) {
    const int answer = platform::ShowMessageBox(request);
    const bool handled =
        answer == kIdContinueSkip ? OnCommand(kIdContinue, true) : OnCommand(answer, false);
    // An answer that is no command of this box stops rather than asking forever.
    if (!handled || (answer == kIdCopy && ++copies >= kMaxCopies)) OnCommand(kIdStop, false);
  }
  result = endValue_;
  return endValue_;
}

}  // namespace usernotice
