/*
 * Property text is parsed by descent over one tokenizer: ParsePRP loops over definitions,
 * ParsePRPValues takes a single value or a bracketed list, and ParsePRPValue turns one token into
 * a typed value. The tokenizer carries the reading position, so each step goes on where the last
 * one stopped. ParsePRPValue reports nothing itself; the levels above each add their own report as
 * a failure passes up.
 */
#include "engine3d/model/prp_parser.h"

#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/text_tokenizer.h"

namespace harroengine {

namespace msg = messages::engine3d;

bool ParsePRP(std::string_view text, PRPDefinitionList& definitions) {
  definitions.clear();
  CTextTokenizer tokenizer(text);
  std::string token;
  TokenKind kind = TokenKind::kError;
  // Each pass takes one definition; the text runs out before its own length can.
  while (true) {
    if (!tokenizer.NextToken(token, kind)) {
      // The text may end only here, between definitions; after a name has been read, running out
      // is a failure.
      if (kind == TokenKind::kEnd) return true;
      return ReportEngineError(msg::kPrpIdentifierMissing);
    }
    if (kind != TokenKind::kIdentifier)
      return ReportEngineError(msg::kPrpNotIdentifier, token.c_str());
    PRPDefinition definition;
    definition.name = token;
    if (!tokenizer.Expect("=")) return ReportEngineError(msg::kPrpEqualsMissing);
    if (!ParsePRPValues(tokenizer, definition)) return ReportEngineError(msg::kPrpDefinitionFailed);
    definitions.push_back(std::move(definition));
  }
}

bool ParsePRPValues(CTextTokenizer& tokenizer, PRPDefinition& definition) {
  // A value is required after "(" and after each ",", so an empty list or a trailing comma is
  // refused. "(1, 2)" stores 1, meets the comma, stores 2 and ends at the bracket.
  if (tokenizer.Expect("(")) {
    while (true) {
      PRPValue value;
      if (!ParsePRPValue(tokenizer, value)) return ReportEngineError(msg::kPrpListValueFailed);
      definition.values.push_back(std::move(value));
      if (tokenizer.Expect(")")) return true;
      if (!tokenizer.Expect(",")) return ReportEngineError(msg::kPrpListCommaMissing);
    }
  }
  PRPValue value;
  if (!ParsePRPValue(tokenizer, value)) return ReportEngineError(msg::kPrpValueFailed);
  definition.values.push_back(std::move(value));
  return true;
}

bool ParsePRPValue(CTextTokenizer& tokenizer, PRPValue& value) {
  std::string token;
  TokenKind kind = TokenKind::kError;
  if (!tokenizer.NextToken(token, kind)) return false;
  switch (kind) {
    case TokenKind::kInteger:
      value.type = PRPValue::kInteger;
      // The type is set before the conversion, so after a false `value` may be half filled and
      // must be dropped.
      return CTextTokenizer::ParseInt(token, value.integer);
    case TokenKind::kReal:
      value.type = PRPValue::kReal;
      return CTextTokenizer::ParseFloat(token, value.real);
    case TokenKind::kIdentifier:
      value.type = PRPValue::kIdentifier;
      value.identifier = std::move(token);
      return true;
    case TokenKind::kString:
      value.type = PRPValue::kString;
      value.string = std::move(token);
      return true;
    default:
      return false;
  }
}

bool IsPRPNumber(const PRPValue& value) {
  return value.type == PRPValue::kInteger || value.type == PRPValue::kReal;
}

// Call IsPRPNumber first: an identifier or string falls through to `real`, which is 0 by default.
// Integers beyond 2^24 can lose precision, as 16777217 becomes 16777216.
float PRPNumber(const PRPValue& value) {
  return value.type == PRPValue::kInteger ? static_cast<float>(value.integer) : value.real;
}

void ClearPRPDefinitions(PRPDefinitionList& definitions) {
  definitions.clear();
}

}  // namespace harroengine
