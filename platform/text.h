// Shift-JIS (code page 932) <-> UTF-8. The engine keeps Shift-JIS bytes; only the
// platform layer converts, at the edge (host file names, window texts, terminal).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Strict conversions: false when the input holds a byte sequence the other side
// cannot represent; `out` is then unspecified. `stop`, when given, is asked now and
// then (a text of megabytes converts for seconds): once it answers true the
// conversion gives up, false, and `*stopped` (when given) says so.
bool SjisToUtf8(std::string_view sjis, std::string& out, const std::function<bool()>& stop = {},
                bool* stopped = nullptr);
bool Utf8ToSjis(std::string_view utf8, std::string& out, const std::function<bool()>& stop = {},
                bool* stopped = nullptr);

// UTF-8 to Shift-JIS where a character without a Shift-JIS form becomes `mark` (not
// empty), while bytes that are not UTF-8 fail the conversion; `stop` as above.
bool Utf8ToSjisMarked(std::string_view utf8, std::string& out, std::string_view mark,
                      const std::function<bool()>& stop = {}, bool* stopped = nullptr);

// Lossy conversions for display: an unconvertible byte or character becomes "?".
std::string SjisToUtf8Lossy(std::string_view sjis);
std::string Utf8ToSjisLossy(std::string_view utf8);
// For texts a person reads in the desktop's own widgets: an unconvertible byte
// becomes U+FFFD, the replacement character, which no text of the data can hold.
std::string SjisToUtf8Marked(std::string_view sjis);

// What a text shows on a terminal (tool output, headless transcripts, log lines):
// lossy UTF-8 with every control character (C0, DEL, C1) written as "\xNN", so
// nothing read from data can drive the terminal. kKeep leaves line feeds and tabs
// (a CR LF shows as its LF) so a text of several lines keeps its shape; kOneLine
// escapes them too.
enum class TerminalLines { kOneLine, kKeep };
std::string TerminalText(std::string_view sjis, TerminalLines lines = TerminalLines::kOneLine);
// The same for a text that is UTF-8 already (a host path, an argument, a scene line).
std::string TerminalTextUtf8(std::string_view utf8, TerminalLines lines = TerminalLines::kOneLine);

}  // namespace platform
