#include "common/error_dialog.h"

#include "common/messages.h"
#include "platform/clipboard.h"
#include "platform/message_box.h"

namespace usernotice {
namespace {

// "Trov3VMｴﾗｰ"
constexpr char kCaption[] = "Trov3VM\xb4\xd7\xb0";
// "関数呼び出しｽﾀｯｸ"
constexpr char kCallStackLabel[] =
    "\x8a\xd6\x90\x94\x8c\xc4\x82\xd1\x8f\x6f\x82\xb5\xbd\xc0\xaf\xb8";
// "\n\n関数呼び出しスタック:\n"
constexpr char kClipboardHeading[] =
    "\n\n\x8a\xd6\x90\x94\x8c\xc4\x82\xd1\x8f\x6f\x82\xb5\x83\x58\x83\x5e\x83\x62\x83\x4e:\n";
// "停止"
constexpr char kStopLabel[] = "\x92\xe2\x8e\x7e";
// "続行"
constexpr char kContinueLabel[] = "\x91\xb1\x8d\x73";
// "続行（次回以降このｴﾗｰはｽｷｯﾌﾟする）"
constexpr char kContinueSkipLabel[] =
    "\x91\xb1\x8d\x73\x81\x69\x8e\x9f\x89\xf1\x88\xc8\x8d\x7e\x82\xb1\x82\xcc\xb4\xd7\xb0\x82\xcd"
    "\xbd\xb7\xaf\xcc\xdf\x82\xb7\x82\xe9\x81\x6a";
// "ｸﾘｯﾌﾟﾎﾞｰﾄﾞにｺﾋﾟｰ"
constexpr char kCopyLabel[] = "\xb8\xd8\xaf\xcc\xdf\xce\xde\xb0\xc4\xde\x82\xc9\xba\xcb\xdf\xb0";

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
