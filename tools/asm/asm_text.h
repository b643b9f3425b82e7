// The words the assembly language shares between the assembler and the dumper:
// quoted texts, bare names, integer and float literals, value-type names and
// system-call names. Texts of the image are Shift-JIS; the assembly is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tools {

// --- Text ---

// UTF-8 -> Shift-JIS. ASCII is copied as it is; every other character must have a
// Shift-JIS form. False with a message naming the first character that has none
// (or the malformed UTF-8).
bool Utf8TextToSjis(std::string_view utf8, std::string& sjis, std::string& error);
// The inside of a quoted text (UTF-8 with escapes \\ \" \n \r \t \xNN) -> Shift-JIS.
// An escaped byte is taken as it is, without conversion.
bool DecodeQuotedText(std::string_view inside, std::string& sjis, std::string& error);
// A Shift-JIS text as a quoted assembly text that decodes to the same bytes:
// characters that survive the trip to UTF-8 and back are written as UTF-8, every
// other byte (and control bytes) as \xNN.
std::string QuoteText(std::string_view sjis);
// A name as a bare word when it can stand bare (see IsBareWord), else quoted.
std::string FormatName(std::string_view sjis);
// The UTF-8 word of a Shift-JIS name when it can stand bare; false otherwise.
bool BareNameWord(std::string_view sjis, std::string& word);
// Letters, digits, '_', '$', '@', '.' and non-ASCII characters; not starting with a
// digit, '.' or '@'.
bool IsBareWord(std::string_view utf8);

// Index of the only name equal to `name`; -1 when none, -2 when several.
int32_t FindUniqueName(const std::vector<std::string>& names, std::string_view name);
// FindUniqueName for one table without a scan per question: tables of many names
// asked about many times were quadratic. Made once the table is complete.
class NameIndex {
 public:
  NameIndex() = default;
  explicit NameIndex(const std::vector<std::string>& names);
  // As FindUniqueName.
  int32_t Find(std::string_view name) const;
  // The first index of the name; -1 when none.
  int32_t First(std::string_view name) const;

 private:
  struct Entry {
    int32_t first = -1;
    bool several = false;
  };
  std::unordered_map<std::string, Entry> entries_;
};

// The word standing for entry i of a table: its bare name when that name is unique,
// else empty.
std::string UniqueBareName(const std::vector<std::string>& names, int32_t i);
// The same with the table's index (none: a scan).
std::string UniqueBareName(const std::vector<std::string>& names, const NameIndex* index,
                           int32_t i);

// --- Literals ---

// Decimal or 0x-hexadecimal, optionally signed, from -2147483648 to 4294967295;
// the result is the 32-bit word.
bool ParseIntegerLiteral(std::string_view text, int32_t& word);
// A float operand: a hexadecimal literal gives the raw bits; a decimal number
// (with or without fraction and exponent), "inf" or "nan" (optionally signed)
// gives the bits of the nearest single.
bool ParseFloatLiteral(std::string_view text, int32_t& bits);
// The shortest decimal that reads back as the same bits; non-finite values as
// their 0x bits.
std::string FormatFloatBits(int32_t bits);

// --- Value types ---

// The image's name tables (Shift-JIS) that type words refer to.
struct TypeNameTables {
  const std::vector<std::string>* structs = nullptr;
  const std::vector<std::string>* functypes = nullptr;
  const std::vector<std::string>* delegates = nullptr;
  // Their indexes, when the caller keeps them (else each look-up scans).
  const NameIndex* structIndex = nullptr;
  const NameIndex* functypeIndex = nullptr;
  const NameIndex* delegateIndex = nullptr;
};

struct TypeSpec {
  int32_t type = 0;
  int32_t structType = -1;
  int32_t arrayRank = 0;
};

// Parses one type: `word`, or `ref` followed by `word` when `isRef`. Forms:
//   void int float string bool mainsystem
//   struct[@X] functype[@X] delegate[@X]   X: a name of that table or a number
//   NAME                                    a struct, functype or delegate name
//   array@ELEMENT[@RANK]                    ELEMENT: any of the above but void
//                                           and mainsystem; RANK defaults to 1
//   ref T                                   T: a non-ref form but void/mainsystem
//   CODE[:STRUCT[:RANK]]                    numbers, taken as they are
bool ParseTypeWords(std::string_view word, bool isRef, const TypeNameTables& tables,
                    TypeSpec& typeSpec, std::string& error);
// The array rank a type word implies: 1 for the array and reference-to-array
// codes, 0 for the others.
int32_t DefaultArrayRank(int32_t type);
// The canonical words of a type, the inverse of ParseTypeWords: the named form when
// it reads back as the same three numbers, else the numeric form.
std::string FormatTypeWords(const TypeSpec& typeSpec, const TypeNameTables& tables);

// --- System calls ---

inline constexpr int32_t kSystemCallCount = 29;
// "system.Exit" ... "system.CopySaveFile"; nullptr outside the table.
const char* SystemCallName(int32_t number);
// By full name or by the part after "system."; -1 when unknown.
int32_t FindSystemCall(std::string_view name);

}  // namespace tools
