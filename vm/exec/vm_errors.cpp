// Script errors: the VM error dialog, the skip set and the call-stack list.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/error_dialog.h"
#include "platform/sjis.h"
#include "vm/exec/vm.h"
#include "vm/message_texts.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

// A report's text, formatted without allocating: the report of a failed
// allocation comes through here too.
class FixedText {
 public:
  // vsnprintf returns the length the whole text would have had, so a result above kFormatLimit
  // means the text was cut. A null format or a failed conversion leaves length_ at 0.
  __attribute__((format(printf, 2, 0))) void FormatV(const char* format, va_list args) {
    length_ = 0;
    if (format == nullptr) return;
    const int n = std::vsnprintf(buffer_, sizeof buffer_, format, args);
    if (n < 0) return;
    length_ = std::min(static_cast<size_t>(n), common::kFormatLimit);
    if (static_cast<size_t>(n) > common::kFormatLimit) {
      // Never end a cut text in a lone lead byte.
      size_t i = 0;
      // Walks from the start because a trail byte alone can look like a lead byte. With a limit of
      // 4, "abc" plus a two-byte character stops at i = 3, and the text becomes "abc".
      while (i < length_) {
        const size_t width = platform::sjis::IsLeadByte(static_cast<uint8_t>(buffer_[i])) ? 2 : 1;
        if (i + width > length_) break;
        i += width;
      }
      length_ = i;
    }
    buffer_[length_] = '\0';
  }
  __attribute__((format(printf, 2, 3))) void Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
  }
  const char* c_str() const { return buffer_; }
  std::string_view view() const { return {buffer_, length_}; }

 private:
  char buffer_[common::kFormatLimit + 1] = {};
  size_t length_ = 0;
};

}  // namespace

// The text goes in already formatted, so a percent sign in it is not read as a conversion. Null
// counts as an empty text.
bool CErrorMsgBox::Show(const char* text) {
  return vm_.ReportContinuableErrorText(text != nullptr ? text : "");
}

bool CTolvaVM::ReportVMError(const char* format, ...) {
  FixedText text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args);
  va_end(args);
  return ReportVMErrorText(text.view());
}

// Formats in two passes: the caller's message first, then that result as a string argument of
// kInstructionError, so percent signs in the finished message stay literal.
bool CTolvaVM::ReportInstructionError(const char* name, const char* format, ...) {
  FixedText message;
  va_list args;
  va_start(args, format);
  message.FormatV(format, args);
  va_end(args);
  FixedText text;
  text.Format(kInstructionError, name, message.c_str());
  return ReportVMErrorText(text.view());
}

bool CTolvaVM::ReportContinuableError(const char* format, ...) {
  FixedText text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args);
  va_end(args);
  return ReportContinuableErrorText(text.view());
}

bool CTolvaVM::AskContinueAfterError(const char* format, ...) {
  FixedText text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args);
  va_end(args);
  return AskContinueAfterErrorText(text.view());
}

void CTolvaVM::ReportOutOfMemory() {
  ReportInstructionError(CurrentOpcodeName(), "%s", kResizeFailed);
}

// Always returns false. A VM that is already stopped shows no further dialog; otherwise execution
// halts once the dialog closes, whatever it answered.
bool CTolvaVM::ReportVMErrorText(std::string_view text) {
  if (state_ == kStateStopped) return false;
  bool skip = false;
  ShowErrorDialog(text, false, skip);
  HaltExecution();
  return false;
}

bool CTolvaVM::ReportContinuableErrorText(std::string_view text) {
  bool continued = false;
  return ContinuableReport(text, continued);
}

// True only when the dialog ran and the answer was to continue. An error that is skipped, or
// raised while the VM is not running, gives false.
bool CTolvaVM::AskContinueAfterErrorText(std::string_view text) {
  bool continued = false;
  return ContinuableReport(text, continued) && continued;
}

// Returns whether the error was handled here rather than suppressed; `continued` carries the
// answer separately. A dialog that could not be shown counts as a stop, and still returns true.
bool CTolvaVM::ContinuableReport(std::string_view text, bool& continued) {
  continued = false;
  if (!running_ || IsErrorSkipped(text)) return false;
  bool skip = false;
  if (ShowErrorDialog(text, true, skip) == 0) {
    HaltExecution();
    return true;
  }
  continued = true;
  if (skip) {
    const int32_t offset = IPOffset();
    try {
      // The text is stored before the offset: IsErrorSkipped tests the offset set first, so an
      // exception between the two leaves the error unskipped.
      skipTexts_[offset].emplace_back(text);
      skipOffsets_.insert(offset);
    } catch (const std::exception&) {
      // Not skipped then: the error shows again next time.
    }
  }
  return true;
}

// Returns 0 for stop. Building the call stack allocates, so it sits inside the try, and `skip`
// stays false unless Run returned.
int CTolvaVM::ShowErrorDialog(std::string_view text, bool canContinue, bool& skip) {
  skip = false;
  try {
    usernotice::CVMErrorDialog dialog;
    dialog.message = text;
    dialog.callStack = BuildCallStackNames();
    dialog.canContinue = canContinue;
    const int result = dialog.Run();
    skip = dialog.skipNextTime;
    return result;
  } catch (const std::exception&) {
    return 0;  // no memory left to show it: stop
  }
}

// A skip needs both the same code offset and exactly the same text: after skipping "x = 3" at
// offset 40, "x = 4" there still shows. The offset must be computed as IPOffset does when the skip
// is stored.
bool CTolvaVM::IsErrorSkipped(std::string_view text) const {
  const int32_t offset = static_cast<int32_t>(ip_ - codeStart_);
  if (skipOffsets_.count(offset) == 0) return false;
  const auto texts = skipTexts_.find(offset);
  if (texts == skipTexts_.end()) return false;
  return std::find(texts->second.begin(), texts->second.end(), text) != texts->second.end();
}

// Names run from the top of the local page stack downwards. Pages without a record or a named
// function are left out, so the list can be shorter than the stack; without a matching debug key
// it is empty.
std::vector<std::string> CTolvaVM::BuildCallStackNames() {
  std::vector<std::string> names;
  if (!DebugKeyMatches()) return names;
  for (int32_t depth = 0; depth < localPages_.Size(); ++depth) {
    int32_t page = -1;
    localPages_.FromTop(depth, page);
    const VMPage* record = memory_.GetPage(page);
    if (record == nullptr) continue;
    const FunctionRecord* function =
        program_.GetFunction(static_cast<uint32_t>(record->layoutIndex));
    if (function == nullptr || function->name.empty()) continue;
    names.push_back(FormatScriptFunctionName(function->name));
  }
  return names;
}

// Turns '@' into "::" and expands a digit after it from the owner's name: "Foo@Bar" gives
// "Foo::Bar", "Foo@0" gives "Foo::Foo", "Foo@1" gives "Foo::~Foo" and "Foo@2" gives "Foo::!Foo".
std::string CTolvaVM::FormatScriptFunctionName(std::string_view stored) {
  std::string out;
  for (size_t i = 0; i < stored.size(); ++i) {
    const auto c = static_cast<uint8_t>(stored[i]);
    if (platform::sjis::IsLeadByte(c)) {
      // Both bytes are copied together because a Shift-JIS trail byte can have the value of '@'.
      // At the end of the name substr yields just the one byte left.
      out += stored.substr(i, 2);
      ++i;
      continue;
    }
    if (c != '@') {
      out += static_cast<char>(c);
      continue;
    }
    out += "::";
    const char next = i + 1 < stored.size() ? stored[i + 1] : '\0';
    const std::string_view owner = stored.substr(0, i);
    switch (next) {
      case '0':
        out += owner;
        return out;
      case '1':
        out += '~';
        out += owner;
        return out;
      case '2':
        out += '!';
        out += owner;
        return out;
      default:
        break;
    }
  }
  return out;
}

}  // namespace trov3vm
