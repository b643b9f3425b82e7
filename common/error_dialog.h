// The VM error dialog: a script error with the script's call stack; the user stops
// the script or lets it go on (and may skip this error from then on).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace usernotice {

class CVMErrorDialog {
 public:
  // Commands, by the ids of the dialog's controls.
  static constexpr int kIdCancel = 2;  // Escape and closing
  static constexpr int kIdStop = 40144;
  static constexpr int kIdContinue = 40146;
  static constexpr int kIdCopy = 40148;
  // The "skip from then on" check box; in the box it is a button of its own that
  // continues with the box ticked.
  static constexpr int kIdContinueSkip = 40155;
  // Copies allowed before the box gives up and stops (nothing headless may loop).
  static constexpr int kMaxCopies = 64;

  // Shows the box until a command ends it; answers 0 (stop) or 1 (continue) and
  // stores that in `result`.
  int Run();

  // One command; answers whether it was handled. Continue is not handled when
  // `canContinue` is false (its button is absent there).
  bool OnCommand(int command, bool skipChecked);
  bool Ended() const { return ended_; }

  // The text put on the clipboard by the copy command.
  std::string ClipboardText() const;

  int32_t result = 0;
  std::string message;                 // Shift-JIS, lines separated by LF
  std::vector<std::string> callStack;  // innermost frame first
  bool canContinue = true;
  bool skipNextTime = false;

 private:
  void End(int value);

  bool ended_ = false;
  int endValue_ = 0;
};

}  // namespace usernotice
