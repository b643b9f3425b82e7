// Shift-JIS (code page 932) <-> UTF-8. The engine keeps Shift-JIS bytes; only the
// platform layer converts, at the edge (host file names, window texts, terminal).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Strict conversions: false when the input holds a byte sequence the other side
// cannot represent; `out` is then unspecified.
bool SjisToUtf8(std::string_view sjis, std::string& out);
bool Utf8ToSjis(std::string_view utf8, std::string& out);

// Lossy conversions for display: an unconvertible byte or character becomes "?".
std::string SjisToUtf8Lossy(std::string_view sjis);
std::string Utf8ToSjisLossy(std::string_view utf8);

}  // namespace platform
