// The definition text tokenizer: Shift-JIS bytes -> tokens with a kind and a line,
// and the three steps that run over the list before the parser does: "#include"
// splices included files in, numerals are checked, "#define" names are replaced.
// Text stays Shift-JIS throughout; nothing converts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exfile {

// ORDER: the codes are the system's; DescribeToken names them.
enum : int32_t {
  TOKEN_NONE = 0,  // fits no other kind and holds a full stop (a.b, .5)
  TOKEN_DATATYPE = 1,
  TOKEN_SYSTEM = 2,
  TOKEN_SEMICOLON = 3,
  TOKEN_COMMA = 4,
  TOKEN_BLOCK_DEFINE_S = 5,
  TOKEN_BLOCK_DEFINE_E = 6,
  TOKEN_BLOCK_DATA_S = 7,
  TOKEN_BLOCK_DATA_E = 8,
  TOKEN_BLOCK_ARRAY_S = 9,
  TOKEN_BLOCK_ARRAY_E = 10,
  TOKEN_EQUAL = 11,
  TOKEN_ASTERISK = 12,
  TOKEN_SLASH = 13,
  TOKEN_PLUS = 14,
  TOKEN_MINUS = 15,
  TOKEN_NUMERAL = 16,
  TOKEN_STRING = 17,
  TOKEN_DATANAME = 18,
  TOKEN_LT = 19,
  TOKEN_GT = 20,
  TOKEN_MONADIC = 21,  // 21 to 23 only inside expressions
  TOKEN_LSHIFT = 22,
  TOKEN_RSHIFT = 23,
  TOKEN_PERCENT = 24,
  TOKEN_AND = 25,
  TOKEN_OR = 26,
  TOKEN_XOR = 27,
  TOKEN_TILDE = 28,
  TOKEN_COMMENT = 29,  // named only: no token has it
};

struct CEXToken {
  std::string text;  // a string token's text is without its quotes
  int32_t kind = 0;
  int32_t line = 0;  // 1-based, in the token's own file
};

// "【Line：%d】【Name：%s】【Type：%s】" for the token.
std::string DescribeToken(const CEXToken& token);

// Numeric texts. Integer text: an optional sign, then only digits; float text: an
// optional sign, then digits and exactly one full stop. Read in the "C" locale.
bool IsIntegerText(std::string_view text);
bool IsFloatText(std::string_view text);
// False when there is no digit. Beyond int32 the low 32 bits are kept and
// `wrapped` (when given) is set.
bool ReadIntegerText(std::string_view text, int32_t& value, bool* wrapped = nullptr);
// False unless float text with a digit; beyond the float range it is infinite.
bool ReadFloatText(std::string_view text, float& value);

// Tokens made, checked or parsed between two asks of a load's stop.
inline constexpr uint32_t kTokensPerAsk = 1u << 16;

class CEXTokenizer {
 public:
  // loadLog: the load's log (may be null); reports go there and to the debug log.
  explicit CEXTokenizer(std::string* loadLog);

  // Asked between the pieces of each file's read and every kTokensPerAsk tokens of
  // each step (includes read too): once it answers true, every step gives up (false)
  // with nothing reported, and Stopped() tells so.
  void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }
  bool Stopped() const { return stopped_; }

  // Reads and tokenises a file (engine name); a file that cannot be read gives no
  // tokens and no report.
  void Open(std::string_view path);
  // Appends the tokens of the bytes, ending with "#EOF".
  bool Tokenize(std::span<const uint8_t> bytes);
  // includeList is shared by the whole load; a file is included at most once.
  bool ExpandIncludes(std::vector<std::string>& includeList);
  bool CheckNumerals();
  bool ApplyDefines();

  // Include names must lead inside this folder (a host path, or an engine name the
  // process resolver knows); empty: only the resolver's own roots apply.
  void SetRootFolder(std::string_view hostOrEngineFolder);

  const std::vector<CEXToken>& Tokens() const { return tokens_; }
  const std::string& Path() const { return path_; }
  // Advances the cursor; none past the last token.
  const CEXToken* Next();

  // The preprocessing steps' report: the message to the debug log; with a token,
  // "　" and its description as one line to the debug log and to the load log.
  void Report(const CEXToken* token, std::string_view message);

 private:
  // The path's resolved host form when it resolves, else the path itself: what the
  // include list holds, so two spellings of one file are one entry.
  static std::string IncludeIdentity(std::string_view path);
  bool InsideRoot(std::string_view path) const;

  // Asks the stop once in kTokensPerAsk calls; true from the first true answer on.
  bool Ask();
  // The same, asking now: for steps a megabyte of text long.
  bool AskNow();

  std::string path_;
  std::vector<CEXToken> tokens_;
  int32_t cursor_ = 0;
  std::string* loadLog_ = nullptr;
  std::string root_;
  std::function<bool()> stop_;
  uint32_t steps_ = 0;
  bool stopped_ = false;
};

}  // namespace exfile
