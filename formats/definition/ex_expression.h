// Constant expressions of definition texts: "(BASE * 2 + 1)" once "#define" has
// replaced BASE. Tokens go to postfix order through an operator stack and are then
// evaluated to one integer or float. Integer arithmetic wraps as 32-bit two's
// complement and never traps.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/definition/ex_tokenizer.h"

namespace exfile {

struct CEXValue {
  int32_t type = 1;  // 1 integer, 2 float
  int32_t intValue = 0;
  float floatValue = 0.0f;
};

// Toward zero; NaN and values outside int32 give INT_MIN.
int32_t FloatToInt(float value);

// 6 for unary operators down to 0 for "|" and every other kind.
int32_t OperatorPrecedence(int32_t kind);

class CEXExpression {
 public:
  // The tokens from the opening "(" to its closing ")". False only for a token of
  // kind TOKEN_NONE.
  bool Build(const std::vector<CEXToken>& tokens);
  // True when exactly one value remains.
  bool Evaluate(CEXValue& value) const;

  const std::vector<CEXToken>& Output() const { return output_; }

 private:
  std::vector<CEXToken> output_;
  std::vector<CEXToken> stack_;
  int32_t previousKind_ = 0;
};

}  // namespace exfile
