#include "formats/definition/ex_dump.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace exfile {
namespace {

void AppendHexEscape(unsigned value, std::string& out) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", value);
  out += buffer;
}

// UTF-8 with every control character (C0, DEL, C1) as "\xNN", so nothing from the
// data drives the terminal or splits a line or field; in quoted texts "\", line
// feed and tab have their short escapes. Escaped after the conversion, so a
// Shift-JIS trail byte 0x5C is never taken for a backslash.
std::string Shown(std::string_view sjis, bool quoted) {
  const std::string utf8 = platform::SjisToUtf8Lossy(sjis);
  std::string out;
  out.reserve(utf8.size() + 2);
  if (quoted) out.push_back('"');
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (quoted && c == '\\') {
      out += "\\\\";
    } else if (quoted && c == '\n') {
      out += "\\n";
    } else if (quoted && c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      AppendHexEscape(c, out);
    } else if (c == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      AppendHexEscape(static_cast<unsigned char>(utf8[++i]), out);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (quoted) out.push_back('"');
  return out;
}

std::string Utf8(std::string_view sjis) {
  return Shown(sjis, false);
}
std::string QuotedText(std::string_view sjis) {
  return Shown(sjis, true);
}

std::string FloatText(float value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
  return buffer;
}

const char* TypeWord(int32_t type) {
  switch (type) {
    case EX_INT:
      return "int";
    case EX_FLOAT:
      return "float";
    case EX_STRING:
      return "string";
    default:
      return "none";
  }
}

void AppendFormat(const std::vector<CEXColumn>& format, std::string& out) {
  out.push_back('(');
  for (size_t i = 0; i < format.size(); ++i) {
    const CEXColumn& column = format[i];
    if (i > 0) out += ", ";
    if (column.type == EX_TABLE) {
      out += Utf8(column.name);
      AppendFormat(column.nestedFormat, out);
      continue;
    }
    if (column.isKey) out += "key ";
    out += TypeWord(column.type);
    out.push_back(' ');
    out += Utf8(column.name);
    if (!column.hasDefault) continue;
    if (column.type == EX_INT) out += " = " + std::to_string(column.defaultInt);
    if (column.type == EX_FLOAT) out += " = " + FloatText(column.defaultFloat);
    if (column.type == EX_STRING) out += " = " + QuotedText(column.defaultString);
  }
  out.push_back(')');
}

void AppendRows(const std::vector<std::vector<CEXNode*>>& rows, std::string& out) {
  out.push_back('{');
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out.push_back(' ');
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (c > 0) out += ", ";
      out += std::to_string(rows[r][c] ? rows[r][c]->handle : 0);
    }
    out.push_back(';');
  }
  out.push_back('}');
}

// Walks with an explicit stack: a tree from a text may be 10^5 levels deep.
void AppendTree(const CEXTreeNode& root, std::string& out) {
  struct Frame {
    const CEXTreeNode* node;
    size_t next;  // the next child to write
  };
  std::vector<Frame> stack;
  auto open = [&](const CEXTreeNode& node) {
    out += Utf8(node.name);
    if (node.value) out += "=" + std::to_string(node.value->handle);
    if (!node.children.empty()) {
      out.push_back('{');
      stack.push_back({&node, 0});
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.node->children.size()) {
      out.push_back('}');
      stack.pop_back();
      continue;
    }
    if (frame.next > 0) out += ", ";
    const CEXTreeNode& child = *frame.node->children[frame.next++];
    open(child);  // may grow the stack; `frame` is not used after this
  }
}

std::string Value(const CEXNode& node) {
  std::string out;
  switch (node.kind) {
    case EX_INT:
      return std::to_string(node.intValue);
    case EX_FLOAT:
      return FloatText(node.floatValue);
    case EX_STRING:
      return QuotedText(node.stringValue);
    case EX_TABLE:
      AppendFormat(node.format, out);
      out.push_back(' ');
      AppendRows(node.rows, out);
      return out;
    case EX_ARRAY:
      out.push_back('[');
      for (size_t i = 0; i < node.elements.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(node.elements[i] ? node.elements[i]->handle : 0);
      }
      out.push_back(']');
      return out;
    case EX_TREE:
      if (node.tree) AppendTree(*node.tree, out);
      return out;
    default:
      return out;
  }
}

}  // namespace

std::string DumpStore(const CEXStore& store) {
  std::string out;
  for (int32_t handle = 1; handle <= store.Size(); ++handle) {
    out += std::to_string(handle);
    const CEXNode* node = store.Node(handle);
    if (!node) {
      out += "\t-\t\t\n";
      continue;
    }
    out += "\t" + std::to_string(node->kind) + "\t" + Utf8(node->name) + "\t" + Value(*node) + "\n";
  }
  return out;
}

}  // namespace exfile
