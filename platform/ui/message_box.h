// Message boxes. On a desktop: a GTK dialog (texts converted to UTF-8, a
// replacement mark for bytes that do not convert), modal to the game window, which
// stays painted meanwhile; an end signal answers it with its escape button. Without
// GTK or room for it, a box the program draws itself; one that cannot be shown at
// all is answered with its escape button, and written to the transcript marked so.
// Headless (or without a display): nothing waits for a person; each box is written
// to the transcript (stderr, or the file named by ZORNA_TRANSCRIPT) and answered
// from the scripted answers.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct MessageBoxButton {
  int id = 0;
  std::string label;  // Shift-JIS
};

struct MessageBoxRequest {
  std::string caption;  // Shift-JIS
  std::string text;     // Shift-JIS, lines separated by LF
  std::vector<MessageBoxButton> buttons;
  int defaultId = 0;  // Return, and the headless answer when none is scripted
  int escapeId = 0;   // Escape and closing the box
};

// Shows the box and answers the id of the button chosen.
int ShowMessageBox(const MessageBoxRequest& request);
// The same for a box whose answer may carry a text (a file dialog's chosen path):
// `answerText` gets the scripted answer's text, empty when it had none (and always
// on a desktop, where a box has no text).
int ShowMessageBox(const MessageBoxRequest& request, std::string& answerText);

struct TranscriptEntry {
  std::string caption;               // Shift-JIS, as requested
  std::string text;                  // Shift-JIS, as requested
  std::vector<std::string> buttons;  // labels, Shift-JIS
  int answerId = 0;
  std::string answerText;  // as scripted
};

// Headless answers, used in order. A scripted answer names a button by id, or by
// label (UTF-8) through ZORNA_ANSWERS="label,label,...". With none left the default
// button answers. An answer may carry a text: "label=text" (the first "=" ends the
// label; the text holds no ","), or the pushed `text`.
void PushScriptedAnswer(int id, std::string text = std::string());
void ClearScriptedAnswers();

// Every headless box since the last call (tests and tools read it).
std::vector<TranscriptEntry> TakeTranscript();

// Whether a headless box goes to stderr when ZORNA_TRANSCRIPT names no file (on by
// default). A program that reports failures in its own words turns it off; the
// boxes are still taken above.
void SetTranscriptToStderr(bool on);

}  // namespace platform
