#include "common/messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "common/message_texts.h"
#include "common/path.h"
#include "platform/debug_output.h"
#include "platform/process/ide_link.h"
#include "platform/sjis.h"
#include "platform/ui/message_box.h"

namespace common {
namespace {

using namespace messages::common;

// The edit box that shows a log or error text holds 4096 bytes with the NUL.
constexpr size_t kCrlfLimit = 4095;

std::string g_gameName;

std::mutex g_sinkLock;
std::function<void(std::string_view)> g_logViewerSink;

// Length of `text` cut to at most `limit` bytes without splitting a two-byte character.
size_t CutLength(std::string_view text, size_t limit) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t width = platform::sjis::IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i + width > limit) break;
    i += width;
  }
  return std::min(i, text.size());
}

__attribute__((format(printf, 1, 0))) std::string FormatV(const char* format, va_list args) {
  if (format == nullptr) return {};
  char buffer[kFormatLimit + 1];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return {};
  const std::string_view text(buffer, std::min(static_cast<size_t>(n), kFormatLimit));
  // A cut text must not end in a lone lead byte: it would swallow whatever the
  // caller appends next (a "\" in a path, for one).
  if (static_cast<size_t>(n) > kFormatLimit)
    return std::string(text.substr(0, CutLength(text, kFormatLimit)));
  return std::string(text);
}

int ShowBox(std::string text, bool withCancel) {
  platform::MessageBoxRequest request;
  request.caption = g_gameName;
  request.text = std::move(text);
  request.buttons.push_back({kIdOk, "OK"});
  request.defaultId = kIdOk;
  request.escapeId = kIdOk;
  if (withCancel) {
    request.buttons.push_back({kIdCancel, kCancelLabel});
    request.escapeId = kIdCancel;
  }
  return platform::ShowMessageBox(request);
}

}  // namespace

std::string FormatStringV(const char* format, va_list args) {
  return FormatV(format, args);
}

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

void SetGameName(std::string_view name) {
  g_gameName.assign(name);
}

const std::string& GetGameName() {
  return g_gameName;
}

void ShowMessageBox(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  ShowBox(std::move(text), false);
}

int ShowMessageBoxOkCancel(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return ShowBox(std::move(text), true) == kIdOk ? kIdOk : kIdCancel;
}

void PrintLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);
  SendLogToIDE(text);
  platform::DebugOutput(text);
  std::function<void(std::string_view)> sink;
  {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    sink = g_logViewerSink;
  }
  // Called outside the lock: the viewer may log in turn.
  if (sink) sink(text);
}

void SendLogToIDE(std::string_view text) {
  // Without an IDE, or when it is slow, the line is dropped.
  if (platform::HasIde()) platform::SendToIde(text);
}

void SetLogViewerSink(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> guard(g_sinkLock);
  g_logViewerSink = std::move(sink);
}

std::string ConvertLFToCRLF(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size() + text.size() / 8, kCrlfLimit));
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (platform::sjis::IsLeadByte(c)) {
      // A lead byte in the last position has no character to finish.
      if (i + 1 >= text.size() || out.size() + 2 > kCrlfLimit) break;
      out.append(text.substr(i, 2));
      i += 2;
    } else if (c == '\n') {
      if (out.size() + 2 > kCrlfLimit) break;
      out.append("\r\n");
      ++i;
    } else {
      if (out.size() + 1 > kCrlfLimit) break;
      out.push_back(static_cast<char>(c));
      ++i;
    }
  }
  return out;
}

}  // namespace common
