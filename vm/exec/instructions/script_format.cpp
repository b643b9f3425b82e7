// The script formatter. It reads the fields the way printf would ([flags][width]
// [.precision] and one letter) and writes the conversion itself, so the text of a
// script never reaches a C format function.
#include "vm/exec/instructions/script_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/sjis.h"
#include "vm/memory/page.h"
#include "vm/message_texts.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

// Fills a single conversion of a script's format string with an integer, a float or a string. Each
// public entry puts its argument in the matching member of a Value and calls Format, which copies
// text until it meets a conversion its Formatter accepts. ParseConversion turns the bytes before
// the letter into a Conversion, and Convert picks the function for the letter; numbers and strings
// end in Emit, which does the padding. No state outlives a call, so a format with several
// conversions is filled by passing the result of one call to the next.
enum class Formatter { kInt, kFloat, kString };

// Just the member that fits the Formatter is set and the others keep their defaults. text is a
// view, so the caller's string has to live until the call returns.
struct Value {
  int32_t integer = 0;
  float real = 0.0f;
  std::string_view text;
};

struct Conversion {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int32_t width = 0;
  int32_t precision = -1;  // none given
};

constexpr int kDefaultFloatDigits = 6;
// The widest single has 39 integer digits; sign and point fit in the rest.
constexpr size_t kFloatIntegerRoom = 48;

// A letter of another formatter is refused, which leaves it for a later call: the integer 5 turns
// "%s %d" into "%s 5".
bool IsConversion(Formatter formatter, char c) {
  switch (formatter) {
    case Formatter::kInt:
      return c == 'd' || c == 'D' || c == 'x' || c == 'X' || c == 'c' || c == 'b';
    case Formatter::kFloat:
      return c == 'f' || c == 'F';
    case Formatter::kString:
      return c == 's';
  }
  return false;
}

// Wider than the real grammar: "5-3" passes byte by byte here, and ParseConversion is what refuses
// it.
bool IsFieldByte(char c) {
  return c == '-' || c == '+' || c == ' ' || c == '#' || c == '.' || (c >= '0' && c <= '9');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits with the value clamped, so "%99999999999d" cannot overflow the count.
size_t ReadField(std::string_view body, size_t i, int32_t& field) {
  field = 0;
  for (; i < body.size() && IsDigit(body[i]); ++i) {
    // field is at most 16382 before the multiplication, so the sum stays within 163829. Digits
    // past the limit are still consumed, or ParseConversion would find them left over.
    if (field < kScriptFormatMaxField) field = field * 10 + (body[i] - '0');
    if (field > kScriptFormatMaxField) field = kScriptFormatMaxField;
  }
  return i;
}

// The bytes between "%" and the letter; false unless they are
// [flags][width][.precision]: a "*" there has no value to stand for.
bool ParseConversion(std::string_view body, Conversion& fields) {
  size_t i = 0;
  for (; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '-') {
      fields.left = true;
    } else if (c == '+') {
      fields.plus = true;
    } else if (c == ' ') {
      fields.space = true;
    } else if (c == '#') {
      // A "0" ahead of the width is a flag, so "05" reads as zero padding and width 5, while the
      // "0" in "10" belongs to the width.
      fields.alternate = true;
    } else if (c == '0') {
      fields.zero = true;
    } else {
      break;
    }
  }
  i = ReadField(body, i, fields.width);
  // Precision leaves -1 once there is a point, even with no digits after it: "%.f" means precision
  // 0.
  if (i < body.size() && body[i] == '.') i = ReadField(body, i + 1, fields.precision);
  return i == body.size();
}

// prefix (sign or 0x), `zeros` zeros, body, padded to the width the way printf does.
void Emit(std::string& out, const Conversion& fields, std::string_view prefix, size_t zeros,
          std::string_view body, bool zeroPadding) {
  const size_t length = prefix.size() + zeros + body.size();
  const size_t width = static_cast<size_t>(fields.width);
  const size_t pad = width > length ? width - length : 0;
  // Tested before the zero flag, so "-" wins when both are given and the padding is spaces on the
  // right.
  if (fields.left) {
    out += prefix;
    out.append(zeros, '0');
    out += body;
    out.append(pad, ' ');
  } else if (fields.zero && zeroPadding) {
    out += prefix;
    // The padding goes between the sign and the digits: "%05d" with -42 has length 3 and pad 2,
    // which gives "-0042".
    out.append(zeros + pad, '0');
    out += body;
  } else {
    out.append(pad, ' ');
    out += prefix;
    out.append(zeros, '0');
    out += body;
  }
}

void FormatInteger(std::string& out, const Conversion& fields, char letter, int32_t value) {
  char digits[16];
  std::string_view prefix;
  uint32_t magnitude = static_cast<uint32_t>(value);
  int base = 16;
  if (letter == 'd') {
    base = 10;
    if (value < 0) {
      // Negating as unsigned is defined for INT32_MIN too, which becomes 2147483648. The hex
      // letters skip this branch, so -1 prints as "ffffffff".
      magnitude = 0u - magnitude;
      prefix = "-";
    } else if (fields.plus) {
      prefix = "+";
    } else if (fields.space) {
      prefix = " ";
    }
  } else if (fields.alternate && value != 0) {
    prefix = letter == 'X' ? "0X" : "0x";
  }
  size_t count = 0;
  // An explicit precision of 0 prints no digits for the value 0, though a sign and the padding
  // still appear.
  if (fields.precision != 0 || magnitude != 0) {
    // A 32-bit magnitude needs at most 10 digits in these bases, so the 16 bytes suffice and the
    // error code need not be read.
    count = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, magnitude, base).ptr -
                                digits);
  }
  if (letter == 'X') {
    for (size_t i = 0; i < count; ++i) {
      if (digits[i] >= 'a') digits[i] = static_cast<char>(digits[i] - 'a' + 'A');
    }
  }
  const size_t precision = fields.precision < 0 ? 0 : static_cast<size_t>(fields.precision);
  const size_t zeros = precision > count ? precision - count : 0;
  // A given precision switches the zero flag off: "%08.3d" with 5 gives five spaces and then
  // "005".
  Emit(out, fields, prefix, zeros, {digits, count}, fields.precision < 0);
}

void FormatFixed(std::string& out, const Conversion& fields, double value) {
  std::string_view prefix;
  // signbit also catches negative zero, which a test for value < 0 would miss; the digits are
  // later made from the absolute value.
  if (std::signbit(value)) {
    prefix = "-";
  } else if (fields.plus) {
    prefix = "+";
  } else if (fields.space) {
    prefix = " ";
  }
  if (std::isnan(value) || std::isinf(value)) {
    Emit(out, fields, prefix, 0, std::isnan(value) ? "nan" : "inf", false);
    return;
  }
  const int precision = fields.precision < 0 ? kDefaultFloatDigits : fields.precision;
  char small[kFloatIntegerRoom + 64];
  std::string large;
  char* begin = small;
  size_t room = sizeof small;
  // The stack buffer has 112 bytes, so a precision up to 64 stays in it and a larger one moves to
  // the heap string.
  if (static_cast<size_t>(precision) + kFloatIntegerRoom > room) {
    large.resize(static_cast<size_t>(precision) + kFloatIntegerRoom);
    begin = large.data();
    room = large.size();
  }
  // One byte is held back from to_chars for the point that the "#" flag may add below.
  const std::to_chars_result written =
      std::to_chars(begin, begin + room - 1, std::fabs(value), std::chars_format::fixed, precision);
  if (written.ec != std::errc()) return;
  char* end = written.ptr;
  if (fields.alternate && precision == 0) *end++ = '.';
  Emit(out, fields, prefix, 0, {begin, static_cast<size_t>(end - begin)}, true);
}

void FormatText(std::string& out, const Conversion& fields, std::string_view text) {
  if (fields.precision >= 0 && text.size() > static_cast<size_t>(fields.precision)) {
    // Precision counts bytes of the text, not characters.
    text = text.substr(0, static_cast<size_t>(fields.precision));
  }
  Emit(out, fields, {}, 0, text, false);
}

// The code of a character: one byte up to 255 (negative codes too), else two.
void AppendCharCode(std::string& out, int32_t code) {
  // The low byte goes out first, so 0x4081 becomes the bytes 0x81 0x40, and -1 becomes the single
  // byte 0xFF.
  out += static_cast<char>(code & 0xFF);
  if (code > 255) out += static_cast<char>((code >> 8) & 0xFF);
}

void Convert(std::string& out, char letter, const Conversion& fields, const Value& value) {
  switch (letter) {
    case 'd':
    case 'x':
    case 'X':
      FormatInteger(out, fields, letter, value.integer);
      return;
    case 'D': {
      // Built apart so that the padding is widened with the digits: "%3D" with 5 gives two
      // full-width spaces and a full-width 5.
      std::string text;
      FormatInteger(text, fields, 'd', value.integer);
      out += ToFullWidth(text);
      return;
    }
    case 'c':
      AppendCharCode(out, value.integer);
      return;
    case 'b':
      out += value.integer != 0 ? "true" : "false";
      return;
    case 'f':
      FormatFixed(out, fields, static_cast<double>(value.real));
      return;
    case 'F': {
      std::string text;
      FormatFixed(text, fields, static_cast<double>(value.real));
      out += ToFullWidth(text);
      return;
    }
    case 's':
      FormatText(out, fields, value.text);
      return;
    default:
      return;
  }
}

void AppendDecimal(std::string& out, int32_t value) {
  char digits[16];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}

// The pass: copies the format up to its first conversion, fills that one and
// copies the rest as it stands ("%%" pairs after it stay pairs).
std::string Format(std::string_view format, Formatter formatter, const Value& value) {
  std::string out;
  out.reserve(format.size() + 16);
  const size_t n = format.size();
  size_t i = 0;
  while (i < n) {
    const char c = format[i];
    // A second byte can itself lie in the lead-byte range, so the pair is copied as one to keep
    // the walk in step. substr shortens the copy when a lead byte ends the format.
    if (platform::sjis::IsLeadByte(static_cast<uint8_t>(c))) {
      out.append(format.substr(i, 2));
      i += 2;
      continue;
    }
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < n && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // "%*d" becomes "%<value>d": the width comes from this call, the value
    // from the next one.
    if (formatter == Formatter::kInt) {
      size_t star = n;
      if (i + 1 < n && format[i + 1] == '*') {
        star = i + 1;
      } else if (i + 2 < n && format[i + 2] == '*') {
        star = i + 2;
      }
      if (star != n) {
        // Flags before the star are kept: "%-*d" with 6 becomes "%-6d". A negative value supplies
        // its own "-", which the next call reads as the left flag.
        out.append(format.substr(i, star - i));
        AppendDecimal(out, value.integer);
        out.append(format.substr(star + 1));
        return out;
      }
    }
    // A byte outside the fields grammar refuses the conversion as a letter would;
    // stopping there keeps the walk linear.
    size_t j = i + 1;
    while (j < n && IsFieldByte(format[j])) ++j;
    Conversion fields;
    if (j == n || !IsConversion(formatter, format[j]) ||
        !ParseConversion(format.substr(i + 1, j - i - 1), fields)) {
      // Only the "%" is passed over; the bytes after it are walked again as ordinary text.
      out += '%';
      ++i;
      continue;
    }
    Convert(out, format[j], fields, value);
    out.append(format.substr(j + 1));
    return out;
  }
  return out;
}

}  // namespace

std::string ScriptFormatInt(std::string_view format, int32_t value) {
  Value v;
  v.integer = value;
  return Format(format, Formatter::kInt, v);
}

std::string ScriptFormatFloat(std::string_view format, float value) {
  Value v;
  v.real = value;
  return Format(format, Formatter::kFloat, v);
}

std::string ScriptFormatString(std::string_view format, std::string_view value) {
  Value v;
  v.text = value;
  return Format(format, Formatter::kString, v);
}

std::string ToFullWidth(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (platform::sjis::IsLeadByte(c)) {
      out += text[i];
      if (i + 1 < text.size()) out += text[++i];
    } else if (c >= '0' && c <= '9') {
      out += '\x82';
      // '0' is 0x30 and maps to 0x4F, '9' is 0x39 and maps to 0x58, the second bytes of the
      // full-width digits after 0x82.
      out += static_cast<char>(c + 0x1F);
    } else if (c == ' ') {
      out += kFullWidthSpace;
    } else if (c == '-') {
      out += kFullWidthMinus;
    } else if (c == '.') {
      out += kFullWidthPeriod;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace trov3vm
