// The script's formatting operator: one printf-style conversion per call, filled
// by our own bounded formatter. Script text is never a printf format, so no
// conversion can write through a pointer ("%n") or read a value that was not given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trov3vm {

// Width and precision above this are clamped (what the 16384-byte conversion
// buffer held before its NUL).
inline constexpr int32_t kScriptFormatMaxField = 16383;

// Conversions d, D, x, X, c, b; a "*" right after "%" (or after one more byte)
// is replaced by the value and the conversion is left for the next call.
std::string ScriptFormatInt(std::string_view format, int32_t value);
// Conversions f and F; the single is widened to double.
std::string ScriptFormatFloat(std::string_view format, float value);
// Conversion s.
std::string ScriptFormatString(std::string_view format, std::string_view value);

// ASCII digits, space, minus and full stop become their Shift-JIS full-width forms.
std::string ToFullWidth(std::string_view text);

}  // namespace trov3vm
