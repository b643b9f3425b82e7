// Formatting, message boxes, the debug log. Texts are Shift-JIS.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

#define ZORNA_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

namespace common {

// Every formatted text is at most this many bytes; longer results are cut, never
// inside a two-byte character.
inline constexpr size_t kFormatLimit = 16383;

std::string FormatString(const char* format, ...) ZORNA_PRINTF(1, 2);
// The same for callers that take their own variable arguments.
std::string FormatStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The caption of every message box (the start-up file's GameName).
void SetGameName(std::string_view name);
const std::string& GetGameName();

void ShowMessageBox(const char* format, ...) ZORNA_PRINTF(1, 2);
// Answers kIdOk or kIdCancel.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
int ShowMessageBoxOkCancel(const char* format, ...) ZORNA_PRINTF(1, 2);

// One debug text: to the IDE, to the debugger output, and to the log viewer's
// current tab when one is attached. No line feed is added.
void PrintLog(const char* format, ...) ZORNA_PRINTF(1, 2);
void SendLogToIDE(std::string_view text);

// The log viewer's hook (set by the debugger windows when they exist).
void SetLogViewerSink(std::function<void(std::string_view)> sink);

// Every one-byte LF becomes CR LF; two-byte characters are copied as pairs. The
// result is cut to fit 4095 bytes, never inside a character or a CR LF pair.
std::string ConvertLFToCRLF(std::string_view text);

}  // namespace common
