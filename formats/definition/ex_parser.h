// The definition text syntax: reads a preprocessed token list into the definition
// store. Top level items, values, arrays, trees, and the tables with their column
// format, rows, key check and nested formats. Every error goes to the debug log and
// the load log; the first one ends the parse, keeping the nodes made before it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/definition/ex_expression.h"
#include "formats/definition/ex_store.h"
#include "formats/definition/ex_tokenizer.h"

namespace exfile {

class CEXParser {
 public:
  // Nested column formats (and so nested data blocks) deeper than this are refused:
  // each level is a frame of the recursive reading.
  static constexpr int kMaxTableDepth = 64;

  CEXParser(CEXStore& store, std::string* loadLog);

  // Asked every few thousand tokens: once it answers true the parse gives up (false)
  // with nothing more reported.
  void SetStop(const std::function<bool()>& stop) { stop_ = &stop; }
  bool Stopped() const { return stopped_; }

  // True when every item was read.
  bool Parse(const std::vector<CEXToken>& tokens);

 private:
  // A value's optional sign and cast, then what the value table accepts.
  struct Prefix {
    bool negate = false;
    bool hasSign = false;
    const CEXToken* cast = nullptr;  // "int" or "float"
  };
  enum class Site { kValue, kElement, kDefault, kCell };

  // Each step reads from the cursor and leaves it on its own last token.
  bool ParseValue(CEXNode& node);
  bool ParseArray(CEXNode& node);
  bool ParseTree(CEXNode& node);
  bool ParseTable(CEXNode& node);
  bool ParseFormat(std::vector<CEXColumn>& format, int depth);
  bool ParseDefault(CEXColumn& column, std::string_view typeWord);
  bool ParseRows(const std::vector<CEXColumn>& format, std::vector<std::vector<CEXNode*>>& rows,
                 int depth);
  // From the cell's first token; an empty cell (its default) leaves the cursor on
  // its separator and sets `empty`.
  bool ParseCell(const CEXColumn& column, CEXNode& cell, int depth, bool& empty);
  // True when the check found an error that fails the table.
  bool CheckKeys(const std::vector<CEXColumn>& format,
                 const std::vector<std::vector<CEXNode*>>& rows);
  // True when the check passed.
  bool CheckNestedFormats(const std::vector<CEXColumn>& format,
                          const std::vector<std::vector<CEXNode*>>& rows);

  // The sign and cast before a value; `t` moves to the token after them. False
  // (reported) when the tokens end or the cast is "string" or "key".
  bool ReadPrefix(const CEXToken*& t, Prefix& prefix, Site site);
  // From the "(" at the cursor to its ")"; `open` names the "(" in the syntax report
  // (null where the report has no token).
  bool ReadExpression(const CEXToken* open, CEXValue& value);
  // What ReadNumber found at its token: a value, a reported refusal, or neither a
  // numeral nor a "(" (nothing reported, the caller tries its other kinds).
  enum class Number { kRead, kRefused, kNone };
  // The numeral or expression at `t`. With `columnType` the numeral must suit it
  // (integer text for EX_INT, other text for EX_FLOAT, none for other types);
  // `open` as for ReadExpression.
  Number ReadNumber(const CEXToken* t, std::optional<int32_t> columnType, const CEXToken* open,
                    CEXValue& value);
  static void ApplyPrefix(const Prefix& prefix, CEXValue& value);
  static void StoreValue(const CEXValue& value, CEXNode& node);

  const CEXToken* Current() const;
  const CEXToken* Next();

  // The message alone (and a line feed).
  void Report(std::string_view message);
  // The message, then "　" and the token's description; with no token the load log
  // gets the message without a line feed.
  void Report(const CEXToken* token, std::string_view message);

  CEXStore& store_;
  std::string* loadLog_;
  const std::vector<CEXToken>* tokens_ = nullptr;
  size_t cursor_ = 0;
  const std::function<bool()>* stop_ = nullptr;
  uint32_t steps_ = 0;
  bool stopped_ = false;
};

}  // namespace exfile
