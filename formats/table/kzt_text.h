// The text form of a KZT table: scrambled Shift-JIS statements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/table/kzt_loader.h"

namespace kzt {

class CApp final : public CTable {
 public:
  CApp() = default;

  bool Load(const char* path) override;

 private:
  enum class TokenKind { kNone, kWord, kMark, kNumber, kKey };
  struct Token {
    TokenKind kind = TokenKind::kNone;
    std::string text;  // a word, a key (without its quotes) or a mark
    int32_t number = 0;
  };

  bool ParseStatements(const std::string& path);
  bool ParseAssignment(int32_t& target, const char* noEquals, const char* noNumber);
  bool ParseNumofLink();
  bool ParseNumofDWORD();
  bool ParseNumofString();
  bool ParseDefaultDWORD();
  bool ParseDataBlock();
  bool ParseDWORDBlock();
  bool ParseEntryValues(int32_t first, int32_t last);

  void SkipBlanks();
  // The next token; false (and the token-error flag) for a character that starts
  // none. With `signedNumber` a "-" directly before digits belongs to the number.
  bool ReadToken(Token& token, bool signedNumber);
  bool ReadNumber(int32_t& value);
  // Consumes the mark when it stands next; otherwise the position stays.
  bool ExpectMark(char mark);
  bool Fail(const char* message);  // logs it after the line number; answers false

  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  bool tokenError_ = false;
  // The stop answered true: every later token read fails, nothing more is logged.
  bool stopped_ = false;
  uint32_t tokens_ = 0;
  int32_t line_ = 1;
};

}  // namespace kzt
