// PRP, the definition language of the engine's property texts: definitions
// "Name = value" or "Name = (value, value, ...)", values being integers, reals,
// identifiers or quoted strings. Model property texts (".opr") and the motion
// material-animation texts use it. Every refusal is reported through the engine
// error queue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace harroengine {

class CTextTokenizer;

struct PRPValue {
  enum Type : int { kInteger = 0, kReal = 1, kIdentifier = 2, kString = 3 };
  int type = kInteger;
  int integer = 0;
  float real = 0.0f;
  std::string identifier;
  std::string string;  // without the quotes
};

struct PRPDefinition {
  std::string name;
  std::vector<PRPValue> values;  // in text order
};

using PRPDefinitionList = std::vector<PRPDefinition>;

// Empties the list first. On a failure the list holds the definitions before the
// failing one; callers apply nothing then.
bool ParsePRP(std::string_view text, PRPDefinitionList& definitions);
bool ParsePRPValues(CTextTokenizer& tokenizer, PRPDefinition& definition);
bool ParsePRPValue(CTextTokenizer& tokenizer, PRPValue& value);

bool IsPRPNumber(const PRPValue& value);
// The integer as a float, or the real.
float PRPNumber(const PRPValue& value);
void ClearPRPDefinitions(PRPDefinitionList& definitions);

}  // namespace harroengine
