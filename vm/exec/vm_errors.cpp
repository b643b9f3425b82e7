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

__attribute__((format(printf, 1, 0))) std::string FormatV(const char* format, va_list args) {
  if (format == nullptr) return {};
  std::string buffer(common::kFormatLimit + 1, '\0');
  const int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  if (n < 0) return {};
  size_t length = std::min(static_cast<size_t>(n), common::kFormatLimit);
  if (static_cast<size_t>(n) > common::kFormatLimit) {
    // Never end a cut text in a lone lead byte.
    size_t i = 0;
    while (i < length) {
      const size_t width = platform::sjis::IsLeadByte(static_cast<uint8_t>(buffer[i])) ? 2 : 1;
      if (i + width > length) break;
      i += width;
    }
    length = i;
  }
  buffer.resize(length);
  return buffer;
}

}  // namespace

bool CErrorMsgBox::Show(const char* text) {
  return vm_.ReportContinuableErrorText(text != nullptr ? text : "");
}

bool CTolvaVM::ReportVMError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return ReportVMErrorText(text);
}

bool CTolvaVM::ReportInstructionError(const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = FormatV(format, args);
  va_end(args);
  return ReportVMErrorText(common::FormatString(kInstructionError, name, message.c_str()));
}

bool CTolvaVM::ReportContinuableError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);
  return ReportContinuableErrorText(text);
}

bool CTolvaVM::AskContinueAfterError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);
  return AskContinueAfterErrorText(text);
}

bool CTolvaVM::ReportVMErrorText(const std::string& text) {
  if (state_ == kStateStopped) return false;
  bool skip = false;
  ShowErrorDialog(text, false, skip);
  HaltExecution();
  return false;
}

bool CTolvaVM::ReportContinuableErrorText(const std::string& text) {
  bool continued = false;
  return ContinuableReport(text, continued);
}

bool CTolvaVM::AskContinueAfterErrorText(const std::string& text) {
  bool continued = false;
  return ContinuableReport(text, continued) && continued;
}

bool CTolvaVM::ContinuableReport(const std::string& text, bool& continued) {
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
    skipOffsets_.insert(offset);
    skipTexts_[offset].push_back(text);
  }
  return true;
}

int CTolvaVM::ShowErrorDialog(const std::string& text, bool canContinue, bool& skip) {
  usernotice::CVMErrorDialog dialog;
  dialog.message = text;
  dialog.callStack = BuildCallStackNames();
  dialog.canContinue = canContinue;
  const int result = dialog.Run();
  skip = dialog.skipNextTime;
  return result;
}

bool CTolvaVM::IsErrorSkipped(std::string_view text) const {
  const int32_t offset = static_cast<int32_t>(ip_ - codeStart_);
  if (skipOffsets_.count(offset) == 0) return false;
  const auto texts = skipTexts_.find(offset);
  if (texts == skipTexts_.end()) return false;
  return std::find(texts->second.begin(), texts->second.end(), text) != texts->second.end();
}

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

std::string CTolvaVM::FormatScriptFunctionName(std::string_view stored) {
  std::string out;
  for (size_t i = 0; i < stored.size(); ++i) {
    const auto c = static_cast<uint8_t>(stored[i]);
    if (platform::sjis::IsLeadByte(c)) {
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
