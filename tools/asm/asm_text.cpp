/*
 * Turns UTF-8 assembly words into Shift-JIS bytes and 32-bit numbers, and writes such values back
 * as words. The writing side checks itself against the reading side: a character, name or float is
 * written in its readable form only when converting it back gives the same bits, and otherwise
 * falls to an escape, a quoted text or a number. Type words build on the integer parser, the text
 * conversion and the name look-ups, with one table of type codes serving both directions. Nothing
 * keeps state between calls except a NameIndex, which the caller owns.
 */
#include "tools/asm/asm_text.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/sjis.h"
#include "platform/text.h"

namespace tools {
namespace {

bool IsAscii(unsigned char c) {
  return c < 0x80;
}

// Length of the UTF-8 character at s (by its first byte); 0 for a stray byte.
size_t Utf8Length(unsigned char c) {
  // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so they count as
  // stray, like a continuation byte. ASCII also gives 0, but ConvertRun passes only bytes of 0x80
  // and above.
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// Needs one whole character whose continuation bytes are already checked; each of those adds six
// bits. E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C, which is U+20AC.
uint32_t CodePoint(std::string_view ch) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(ch[i])); };
  switch (ch.size()) {
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default:
      return b(0);
  }
}

// Converts one run of non-ASCII characters; on failure finds the culprit, so the
// message can name it.
bool ConvertRun(std::string_view run, std::string& sjis, std::string& error) {
  std::string out;
  // The whole run is tried first and appended only on success; the walk below runs only to word
  // the error.
  if (platform::Utf8ToSjis(run, out)) {
    sjis += out;
    return true;
  }
  for (size_t i = 0; i < run.size();) {
    const size_t n = Utf8Length(static_cast<unsigned char>(run[i]));
    if (n == 0 || i + n > run.size()) {
      error = "malformed UTF-8 text";
      return false;
    }
    const std::string_view ch = run.substr(i, n);
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(ch[k]) & 0xC0) != 0x80) {
        error = "malformed UTF-8 text";
        return false;
      }
    }
    if (!platform::Utf8ToSjis(ch, out)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04" PRIX32, CodePoint(ch));
      error = "'" + std::string(ch) + "' (" + code + ") has no Shift-JIS form";
      return false;
    }
    i += n;
  }
  // Reached when each character converts alone although the run did not; the failure still has to
  // be reported.
  error = "malformed UTF-8 text";
  return false;
}

// The Shift-JIS character starting at `at` when it survives the trip to UTF-8 and
// back unchanged; its UTF-8 form in `utf8`, its byte count in `length`.
bool RoundTripCharacter(std::string_view sjis, size_t at, std::string& utf8, size_t& length) {
  const auto c = static_cast<unsigned char>(sjis[at]);
  if (platform::sjis::IsCodePageLeadByte(c)) {
    if (at + 1 >= sjis.size() ||
        !platform::sjis::IsTrailByte(static_cast<unsigned char>(sjis[at + 1])))
      return false;
    length = 2;
  } else if (c >= 0xA1 && c <= 0xDF) {
    // The single-byte half-width katakana of Shift-JIS.
    length = 1;
  } else {
    return false;
  }
  const std::string_view ch = sjis.substr(at, length);
  std::string back;
  // Two codes can share one Unicode character, and the way back then yields the other code, hence
  // the comparison. A result that starts with ASCII is refused because Utf8TextToSjis would copy
  // it as a plain byte and not convert it.
  return platform::SjisToUtf8(ch, utf8) && !utf8.empty() &&
         !IsAscii(static_cast<unsigned char>(utf8[0])) && platform::Utf8ToSjis(utf8, back) &&
         back == ch;
}

bool IsWordChar(unsigned char c) {
  // Bytes from 0x80 up all pass, so the parts of a multi-byte UTF-8 character need no decoding
  // here.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '@' || c == '.' || c >= 0x80;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// --- Types ---

enum class Family { kPlain, kStruct, kFunctype, kDelegate };

// One keyword with its four type codes: the plain value, the array, the reference and the
// reference to an array. For int these are 10, 14, 18 and 22.
struct BaseType {
  const char* name;
  int32_t value;
  int32_t array;  // -1: no such form
  int32_t ref;
  int32_t refArray;
  Family family;
};

// ORDER: FormatTypeWords takes the first entry that has a code.
constexpr BaseType kBaseTypes[] = {
    {"int", 10, 14, 18, 22, Family::kPlain},         {"float", 11, 15, 19, 23, Family::kPlain},
    {"string", 12, 16, 20, 24, Family::kPlain},      {"struct", 13, 17, 21, 25, Family::kStruct},
    {"functype", 27, 30, 31, 32, Family::kFunctype}, {"bool", 47, 50, 51, 52, Family::kPlain},
    {"delegate", 63, 66, 67, 68, Family::kDelegate}, {"void", 0, -1, -1, -1, Family::kPlain},
    {"mainsystem", 26, -1, -1, -1, Family::kPlain},
};

const BaseType* FindBase(std::string_view name) {
  for (const auto& b : kBaseTypes)
    if (name == b.name) return &b;
  return nullptr;
}

const NameIndex* IndexOf(Family f, const TypeNameTables& t) {
  switch (f) {
    case Family::kStruct:
      return t.structIndex;
    case Family::kFunctype:
      return t.functypeIndex;
    case Family::kDelegate:
      return t.delegateIndex;
    default:
      return nullptr;
  }
}

const std::vector<std::string>* TableOf(Family f, const TypeNameTables& t) {
  switch (f) {
    case Family::kStruct:
      return t.structs;
    case Family::kFunctype:
      return t.functypes;
    case Family::kDelegate:
      return t.delegates;
    default:
      return nullptr;
  }
}

// Gives -1 for no match and -2 for several. The index wins over the scan, so it must have been
// built from the same table; with neither present the name simply counts as unknown.
int32_t FindTypeName(Family f, const TypeNameTables& t, std::string_view sjis) {
  if (const NameIndex* index = IndexOf(f, t)) return index->Find(sjis);
  const auto* table = TableOf(f, t);
  return table ? FindUniqueName(*table, sjis) : -1;
}

const char* FamilyNoun(Family f) {
  switch (f) {
    case Family::kStruct:
      return "struct";
    case Family::kFunctype:
      return "functype";
    default:
      return "delegate";
  }
}

// Gives at least one part, so callers may read parts[0] even for an empty text; neighbouring
// separators give empty parts. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool ParseNumericType(std::string_view word, TypeSpec& typeSpec, std::string& error) {
  const auto parts = Split(word, ':');
  // Parts left out keep these defaults, so "14:3:2" gives type 14, struct 3, rank 2, while a bare
  // "14" has rank 0, unlike "array@int", whose rank is 1. The count is checked before the loop
  // because only three values fit.
  int32_t values[3] = {0, -1, 0};
  if (parts.size() > 3) {
    error = "unknown type '" + std::string(word) + "'";
    return false;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!ParseIntegerLiteral(parts[i], values[i])) {
      error = "unknown type '" + std::string(word) + "'";
      return false;
    }
  }
  typeSpec = TypeSpec{values[0], values[1], values[2]};
  return true;
}

// A struct, functype or delegate named in a type: a number or a unique name.
bool ResolveTypeTarget(Family family, std::string_view text, const TypeNameTables& tables,
                       int32_t& index, std::string& error) {
  // The first character decides, so a name starting with a digit is never looked up. The number is
  // not checked against the table: -1 and indexes past its end are accepted, which FormatTypeWords
  // relies on.
  if (!text.empty() && (IsDigit(text[0]) || text[0] == '-')) {
    if (ParseIntegerLiteral(text, index)) return true;
    error = "bad " + std::string(FamilyNoun(family)) + " number '" + std::string(text) + "'";
    return false;
  }
  std::string sjis;
  if (!Utf8TextToSjis(text, sjis, error)) return false;
  index = FindTypeName(family, tables, sjis);
  // This test has to come before the one for negative values, which would report a repeated name
  // as unknown.
  if (index == -2) {
    error =
        std::string("several ") + FamilyNoun(family) + "s are named '" + std::string(text) + "'";
    return false;
  }
  if (index < 0) {
    error = std::string("unknown ") + FamilyNoun(family) + " '" + std::string(text) + "'";
    return false;
  }
  return true;
}

}  // namespace

// --- Text ---

bool Utf8TextToSjis(std::string_view utf8, std::string& sjis, std::string& error) {
  sjis.clear();
  for (size_t i = 0; i < utf8.size();) {
    if (IsAscii(static_cast<unsigned char>(utf8[i]))) {
      sjis.push_back(utf8[i++]);
      continue;
    }
    size_t end = i;
    while (end < utf8.size() && !IsAscii(static_cast<unsigned char>(utf8[end]))) ++end;
    // ASCII is copied one byte at a time and only the stretches between go through the converter.
    // On failure, what was converted so far stays in the output.
    if (!ConvertRun(utf8.substr(i, end - i), sjis, error)) return false;
    i = end;
  }
  return true;
}

bool DecodeQuotedText(std::string_view inside, std::string& sjis, std::string& error) {
  sjis.clear();
  std::string part;
  size_t literal = 0;
  // Converts the plain stretch from the last escape up to this point. It goes through a separate
  // string because Utf8TextToSjis clears its output and would wipe the bytes already decoded.
  auto flush = [&](size_t end) {
    if (!Utf8TextToSjis(inside.substr(literal, end - literal), part, error)) return false;
    sjis += part;
    return true;
  };
  for (size_t i = 0; i < inside.size(); ++i) {
    // Searching bytewise works because the input is UTF-8, where a backslash byte is never part of
    // a longer character; in Shift-JIS it can be a trail byte.
    if (inside[i] != '\\') continue;
    if (!flush(i)) return false;
    if (i + 1 >= inside.size()) {
      error = "a text cannot end with '\\'";
      return false;
    }
    const char e = inside[++i];
    switch (e) {
      case '\\':
      case '"':
        sjis.push_back(e);
        break;
      case 'n':
        sjis.push_back('\n');
        break;
      case 'r':
        sjis.push_back('\r');
        break;
      case 't':
        sjis.push_back('\t');
        break;
      case 'x': {
        unsigned value = 0;
        // The index stands on the 'x', so three bytes must remain: the 'x' and its two digits.
        if (inside.size() - i < 3) {
          error = "'\\x' needs two hexadecimal digits";
          return false;
        }
        const auto* first = inside.data() + i + 1;
        auto [end, ec] = std::from_chars(first, first + 2, value, 16);
        // Parsing stops quietly at the first character that is no hexadecimal digit, so "4g"
        // succeeds with one digit and only the end position gives it away.
        if (ec != std::errc() || end != first + 2) {
          error = "'\\x' needs two hexadecimal digits";
          return false;
        }
        sjis.push_back(static_cast<char>(value));
        // Leaves the index on the last digit, so the next plain stretch starts right behind it.
        i += 2;
        break;
      }
      default:
        error = std::string("unknown escape '\\") + e + "'";
        return false;
    }
    literal = i + 1;
  }
  return flush(inside.size());
}

std::string QuoteText(std::string_view sjis) {
  std::string out = "\"";
  char hex[8];
  for (size_t i = 0; i < sjis.size();) {
    const auto c = static_cast<unsigned char>(sjis[i]);
    std::string utf8;
    size_t length = 0;
    // Must come before the printable range, which includes both characters and would write them
    // without their backslash.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (RoundTripCharacter(sjis, i, utf8, length)) {
      out += utf8;
      // Steps over the whole character, trail byte included; the other branches consume a single
      // byte.
      i += length;
      continue;
    } else {
      // One byte at a time: a lead byte without a valid partner becomes an escape and the next
      // byte is judged afresh. The escape has exactly two digits, so a digit that follows is not
      // drawn into it.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
    ++i;
  }
  out += '"';
  return out;
}

bool IsBareWord(std::string_view utf8) {
  if (utf8.empty()) return false;
  const char first = utf8[0];
  // A leading digit is what makes ParseTypeWords and ResolveTypeTarget read a number instead of a
  // name.
  if (IsDigit(first) || first == '.' || first == '@') return false;
  for (char ch : utf8)
    if (!IsWordChar(static_cast<unsigned char>(ch))) return false;
  return true;
}

bool BareNameWord(std::string_view sjis, std::string& word) {
  std::string back;
  // The word is filled in before the checks are done, so it can hold text even when the answer is
  // false; callers must not use it then.
  return platform::SjisToUtf8(sjis, word) && IsBareWord(word) && platform::Utf8ToSjis(word, back) &&
         back == sjis;
}

std::string FormatName(std::string_view sjis) {
  std::string word;
  return BareNameWord(sjis, word) ? word : QuoteText(sjis);
}

int32_t FindUniqueName(const std::vector<std::string>& names, std::string_view name) {
  int32_t found = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != name) continue;
    if (found >= 0) return -2;
    found = static_cast<int32_t>(i);
  }
  return found;
}

NameIndex::NameIndex(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    // try_emplace leaves an existing entry alone, so the lowest index survives. For the names a,
    // b, a the entry for a keeps 0 and is marked as repeated: Find gives -2 and First gives 0.
    // Names added to the table later are not seen.
    const auto [it, added] = entries_.try_emplace(names[i], Entry{static_cast<int32_t>(i)});
    if (!added) it->second.several = true;
  }
}

int32_t NameIndex::Find(std::string_view name) const {
  const auto it = entries_.find(std::string(name));
  if (it == entries_.end()) return -1;
  return it->second.several ? -2 : it->second.first;
}

int32_t NameIndex::First(std::string_view name) const {
  const auto it = entries_.find(std::string(name));
  return it == entries_.end() ? -1 : it->second.first;
}

std::string UniqueBareName(const std::vector<std::string>& names, int32_t i) {
  return UniqueBareName(names, nullptr, i);
}

std::string UniqueBareName(const std::vector<std::string>& names, const NameIndex* index,
                           int32_t i) {
  std::string word;
  if (i < 0 || static_cast<size_t>(i) >= names.size()) return word;
  const int32_t found = index ? index->Find(names[i]) : FindUniqueName(names, names[i]);
  // A repeated name gives -2 and so never equals i. The clearing matters because BareNameWord may
  // have filled the word before refusing it.
  if (found != i || !BareNameWord(names[i], word)) word.clear();
  return word;
}

// --- Literals ---

bool ParseIntegerLiteral(std::string_view text, int32_t& word) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The sign is already gone, so "-0x10" is -16. A lone "0x" is too short for this branch and
  // fails below at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  // The limits differ so that both signed and unsigned spellings of a word are accepted:
  // 4294967295 and -1 give the same bits, while -2147483649 is refused.
  if (negative ? value > 0x80000000ull : value > 0xFFFFFFFFull) return false;
  // The subtraction wraps around in 64 bits and its low half is the two's complement: 1 becomes
  // 0xFFFFFFFF.
  const uint64_t bits = negative ? (0 - value) : value;
  word = static_cast<int32_t>(static_cast<uint32_t>(bits));
  return true;
}

bool ParseFloatLiteral(std::string_view text, int32_t& bits) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  // The full text is passed on, sign included, so "-0x1" negates the integer and gives the bits
  // 0xFFFFFFFF; it does not flip the sign of a float.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    return ParseIntegerLiteral(text, bits);
  // from_chars alone would also take a second minus sign and spellings such as "infinity", so the
  // permitted beginnings are checked first.
  if (digits.empty() ||
      !(IsDigit(digits[0]) || digits[0] == '.' || digits == "inf" || digits == "nan"))
    return false;
  float value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  // The sign is applied by hand because from_chars refuses a plus. Negating zero keeps the sign
  // bit, so "-0" differs from "0".
  if (text[0] == '-') value = -value;
  std::memcpy(&bits, &value, sizeof bits);
  return true;
}

std::string FormatFloatBits(int32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  char text[48];
  if (std::isfinite(value)) {
    // Nine significant digits are enough to tell any two finite singles apart. 16777216 reads back
    // wrongly as "1.677722e+07" with seven digits and comes out as "16777216" with eight.
    // Infinities and NaNs skip the loop and are written as raw bits, which keeps a NaN's payload.
    for (int precision = 1; precision <= 9; ++precision) {
      std::snprintf(text, sizeof text, "%.*g", precision, static_cast<double>(value));
      int32_t back;
      if (ParseFloatLiteral(text, back) && back == bits) return text;
    }
  }
  std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<uint32_t>(bits));
  return text;
}

// --- Value types ---

bool ParseTypeWords(std::string_view word, bool isRef, const TypeNameTables& tables,
                    TypeSpec& typeSpec, std::string& error) {
  const std::string shown = (isRef ? "ref " : "") + std::string(word);
  const std::string unknown = "unknown type '" + shown + "'";
  if (word.empty()) {
    error = isRef ? "'ref' needs a type after it" : "missing type";
    return false;
  }
  if (IsDigit(word[0]) || word[0] == '-') {
    if (isRef) {
      error = "a numeric type cannot follow 'ref'";
      return false;
    }
    return ParseNumericType(word, typeSpec, error);
  }
  // "array@struct@Foo@2" splits into four parts, taken from left to right: the array mark, the
  // keyword, the target and the rank. With Foo at index 5 the result is code 17, struct 5, rank 2.
  const auto parts = Split(word, '@');
  size_t i = 0;
  const bool array = parts[0] == "array";
  if (array) ++i;
  if (i >= parts.size()) {
    error = unknown;
    return false;
  }
  const std::string_view head = parts[i++];
  const BaseType* base = FindBase(head);
  Family family = Family::kPlain;
  int32_t target = -1;
  if (base != nullptr) {
    family = base->family;
    // After struct, functype or delegate the next part is always the target, never a rank:
    // "array@struct@2" is an array of struct number 2 with rank 1. Without such a part the target
    // stays -1.
    if (family != Family::kPlain && i < parts.size() &&
        !ResolveTypeTarget(family, parts[i++], tables, target, error))
      return false;
  } else {
    std::string sjis;
    if (!Utf8TextToSjis(head, sjis, error)) return false;
    int found = 0;
    for (Family f : {Family::kStruct, Family::kFunctype, Family::kDelegate}) {
      const int32_t index = FindTypeName(f, tables, sjis);
      if (index == -1) continue;
      // A name repeated inside one table counts as two, so it is ambiguous even when the other
      // tables lack it.
      found += index == -2 ? 2 : 1;
      family = f;
      target = index;
    }
    if (found == 0) {
      error = unknown;
      return false;
    }
    if (found > 1) {
      error = "type name '" + std::string(head) + "' is ambiguous; write struct@, functype@ or " +
              "delegate@ before it";
      return false;
    }
    // Each of the three named families has exactly one entry, so this finds the codes for a type
    // given by its name alone.
    for (const auto& b : kBaseTypes)
      if (b.family == family) base = &b;
  }
  int32_t rank = array ? 1 : 0;
  if (array && i < parts.size()) {
    if (!ParseIntegerLiteral(parts[i++], rank) || rank < 0) {
      error = unknown;
      return false;
    }
  }
  // Parts left over are an error, such as the 2 in "int@2", since a rank is read only after array.
  if (i != parts.size()) {
    error = unknown;
    return false;
  }
  // "ref array@int" takes the refArray code, 22. A code of -1 marks a form the type lacks, as with
  // void and mainsystem.
  const int32_t code =
      array ? (isRef ? base->refArray : base->array) : (isRef ? base->ref : base->value);
  if (code < 0) {
    error = "'" + std::string(base->name) + "' cannot be " +
            (array ? "an array element" : "referenced");
    return false;
  }
  typeSpec = TypeSpec{code, target, rank};
  return true;
}

int32_t DefaultArrayRank(int32_t type) {
  // void and mainsystem hold -1 in both array fields, so a type of -1 matches them; the test for a
  // non-negative type gives it rank 0.
  for (const auto& base : kBaseTypes)
    if (type == base.array || type == base.refArray) return type >= 0 ? 1 : 0;
  return 0;
}

std::string FormatTypeWords(const TypeSpec& typeSpec, const TypeNameTables& tables) {
  auto numeric = [&] {
    std::string text = std::to_string(typeSpec.type);
    // The fields are told apart by position, so a rank forces the struct field out even when it is
    // -1: "10:-1:2".
    if (typeSpec.structType != -1 || typeSpec.arrayRank != 0)
      text += ":" + std::to_string(typeSpec.structType);
    if (typeSpec.arrayRank != 0) text += ":" + std::to_string(typeSpec.arrayRank);
    return text;
  };
  for (const auto& base : kBaseTypes) {
    bool array, ref;
    if (typeSpec.type == base.value) {
      array = ref = false;
    } else if (typeSpec.type == base.array) {
      array = true, ref = false;
    } else if (typeSpec.type == base.ref) {
      array = false, ref = true;
    } else if (typeSpec.type == base.refArray) {
      array = ref = true;
    } else {
      continue;
    }
    std::string target;
    if (base.family == Family::kPlain) {
      // The named form of a plain type has no place for a struct number, so int with struct 3 is
      // written "10:3".
      if (typeSpec.structType != -1) return numeric();
    } else if (typeSpec.structType != -1) {
      const auto* table = TableOf(base.family, tables);
      target = table ? UniqueBareName(*table, IndexOf(base.family, tables), typeSpec.structType)
                     : std::string();
      // A name containing '@' would be split apart on reading. Such names, those equal to a type
      // word, and those missing, repeated or unable to stand bare are replaced by their number.
      if (target.empty() || target.find('@') != std::string::npos || FindBase(target) != nullptr ||
          target == "array" || target == "ref")
        target = std::to_string(typeSpec.structType);
    }
    std::string rank;
    if (array) {
      // ParseTypeWords refuses a negative rank after '@', so only the numeric form can carry it.
      if (typeSpec.arrayRank < 0) return numeric();
      if (typeSpec.arrayRank != 1) {
        rank = std::to_string(typeSpec.arrayRank);
        // Fills the target's place, as the rank would otherwise be read as the target: type 17
        // without a struct and with rank 2 becomes "array@struct@-1@2".
        if (base.family != Family::kPlain && target.empty()) target = "-1";
      }
    } else if (typeSpec.arrayRank != 0) {
      return numeric();
    }
    std::string text = ref ? "ref " : "";
    if (array) text += "array@";
    text += base.name;
    if (!target.empty()) text += "@" + target;
    if (!rank.empty()) text += "@" + rank;
    return text;
  }
  return numeric();
}

// --- System calls ---

namespace {

// ORDER: by system-call number.
constexpr const char* kSystemCalls[kSystemCallCount] = {
    "system.Exit",
    "system.GlobalSave",
    "system.GlobalLoad",
    "system.LockPeek",
    "system.UnlockPeek",
    "system.Reset",
    "system.Output",
    "system.MsgBox",
    "system.ResumeSave",
    "system.ResumeLoad",
    "system.ExistFile",
    "system.OpenWeb",
    "system.GetSaveFolderName",
    "system.GetTime",
    "system.GetGameName",
    "system.Error",
    "system.ExistSaveFile",
    "system.IsDebugMode",
    "system.MsgBoxOkCancel",
    "system.GetFuncStackName",
    "system.Peek",
    "system.Sleep",
    "system.ResumeWriteComment",
    "system.ResumeReadComment",
    "system.GroupSave",
    "system.GroupLoad",
    "system.DeleteSaveFile",
    "system.ExistFunc",
    "system.CopySaveFile",
};

}  // namespace

const char* SystemCallName(int32_t number) {
  return number >= 0 && number < kSystemCallCount ? kSystemCalls[number] : nullptr;
}

int32_t FindSystemCall(std::string_view name) {
  for (int32_t i = 0; i < kSystemCallCount; ++i) {
    // A view is built from each entry, so the table must really hold kSystemCallCount names; one
    // too few would leave a null pointer at its end.
    const std::string_view full = kSystemCalls[i];
    // Seven is the length of "system.", which every entry must therefore start with; "Exit" and
    // "system.Exit" both give 0.
    if (name == full || name == full.substr(7)) return i;
  }
  return -1;
}

}  // namespace tools
