#include "formats/definition/ex_parser.h"

#include <unordered_set>

#include "common/messages.h"
#include "formats/definition/ex_log.h"
#include "formats/message_texts.h"

namespace exfile {

using namespace messages::formats;

namespace {

bool IsName(const CEXToken& t) {
  return t.kind == TOKEN_DATANAME || t.kind == TOKEN_STRING;
}
bool Is(const CEXToken* t, int32_t kind) {
  return t && t->kind == kind;
}

// The value a numeral gives: integer text first, then float text.
bool NumeralValue(const CEXToken& t, CEXValue& value) {
  int32_t i = 0;
  float f = 0.0f;
  if (ReadIntegerText(t.text, i)) {
    value = CEXValue{1, i, static_cast<float>(i)};
    return true;
  }
  if (ReadFloatText(t.text, f)) {
    value = CEXValue{2, FloatToInt(f), f};
    return true;
  }
  return false;
}

// To a column's type 1 or 2; other types keep the value's own.
void ConvertTo(int32_t type, CEXValue& value) {
  if (type == 1 && value.type == 2) value = CEXValue{1, value.intValue, float(value.intValue)};
  if (type == 2 && value.type == 1) value.type = 2;
}

// The dotted name of a tree node's value: its ancestors from the root, then its own.
std::string FullName(const CEXTreeNode& node) {
  std::vector<const CEXTreeNode*> chain;
  for (const CEXTreeNode* n = &node; n; n = n->parent) chain.push_back(n);
  std::string name;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) name.push_back('.');
    name += (*it)->name;
  }
  return name;
}

}  // namespace

CEXParser::CEXParser(CEXStore& store, std::string* loadLog) : store_(store), loadLog_(loadLog) {}

const CEXToken* CEXParser::Current() const {
  return cursor_ < tokens_->size() ? &(*tokens_)[cursor_] : nullptr;
}

const CEXToken* CEXParser::Next() {
  // Millions of tokens parse for seconds: once the stop answers true the tokens end
  // here.
  if (!stopped_ && stop_ != nullptr && *stop_ && ++steps_ % kTokensPerAsk == 0)
    stopped_ = (*stop_)();
  if (stopped_) cursor_ = tokens_->size();
  if (cursor_ < tokens_->size()) ++cursor_;
  return Current();
}

void CEXParser::Report(std::string_view message) {
  if (stopped_) return;
  AppendLogLine(loadLog_, message);
}

void CEXParser::Report(const CEXToken* token, std::string_view message) {
  if (stopped_) return;
  if (!token) {
    AppendLogText(loadLog_, message);
    return;
  }
  PrintLogLine(message);
  std::string description = kExReportIndent;
  description += DescribeToken(*token);
  PrintLogLine(description);
  if (loadLog_) {
    loadLog_->append(message);
    loadLog_->append(description);
    loadLog_->push_back('\n');
  }
}

bool CEXParser::Parse(const std::vector<CEXToken>& tokens) {
  tokens_ = &tokens;
  cursor_ = 0;
  for (; cursor_ < tokens.size(); Next()) {
    const CEXToken& t = tokens[cursor_];
    if (t.kind == TOKEN_SYSTEM) {
      if (t.text == "#define") {
        cursor_ += 3;
      } else if (t.text == "#include" || t.text == "#gamename") {
        cursor_ += 1;
      }
      continue;
    }
    if (!IsName(t)) {
      Report(&t, kExItemNoName);
      return false;
    }
    if (t.text.find('.') != std::string::npos) {
      Report(&t, kExNameHasDot);
      return false;
    }
    const CEXToken& name = t;
    const CEXToken* after = Next();
    if (!after || (after->kind != TOKEN_EQUAL && after->kind != TOKEN_BLOCK_DEFINE_S &&
                   after->kind != TOKEN_ASTERISK)) {
      Report(after, kExAfterName);
      return false;
    }
    CEXNode* node = store_.CreateNode();
    store_.MarkTopLevel(*node);
    if (after->kind == TOKEN_EQUAL) {
      if (!ParseValue(*node)) {
        Report(after, kExDefinitionFailed);
        return false;
      }
    } else if (after->kind == TOKEN_BLOCK_DEFINE_S) {
      if (!ParseTable(*node)) {
        Report(after, kExTableFailed);
        return false;
      }
      if (CheckKeys(node->format, node->rows)) {
        Report(after, kExTableKeyRepeated);
        return false;
      }
      if (!CheckNestedFormats(node->format, node->rows)) {
        Report(after, kExTableFormatWrong);
        return false;
      }
    } else {
      node->name = name.text;  // the tree's value names start from it
      if (!ParseTree(*node)) {
        Report(after, kExTreeFailed);
        return false;
      }
    }
    node->name = name.text;
  }
  return !stopped_;
}

bool CEXParser::ReadPrefix(const CEXToken*& t, Prefix& prefix, Site site) {
  if (t->kind == TOKEN_PLUS || t->kind == TOKEN_MINUS) {
    prefix.hasSign = true;
    prefix.negate = t->kind == TOKEN_MINUS;
    t = Next();
    if (!t) {
      if (site == Site::kValue) {
        Report(kExSignOnly);
      } else if (site == Site::kElement) {
        Report(nullptr, kExCastOnly);
      } else {
        Report(kExSignAlone);
      }
      return false;
    }
  }
  if (t->kind == TOKEN_DATATYPE) {
    if (t->text != "int" && t->text != "float") {
      Report(t, kExCastRefused);
      return false;
    }
    prefix.cast = t;
    t = Next();
    if (!t) {
      Report(prefix.cast, kExCastOnly);
      return false;
    }
  }
  return true;
}

bool CEXParser::ReadExpression(const CEXToken* open, CEXValue& value) {
  std::vector<CEXToken> collected;
  int64_t depth = 0;
  for (const CEXToken* t = Current();; t = Next()) {
    if (!t) {
      Report(open, kExExpressionSyntax);
      return false;
    }
    collected.push_back(*t);
    if (t->kind == TOKEN_BLOCK_DEFINE_S) ++depth;
    if (t->kind == TOKEN_BLOCK_DEFINE_E) --depth;
    if (depth == 0) break;
  }
  CEXExpression expression;
  if (!expression.Build(collected)) {
    Report(&collected.back(), kExExpressionBuild);
    return false;
  }
  if (!expression.Evaluate(value)) {
    Report(&collected.back(), kExExpressionEvaluate);
    return false;
  }
  return true;
}

CEXParser::Number CEXParser::ReadNumber(const CEXToken* t, std::optional<int32_t> columnType,
                                        const CEXToken* open, CEXValue& value) {
  if (t->kind == TOKEN_BLOCK_DEFINE_S)
    return ReadExpression(open, value) ? Number::kRead : Number::kRefused;
  if (t->kind != TOKEN_NUMERAL) return Number::kNone;
  bool accepted = true;
  if (columnType) {
    // A column's numeral must be written as its type: "2" is no float, "2.0" no int.
    const bool integer = IsIntegerText(t->text);
    accepted = (*columnType == EX_INT && integer) || (*columnType == EX_FLOAT && !integer);
  }
  if (!accepted || !NumeralValue(*t, value)) {
    Report(t, kExNumeralRefused);
    return Number::kRefused;
  }
  return Number::kRead;
}

void CEXParser::ApplyPrefix(const Prefix& prefix, CEXValue& value) {
  // The sign before the cast: -int 2.7 is -2.
  if (prefix.negate) {
    if (value.type == 1) {
      const int32_t negated = static_cast<int32_t>(0u - static_cast<uint32_t>(value.intValue));
      value = CEXValue{1, negated, static_cast<float>(negated)};
    } else {
      value.floatValue = -value.floatValue;
      value.intValue = FloatToInt(value.floatValue);
    }
  }
  if (prefix.cast && prefix.cast->text == "int") ConvertTo(1, value);
  if (prefix.cast && prefix.cast->text == "float") ConvertTo(2, value);
}

void CEXParser::StoreValue(const CEXValue& value, CEXNode& node) {
  node.kind = value.type;
  if (value.type == 1) {
    node.intValue = value.intValue;
  } else {
    node.floatValue = value.floatValue;
  }
}

bool CEXParser::ParseValue(CEXNode& node) {
  const CEXToken* t = Next();
  if (!t) {
    Report(kExNoRightSide);
    return false;
  }
  Prefix prefix;
  if (!ReadPrefix(t, prefix, Site::kValue)) return false;
  const bool bare = !prefix.hasSign && !prefix.cast;
  CEXValue value;
  const Number number = ReadNumber(t, std::nullopt, t, value);
  if (number == Number::kRefused) return false;
  if (number == Number::kNone) {
    if (t->kind == TOKEN_STRING && bare) {
      node.kind = EX_STRING;
      node.stringValue = t->text;
      return true;
    }
    if (t->kind == TOKEN_BLOCK_ARRAY_S && bare) return ParseArray(node);
    Report(t, kExBadRightSide);
    return false;
  }
  ApplyPrefix(prefix, value);
  StoreValue(value, node);
  return true;
}

bool CEXParser::ParseArray(CEXNode& node) {
  const CEXToken* open = Current();
  std::vector<CEXNode*> elements;
  for (;;) {
    const CEXToken* t = Next();
    if (!t) {
      Report(open, kExArrayBad);
      return false;
    }
    CEXNode* element = store_.CreateNode();
    Prefix prefix;
    if (!ReadPrefix(t, prefix, Site::kElement)) return false;
    const bool bare = !prefix.hasSign && !prefix.cast;
    CEXValue value;
    if (t->kind == TOKEN_BLOCK_ARRAY_E && bare) {
      if (elements.empty()) {
        Report(open, kExArrayNoData);
        return false;
      }
      break;  // a trailing comma; the node made for it stays empty
    }
    const Number number = ReadNumber(t, std::nullopt, nullptr, value);
    if (number == Number::kRefused) return false;
    if (number == Number::kRead) {
      ApplyPrefix(prefix, value);
      StoreValue(value, *element);
    } else if (t->kind == TOKEN_STRING && bare) {
      element->kind = EX_STRING;
      element->stringValue = t->text;
    } else {
      Report(open, kExArrayNoData);
      return false;
    }
    elements.push_back(element);
    t = Next();
    if (!t) {
      Report(open, kExArrayBad);
      return false;
    }
    if (t->kind == TOKEN_BLOCK_ARRAY_E) break;
    if (t->kind != TOKEN_COMMA) {
      Report(open, kExArrayNoClose);
      return false;
    }
  }
  node.kind = EX_ARRAY;
  node.elements = std::move(elements);
  return true;
}

bool CEXParser::ParseTree(CEXNode& node) {
  node.kind = EX_TREE;
  node.tree = std::make_unique<CEXTreeNode>();
  node.tree->name = node.name;
  CEXTreeNode* current = node.tree.get();
  size_t depth = 0;
  for (;;) {
    size_t stars = 0;
    while (Is(Current(), TOKEN_ASTERISK)) {
      ++stars;
      Next();
    }
    const CEXToken* name = Current();
    if (!name) {
      Report(kExTreeDepthCount);
      return false;
    }
    if (stars > depth + 1) {
      Report(name, kExTreeTooDeep);
      return false;
    }
    if (!IsName(*name)) {
      Report(name, kExTreeNodeName);
      return false;
    }
    CEXTreeNode* parent = current;
    if (stars == depth + 1) {
      if (current->value) {
        Report(name, kExTreeValueChild);
        return false;
      }
    } else {
      // Up to the ancestor at depth stars - 1.
      for (size_t d = depth; d >= stars; --d) parent = parent->parent;
    }
    current = parent->AddChild(name->text);
    depth = stars;
    const CEXToken* after = Next();
    if (!after) {
      Report(nullptr, kExNoRightSide);
      return false;
    }
    if (after->kind == TOKEN_EQUAL) {
      CEXNode* value = store_.CreateNode();
      if (!ParseValue(*value)) {
        Report(after, kExTreeValueFailed);
        return false;
      }
      value->name = FullName(*current);
      current->value = value;
      const CEXToken* next = Next();
      if (!next) {
        Report(nullptr, kExTreeSyntax);
        return false;
      }
      if (next->kind != TOKEN_ASTERISK) {
        --cursor_;  // the tree ends on the value's last token
        return true;
      }
    } else if (after->kind != TOKEN_ASTERISK) {
      --cursor_;  // the tree ends on the node's name
      return true;
    }
  }
}

bool CEXParser::ParseTable(CEXNode& node) {
  node.kind = EX_TABLE;
  if (!ParseFormat(node.format, 1)) return false;
  const CEXToken* t = Next();
  if (!t) {
    Report(kExTableNoData);
    return false;
  }
  // Without a data block the token after the format is the table's last one.
  if (t->kind != TOKEN_BLOCK_DATA_S) return true;
  return ParseRows(node.format, node.rows, 1);
}

bool CEXParser::ParseFormat(std::vector<CEXColumn>& format, int depth) {
  for (;;) {
    const CEXToken* t = Next();
    if (!t) {
      Report(kExFormatSyntax);
      return false;
    }
    CEXColumn column;
    if (t->kind == TOKEN_DATATYPE) {
      if (t->text == "key") {
        column.isKey = true;
        t = Next();  // the type word, whatever its kind
        if (!t) {
          Report(kExKeyNoType);
          return false;
        }
      }
      const std::string typeWord = t->text;
      column.type = typeWord == "int" ? 1 : typeWord == "float" ? 2 : typeWord == "string" ? 3 : 0;
      const CEXToken* name = Next();
      if (!name) {
        Report(kExFormatNoName);
        return false;
      }
      if (name->kind != TOKEN_DATANAME) {
        Report(name, kExFormatNameMissing);
        return false;
      }
      column.name = name->text;
      t = Next();
      if (!t) {
        Report(kExFormatAfterName);
        return false;
      }
      if (t->kind == TOKEN_EQUAL) {
        if (column.isKey) {
          Report(t, kExKeyDefault);
          return false;
        }
        if (!ParseDefault(column, typeWord)) return false;
        t = Next();
        if (!t) {
          Report(kExFormatSeparator);
          return false;
        }
        if (t->kind != TOKEN_COMMA && t->kind != TOKEN_BLOCK_DEFINE_E) {
          Report(t, kExFormatSeparator);
          return false;
        }
      } else if (t->kind != TOKEN_COMMA && t->kind != TOKEN_BLOCK_DEFINE_E) {
        Report(t, kExFormatDeclaration);
        return false;
      }
    } else if (t->kind == TOKEN_DATANAME) {
      column.name = t->text;
      column.type = EX_TABLE;
      t = Next();
      if (!t) {
        Report(kExFormatNameMissing);
        return false;
      }
      if (t->kind != TOKEN_BLOCK_DEFINE_S || depth >= kMaxTableDepth) {
        Report(t, kExFormatDeclaration);
        return false;
      }
      if (!ParseFormat(column.nestedFormat, depth + 1)) {
        Report(kExNestedFormatFailed);
        return false;
      }
      t = Next();
      if (!t) {
        Report(kExFormatDeclaration);
        return false;
      }
      if (t->kind != TOKEN_COMMA && t->kind != TOKEN_BLOCK_DEFINE_E) {
        Report(t, kExFormatDeclaration);
        return false;
      }
    } else {
      Report(t, kExFormatDeclaration);
      return false;
    }
    format.push_back(std::move(column));
    if (t->kind == TOKEN_BLOCK_DEFINE_E) return true;
  }
}

bool CEXParser::ParseDefault(CEXColumn& column, std::string_view typeWord) {
  const CEXToken* t = Next();
  if (!t) {
    Report(kExNoDefault);
    return false;
  }
  Prefix prefix;
  if (!ReadPrefix(t, prefix, Site::kDefault)) return false;
  const bool bare = !prefix.hasSign && !prefix.cast;
  // Any other type word takes no numeral.
  const int32_t type = typeWord == "int" ? EX_INT : typeWord == "float" ? EX_FLOAT : EX_NONE;
  CEXValue value;
  const Number number = ReadNumber(t, type, nullptr, value);
  if (number == Number::kRefused) return false;
  if (number == Number::kNone) {
    if (t->kind == TOKEN_STRING && bare) {
      if (typeWord != "string") {
        Report(t, kExStringToOther);
        return false;
      }
      column.type = EX_STRING;
      column.defaultString = t->text;
      column.hasDefault = true;
      return true;
    }
    Report(t, kExDefaultKind);
    return false;
  }
  ApplyPrefix(prefix, value);
  ConvertTo(type, value);
  column.type = value.type;
  column.defaultInt = value.intValue;
  column.defaultFloat = value.floatValue;
  column.hasDefault = true;
  return true;
}

bool CEXParser::ParseRows(const std::vector<CEXColumn>& format,
                          std::vector<std::vector<CEXNode*>>& rows, int depth) {
  for (;;) {
    std::vector<CEXNode*> row;
    for (size_t c = 0; c < format.size(); ++c) {
      const CEXToken* t = Next();
      if (!t) {
        Report(nullptr, kExTableNoData);
        return false;
      }
      if (t->kind == TOKEN_BLOCK_DATA_E) {
        if (rows.empty()) {
          Report(t, kExTableNoData);
          return false;
        }
        return true;  // the cells of an unfinished row are dropped
      }
      CEXNode* cell = store_.CreateNode();
      bool empty = false;
      if (!ParseCell(format[c], *cell, depth, empty)) return false;
      // An empty cell's separator is the token at its place.
      const CEXToken* separator = empty ? t : Next();
      if (!separator) {
        Report(nullptr, kExTableSyntax);
        return false;
      }
      if (separator->kind != (c + 1 < format.size() ? TOKEN_COMMA : TOKEN_SEMICOLON)) {
        Report(separator, kExTableSyntax);
        return false;
      }
      row.push_back(cell);
    }
    rows.push_back(std::move(row));
  }
}

bool CEXParser::ParseCell(const CEXColumn& column, CEXNode& cell, int depth, bool& empty) {
  const CEXToken* t = Current();
  if (t->kind == TOKEN_COMMA || t->kind == TOKEN_SEMICOLON) {
    if (!column.hasDefault) {
      Report(t, kExTableNoData);
      return false;
    }
    empty = true;
    cell.kind = column.type;
    cell.intValue = column.defaultInt;
    cell.floatValue = column.defaultFloat;
    cell.stringValue = column.defaultString;
    return true;
  }
  Prefix prefix;
  if (!ReadPrefix(t, prefix, Site::kCell)) return false;
  const bool bare = !prefix.hasSign && !prefix.cast;
  CEXValue value;
  const Number number = ReadNumber(t, column.type, nullptr, value);
  if (number == Number::kRefused) return false;
  if (number == Number::kNone) {
    if (t->kind == TOKEN_STRING && bare) {
      if (column.type != EX_STRING) {
        Report(t, kExStringToOther);
        return false;
      }
      cell.kind = EX_STRING;
      cell.stringValue = t->text;
      return true;
    }
    if (t->kind == TOKEN_BLOCK_DATA_S && bare) {
      if (column.type != EX_TABLE) {
        Report(t, kExDataFormatMismatch);
        return false;
      }
      cell.kind = EX_TABLE;
      if (depth >= kMaxTableDepth || !ParseRows(column.nestedFormat, cell.rows, depth + 1)) {
        Report(t, kExNestedTableFailed);
        return false;
      }
      return true;
    }
    Report(t, kExCellKind);
    return false;
  }
  ApplyPrefix(prefix, value);
  ConvertTo(column.type, value);
  StoreValue(value, cell);
  return true;
}

bool CEXParser::CheckKeys(const std::vector<CEXColumn>& format,
                          const std::vector<std::vector<CEXNode*>>& rows) {
  if (rows.size() < 2 || rows[0].size() != format.size()) return false;
  const CEXColumn* key = nullptr;
  size_t keyIndex = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (!format[i].isKey) continue;
    if (key) {
      Report(common::FormatString(kExTwoKeys, key->name.c_str(), format[i].name.c_str()));
      return true;
    }
    key = &format[i];
    keyIndex = i;
  }
  if (key && (key->type == EX_INT || key->type == EX_STRING)) {
    std::unordered_set<int32_t> ints;
    std::unordered_set<std::string> strings;
    if (key->type == EX_INT) ints.reserve(rows.size());
    if (key->type == EX_STRING) strings.reserve(rows.size());
    for (const std::vector<CEXNode*>& row : rows) {
      if (row.size() <= keyIndex) {
        Report(kExRowShort);
        continue;
      }
      const CEXNode& cell = *row[keyIndex];
      if (cell.kind != key->type) {
        Report(common::FormatString(kExKeyKindMismatch, cell.name.c_str()));
        continue;
      }
      if (key->type == EX_INT && !ints.insert(cell.intValue).second) {
        Report(common::FormatString(kExIntKeyRepeated, cell.intValue));
        return true;
      }
      if (key->type == EX_STRING && !strings.insert(cell.stringValue).second) {
        Report(common::FormatString(kExStringKeyRepeated, cell.stringValue.c_str()));
        return true;
      }
    }
  }
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i].type != EX_TABLE) continue;
    for (const std::vector<CEXNode*>& row : rows) {
      if (row.size() <= i) {
        Report(kExNestedRowShort);
        continue;
      }
      if (CheckKeys(format[i].nestedFormat, row[i]->rows)) return true;
    }
  }
  return false;
}

bool CEXParser::CheckNestedFormats(const std::vector<CEXColumn>& format,
                                   const std::vector<std::vector<CEXNode*>>& rows) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i].type != EX_TABLE) continue;
    for (const std::vector<CEXNode*>& row : rows) {
      if (row.size() <= i) {
        Report(kExNestedSizeMismatch);
        return false;
      }
      CEXNode& cell = *row[i];
      if (cell.kind != EX_TABLE) {
        Report(kExNestedNotTable);
        return false;
      }
      cell.format = format[i].nestedFormat;
      if (!CheckNestedFormats(cell.format, cell.rows)) return false;
    }
  }
  return true;
}

}  // namespace exfile
