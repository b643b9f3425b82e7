#include "formats/definition/ex_expression.h"

#include <cmath>
#include <limits>

namespace exfile {

namespace {

constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

CEXValue IntValue(int32_t v) {
  return CEXValue{1, v, static_cast<float>(v)};
}
CEXValue FloatValue(float f) {
  return CEXValue{2, FloatToInt(f), f};
}

int32_t Wrap(uint32_t v) {
  return static_cast<int32_t>(v);
}

// The four operators that keep floats; false for division by zero.
bool Arithmetic(int32_t kind, const CEXValue& left, const CEXValue& right, CEXValue& result) {
  if (kind == TOKEN_SLASH && right.intValue == 0 && right.floatValue == 0.0f) return false;
  if (left.type == 2 || right.type == 2) {
    const float l = left.floatValue;
    const float r = right.floatValue;
    switch (kind) {
      case TOKEN_ASTERISK:
        result = FloatValue(l * r);
        break;
      case TOKEN_SLASH:
        result = FloatValue(l / r);
        break;
      case TOKEN_PLUS:
        result = FloatValue(l + r);
        break;
      default:
        result = FloatValue(l - r);
        break;
    }
    return true;
  }
  const uint32_t l = static_cast<uint32_t>(left.intValue);
  const uint32_t r = static_cast<uint32_t>(right.intValue);
  switch (kind) {
    case TOKEN_ASTERISK:
      result = IntValue(Wrap(l * r));
      break;
    case TOKEN_SLASH:
      // INT_MIN / -1 has no int32 answer; it stays INT_MIN, as the wrap would give.
      result = IntValue(left.intValue == kIntMin && right.intValue == -1
                            ? kIntMin
                            : left.intValue / right.intValue);
      break;
    case TOKEN_PLUS:
      result = IntValue(Wrap(l + r));
      break;
    default:
      result = IntValue(Wrap(l - r));
      break;
  }
  return true;
}

}  // namespace

int32_t FloatToInt(float value) {
  // 2^31 is exact in float; NaN fails both comparisons.
  if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<int32_t>(value);
  return kIntMin;
}

int32_t OperatorPrecedence(int32_t kind) {
  switch (kind) {
    case TOKEN_MONADIC:
      return 6;
    case TOKEN_ASTERISK:
    case TOKEN_SLASH:
    case TOKEN_PERCENT:
      return 5;
    case TOKEN_PLUS:
    case TOKEN_MINUS:
      return 4;
    case TOKEN_LSHIFT:
    case TOKEN_RSHIFT:
      return 3;
    case TOKEN_AND:
      return 2;
    case TOKEN_XOR:
      return 1;
    default:
      return 0;
  }
}

bool CEXExpression::Build(const std::vector<CEXToken>& tokens) {
  output_.clear();
  stack_.clear();
  previousKind_ = 0;
  for (const CEXToken& source : tokens) {
    CEXToken t = source;
    const int32_t k = t.kind;
    if (k == TOKEN_NONE) return false;
    const bool mayBeUnary =
        k == TOKEN_PLUS || k == TOKEN_MINUS || k == TOKEN_TILDE || k == TOKEN_DATATYPE;
    const bool afterOperand =
        previousKind_ == TOKEN_NUMERAL || previousKind_ == TOKEN_BLOCK_DEFINE_E;
    const int32_t before = previousKind_;
    previousKind_ = k;
    // Shifts are two "<" or ">" in a row; a single one vanishes.
    if (k == TOKEN_LT || k == TOKEN_GT) {
      if (before != k) continue;
      t.kind = k == TOKEN_LT ? TOKEN_LSHIFT : TOKEN_RSHIFT;
      t.text = k == TOKEN_LT ? "<<" : ">>";
    }
    if (afterOperand || !mayBeUnary) {
      if (t.kind == TOKEN_NUMERAL) {
        output_.push_back(std::move(t));
      } else if (t.kind == TOKEN_BLOCK_DEFINE_E) {
        // An unmatched ")" just empties the stack.
        while (!stack_.empty()) {
          CEXToken top = std::move(stack_.back());
          stack_.pop_back();
          if (top.kind == TOKEN_BLOCK_DEFINE_S) break;
          output_.push_back(std::move(top));
        }
      } else if (t.kind == TOKEN_BLOCK_DEFINE_S) {
        stack_.push_back(std::move(t));
      } else {
        const int32_t precedence = OperatorPrecedence(t.kind);
        while (!stack_.empty() && stack_.back().kind != TOKEN_BLOCK_DEFINE_S &&
               OperatorPrecedence(stack_.back().kind) >= precedence) {
          output_.push_back(std::move(stack_.back()));
          stack_.pop_back();
        }
        stack_.push_back(std::move(t));
      }
    } else if (t.text != "+") {
      t.kind = TOKEN_MONADIC;
      stack_.push_back(std::move(t));
    }
  }
  while (!stack_.empty()) {
    output_.push_back(std::move(stack_.back()));
    stack_.pop_back();
  }
  return true;
}

bool CEXExpression::Evaluate(CEXValue& value) const {
  std::vector<CEXValue> values;
  for (const CEXToken& t : output_) {
    if (t.kind == TOKEN_NUMERAL) {
      int32_t i = 0;
      float f = 0.0f;
      if (ReadIntegerText(t.text, i)) {
        values.push_back(IntValue(i));
      } else if (ReadFloatText(t.text, f)) {
        values.push_back(FloatValue(f));
      } else {
        return false;  // only a numeral the numeral check would have refused
      }
      continue;
    }
    if (t.kind == TOKEN_MONADIC) {
      if (values.empty()) continue;
      CEXValue& v = values.back();
      if (t.text == "-") {
        v = v.type == 1 ? IntValue(Wrap(0u - static_cast<uint32_t>(v.intValue)))
                        : FloatValue(-v.floatValue);
      } else if (t.text == "~") {
        v = IntValue(~v.intValue);
      } else if (t.text == "int") {
        v = IntValue(v.intValue);
      } else if (t.text == "float") {
        v = FloatValue(v.floatValue);
      }
      continue;
    }
    if (values.size() < 2) return false;
    const CEXValue right = values.back();
    values.pop_back();
    const CEXValue left = values.back();
    values.pop_back();
    const uint32_t l = static_cast<uint32_t>(left.intValue);
    const int32_t shift = right.intValue & 31;
    CEXValue result;
    switch (t.kind) {
      case TOKEN_ASTERISK:
      case TOKEN_SLASH:
      case TOKEN_PLUS:
      case TOKEN_MINUS:
        if (!Arithmetic(t.kind, left, right, result)) return false;
        break;
      case TOKEN_PERCENT:
        if (right.intValue == 0) return false;
        // INT_MIN % -1 traps in hardware; its remainder is 0.
        result = IntValue(right.intValue == -1 ? 0 : left.intValue % right.intValue);
        break;
      case TOKEN_LSHIFT:
        result = IntValue(Wrap(l << shift));
        break;
      case TOKEN_RSHIFT:
        result = IntValue(left.intValue >> shift);
        break;
      case TOKEN_AND:
        result = IntValue(left.intValue & right.intValue);
        break;
      case TOKEN_OR:
        result = IntValue(left.intValue | right.intValue);
        break;
      case TOKEN_XOR:
        result = IntValue(left.intValue ^ right.intValue);
        break;
      default:
        continue;  // no operator: both operands are lost
    }
    values.push_back(result);
  }
  if (values.size() != 1) return false;
  value = values.front();
  return true;
}

}  // namespace exfile
