/*
 * Colours source lines, chooses row marks, finds the variable token under the mouse and builds the
 * balloon that explains it. For colouring, FindCommentRanges scans the whole split text once, and
 * ColourLine then checks each character of a line against those ranges. For a balloon, a token
 * found by ScanTokenAt or CTokenIndex goes to BalloonText, which picks a reader by the token's
 * kind; SplitBalloonLines and PlaceBalloon turn the text into lines and a box. Live values come
 * from VM pages of 4-byte slots, where a slot may hold a value or the number of another page. What
 * cannot be read mostly shows as "?".
 */
#include "debugger/source_view.h"

#include <algorithm>
#include <cstring>

#include "common/messages.h"
#include "common/string_wrapper.h"
#include "debugger/message_texts.h"
#include "debugger/type_text.h"

namespace dpanalysis {

namespace {

constexpr std::string_view kSourceKeywords[] = {
    "void",   "int",    "float",       "string",   "bool",    "const",   "array",
    "struct", "class",  "functype",    "delegate", "ref",     "ifdef",   "ifndef",
    "endif",  "assert", "objectgroup", "system",   "this",    "private", "public",
    "if",     "else",   "while",       "for",      "do",      "break",   "continue",
    "return", "goto",   "switch",      "case",     "default", "jump",    "jumps"};

// Digits are not word bytes, so a digit ends a word and ColourLine handles it as a byte on its
// own.
bool IsSourceWordByte(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// ---- Page reads, each checked against the page's own size ----

struct PageView {
  // Borrowed from the page's memory, not owned; size is in bytes, and is 0 whenever data is null.
  const uint8_t* data = nullptr;
  int32_t size = 0;
};

// True means the page exists, even if it holds no bytes: the view is then null with size 0.
// Callers that need to tell an empty page from a missing one rely on this difference.
bool ReadPage(IVMDebugPage3* pages, int32_t page, PageView& out) {
  if (pages == nullptr || page < 0) return false;
  IMemory* memory = pages->GetPageMemory(page);
  if (memory == nullptr) return false;
  out.size = std::max(memory->GetSize(), 0);
  out.data = memory->GetData();
  if (out.data == nullptr) out.size = 0;
  return true;
}

// Slots are 4 bytes wide and a partial one at the end does not count: a page of 10 bytes has slots
// 0 and 1. On failure the value keeps what the caller put there.
bool ReadSlot(const PageView& view, int32_t slot, int32_t& value) {
  if (slot < 0 || slot >= view.size / 4) return false;
  std::memcpy(&value, view.data + int64_t{slot} * 4, 4);
  return true;
}

// Reinterprets the bits, with no numeric conversion: 0x3F800000 gives 1.0. Copying the bytes
// avoids breaking the aliasing rules.
float AsFloat(int32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The text of a string page up to its NUL, never past its bytes; false for a
// missing page.
bool PageText(IVMDebugPage3* pages, int32_t page, std::string& text) {
  PageView view;
  if (!ReadPage(pages, page, view)) return false;
  const auto* begin = reinterpret_cast<const char*>(view.data);
  // The search is bounded by the page size, so a page without a NUL yields all its bytes instead
  // of a read past its end.
  const void* nul =
      begin != nullptr ? std::memchr(begin, 0, static_cast<size_t>(view.size)) : nullptr;
  text.assign(begin, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - begin)
                                    : static_cast<size_t>(view.size));
  return true;
}

// A missing page gives a bare ?, while an existing empty one gives a pair of quotes, so the two
// can be told apart in the balloon.
std::string QuotedPage(IVMDebugPage3* pages, int32_t page) {
  std::string text;
  return PageText(pages, page, text) ? Quoted(text) : "?";
}

// Writes one "type name : value" line per named member. The first pass collects the pairs and the
// widest of them, the second pads each pair to that width so that the colons line up.
std::string StructDump(const BalloonFaces& faces, int32_t page) {
  std::string out = "{\n";
  PageView view;
  if (faces.symbols == nullptr || !ReadPage(faces.pages, page, view) || view.data == nullptr)
    return out + "}";
  const int32_t structIndex = faces.pages->GetStructType(page);
  struct Member {
    std::string pair;
    std::string value;
  };
  std::vector<Member> members;
  size_t widest = 0;
  const int32_t count = faces.symbols->GetStructNumofMember(structIndex);
  for (int32_t m = 0; m < count; ++m) {
    const char* name = faces.symbols->GetStructMemberName(structIndex, m);
    // A nameless member is left out, but m still advances, so the members after it keep reading
    // their own slots.
    if (name == nullptr || *name == '\0') continue;
    const int32_t type = faces.symbols->GetStructMemberType(structIndex, m);
    // The value starts as "?" and stays so when the page is too short to hold slot m.
    Member member{MemberTypeName(type) + " " + name, "?"};
    int32_t raw = 0;
    if (ReadSlot(view, m, raw)) {
      if (type == 11) {
        member.value = common::FormatString("%f", static_cast<double>(AsFloat(raw)));
      } else if (type == 12) {
        std::string text;
        // A string member's slot holds the number of a text page. A missing page leaves the value
        // empty here, unlike in QuotedPage.
        member.value = PageText(faces.pages, raw, text) ? Quoted(text) : "";
      } else {
        member.value = common::FormatString("%d", raw);
      }
    }
    widest = std::max(widest, member.pair.size());
    members.push_back(std::move(member));
  }
  for (Member& member : members) {
    member.pair.resize(widest, ' ');
    out += member.pair + " : " + member.value + "\n";
  }
  return out + "}";
}

// Each slot is one element: a number for type 14, a float for type 15, the page number of a string
// for type 16. All are padded to the widest element to form columns.
std::string ArrayDump(IVMDebugPage3* pages, int32_t type, int32_t page) {
  std::string out = "{\n";
  PageView view;
  if (!ReadPage(pages, page, view) || view.data == nullptr) return out + "}";
  std::vector<std::string> items(static_cast<size_t>(view.size / 4));
  size_t widest = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    int32_t raw = 0;
    ReadSlot(view, static_cast<int32_t>(i), raw);
    if (type == 14) items[i] = common::FormatString("%d", raw);
    if (type == 15) items[i] = common::FormatString("%f", static_cast<double>(AsFloat(raw)));
    if (type == 16) items[i] = QuotedPage(pages, raw);
    widest = std::max(widest, items[i].size());
  }
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].resize(widest, ' ');
    out += items[i] + " ";
    // Breaks after every tenth element, so indices 0 to 9 share the first row and the row's last
    // index ends in 9.
    if (i % 10 == 9) out += "\n";
  }
  return out + "\n}";
}

bool IsDumpedArray(int32_t type) {
  return type == 14 || type == 15 || type == 16 || type == 50;
}

// Globals are read by two routes. Structs and arrays go through page 0, whose slot at the token's
// index holds the number of the page with the contents; the simple types go through the globals
// interface.
std::string GlobalValue(const VariableToken& token, const BalloonFaces& faces) {
  const int32_t type = token.type;
  if (type == 13 || IsDumpedArray(type)) {
    PageView globals;
    int32_t page = 0;
    if (!ReadPage(faces.pages, 0, globals) || !ReadSlot(globals, token.index, page)) return "?";
    return type == 13 ? StructDump(faces, page) : ArrayDump(faces.pages, type, page);
  }
  if (type != 10 && type != 11 && type != 12 && type != 47) return "?";
  // The index comes from the token, so it is checked against the live count before GetAt.
  if (faces.globals == nullptr || token.index < 0 || token.index >= faces.globals->GetNumof())
    return "?";
  void* at = faces.globals->GetAt(token.index);
  if (at == nullptr) return "?";
  // A string entry is an IString object, not a 4-byte value, so it must be handled before the copy
  // below.
  if (type == 12) return Quoted(static_cast<IString*>(at)->Get());
  int32_t raw;
  std::memcpy(&raw, at, 4);
  if (type == 11) return common::FormatString("%f", static_cast<double>(AsFloat(raw)));
  if (type == 47) return raw != 0 ? "true" : "false";
  return common::FormatString("%d", raw);
}

// The innermost frame of the token's function: its local page, or its "this" page
// for a member; -1 when the function is not on the stack.
int32_t FramePage(const VariableToken& token, IVMDebugPage3* pages) {
  if (pages == nullptr) return -1;
  const int32_t depth = pages->GetNumofLocalPage();
  for (int32_t i = 0; i < depth; ++i) {
    const int32_t page = pages->GetLocalPageAt(i);
    // A function called recursively has several frames here; the first match wins, so the balloon
    // shows the deepest call.
    if (page < 0 || pages->GetFrameLayout(page) != token.function) continue;
    if (token.kind == VariableToken::kLocal) return page;
    const int32_t self = pages->GetThisPage(page);
    // A matching frame without a "this" page does not end the search; a frame further out may
    // still have one.
    if (self != -1) return self;
  }
  return -1;
}

// FramePage yields -1 when there is no fitting frame, and ReadPage refuses it, so both cases end
// in "?". For a member, the page read is the object's own, so the token's index counts the
// object's slots.
std::string FrameValue(const VariableToken& token, const BalloonFaces& faces) {
  PageView frame;
  int32_t raw = 0;
  if (!ReadPage(faces.pages, FramePage(token, faces.pages), frame) ||
      !ReadSlot(frame, token.index, raw))
    return "?";
  switch (token.type) {
    case 10:
      return common::FormatString("%d", raw);
    case 11:
      return common::FormatString("%f", static_cast<double>(AsFloat(raw)));
    case 12:
      return QuotedPage(faces.pages, raw);
    case 13:
      return StructDump(faces, raw);
    case 14:
    case 15:
    case 16:
      return ArrayDump(faces.pages, token.type, raw);
    case 18:
    case 19: {
      // These references take two neighbouring slots: the target's page, then the slot within it.
      // With 7 at the token's index and 2 in the next slot, the text is "Pointer(7, 2) -> " and
      // the value in slot 2 of page 7.
      int32_t slot = 0, value = 0;
      PageView target;
      if (!ReadSlot(frame, token.index + 1, slot) || !ReadPage(faces.pages, raw, target) ||
          !ReadSlot(target, slot, value))
        return "?";
      return token.type == 18 ? common::FormatString("Pointer(%d, %d) -> %d", raw, slot, value)
                              : common::FormatString("Pointer(%d, %d) -> %f", raw, slot,
                                                     static_cast<double>(AsFloat(value)));
    }
    case 20:
      return common::FormatString("Pointer(%d) -> ", raw) + QuotedPage(faces.pages, raw);
    case 21:
      return common::FormatString("Pointer(%d) -> ", raw) + StructDump(faces, raw);
    case 47:
      return raw != 0 ? "true" : "false";
    case 63: {
      if (token.kind != VariableToken::kLocal) return "?";
      PageView entries;
      if (!ReadPage(faces.pages, raw, entries)) return "?";
      // Shows the number of entries, at 12 bytes each: a page of 36 bytes gives [3]. A page that
      // exists without data gives [].
      return entries.data == nullptr ? "[]" : common::FormatString("[%d]", entries.size / 12);
    }
    default:
      return "?";
  }
}

// The value is carried by the token itself, so constants can be explained without any VM
// interface.
std::string ConstantValue(const VariableToken& token) {
  switch (token.type) {
    case 10:
      return common::FormatString("%d", token.intValue);
    case 11:
      return common::FormatString("%f", static_cast<double>(token.floatValue));
    case 12:
      return Quoted(token.stringValue);
    default:
      return "?";
  }
}

std::string TypeNameWith(int32_t type, std::string_view structName) {
  return debugger::TypeText(type, structName, false).value_or("(?)");
}

}  // namespace

bool IsSourceKeyword(std::string_view word) {
  return std::find(std::begin(kSourceKeywords), std::end(kSourceKeywords), word) !=
         std::end(kSourceKeywords);
}

// The ranges come out in ascending order and never overlap, because the scan resumes at the end of
// each one; InComment's binary search depends on that.
std::vector<CommentRange> FindCommentRanges(std::string_view split) {
  std::vector<CommentRange> ranges;
  const size_t end = split.size();
  size_t i = 0;
  while (i < end) {
    const auto c = static_cast<uint8_t>(split[i]);
    if (IsLeadByte(c)) {
      // Steps over both bytes, so the second byte of a character is never examined as the start of
      // a comment.
      i += 2;
      continue;
    }
    if (c == '/' && i + 1 < end && (split[i + 1] == '/' || split[i + 1] == '*')) {
      const bool line = split[i + 1] == '/';
      const size_t close = line ? split.find('\0', i + 2) : split.find("*/", i + 2);
      if (close == std::string_view::npos) break;
      // The end lies past the closing mark, which for a line comment is the NUL. In "a//b", NUL,
      // "c" the comment starts at 1, the NUL is at 4 and the range is 1 to 5.
      const size_t stop = close + (line ? 1 : 2);
      ranges.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(stop)});
      i = stop;
      continue;
    }
    ++i;
  }
  return ranges;
}

bool InComment(const std::vector<CommentRange>& ranges, uint32_t position) {
  // Finds the first range that begins after the position; the one before it is the sole candidate.
  // With ranges 1 to 5 and 9 to 12, position 6 is tested against the first and lies outside it.
  const auto it = std::upper_bound(ranges.begin(), ranges.end(), position,
                                   [](uint32_t p, const CommentRange& r) { return p < r.begin; });
  return it != ranges.begin() && position < std::prev(it)->end;
}

// The line is cut into words and single bytes, and a keyword is recognised on the whole word. "if
// (a)" gives a run of 2 in the keyword colour and a run of 4 with colour -1.
std::vector<ColourRun> ColourLine(std::string_view line, uint32_t start,
                                  const std::vector<CommentRange>& comments) {
  std::vector<ColourRun> runs;
  const auto add = [&runs](int64_t colour) {
    if (!runs.empty() && runs.back().colour == colour)
      ++runs.back().count;
    else
      runs.push_back({1, colour});
  };
  size_t i = 0;
  while (i < line.size()) {
    // A word of letters, underscores and two-byte characters, or one byte alone.
    size_t end = i;
    while (end < line.size()) {
      const auto c = static_cast<uint8_t>(line[end]);
      if (IsLeadByte(c))
        end = std::min(end + 2, line.size());
      else if (IsSourceWordByte(c))
        ++end;
      else
        break;
    }
    // Guarantees progress: a byte that starts no word is taken alone, otherwise the outer loop
    // would stand still.
    if (end == i) end = i + 1;
    // Signed on both sides: an unsigned colour would turn "no colour" into white.
    const int64_t colour =
        IsSourceKeyword(line.substr(i, end - i)) ? int64_t{kKeywordColour} : int64_t{-1};
    while (i < end) {
      const uint32_t at = start + static_cast<uint32_t>(i);
      // Comments are tested per character and win over the keyword colour, so "if" inside a
      // comment stays in the comment colour. The position is a byte offset in the whole text,
      // while the runs count characters.
      add(InComment(comments, at) ? int64_t{kCommentColour} : colour);
      i += IsLeadByte(static_cast<uint8_t>(line[i])) ? 2 : 1;
    }
  }
  return runs;
}

// File and row must both match, so the same row number in another file is not marked as current or
// as the list line.
LineMark MarkOf(const MarkInputs& in, int32_t row, bool breakpoint) {
  if (in.shownFile == in.currentFile && row == in.currentLine) return LineMark::kCurrent;
  if (in.shownFile == in.listFile && row == in.listLine) return LineMark::kList;
  return breakpoint ? LineMark::kBreakpoint : LineMark::kNone;
}

// ---- Tokens under the mouse ----

int32_t ScanTokenAt(const std::vector<VariableToken>& tokens, int32_t row, int32_t column) {
  for (size_t k = 0; k < tokens.size(); ++k) {
    const VariableToken& t = tokens[k];
    // The end column is exclusive: a span from 4 to 7 holds columns 4, 5 and 6.
    if (t.line == row && column >= t.firstColumn && column < t.endColumn)
      return static_cast<int32_t>(k);
  }
  return -1;
}

void CTokenIndex::Build(const std::vector<VariableToken>& tokens) {
  // Keeps a pointer to the caller's vector, not a copy. The vector must outlive the index, and
  // Build must run again after any change to it.
  tokens_ = &tokens;
  order_.resize(tokens.size());
  for (size_t k = 0; k < tokens.size(); ++k) order_[k] = static_cast<uint32_t>(k);
  std::stable_sort(order_.begin(), order_.end(),
                   [&tokens](uint32_t a, uint32_t b) { return tokens[a].line < tokens[b].line; });
  lines_.resize(order_.size());
  for (size_t k = 0; k < order_.size(); ++k) lines_[k] = tokens[order_[k]].line;
}

int32_t CTokenIndex::Find(int32_t row, int32_t column) const {
  if (tokens_ == nullptr) return -1;
  // Jumps to the row's first entry and walks just that row's tokens. A row without tokens lands on
  // another line or the end, and the result is -1.
  auto it = std::lower_bound(lines_.begin(), lines_.end(), row);
  for (; it != lines_.end() && *it == row; ++it) {
    const uint32_t k = order_[static_cast<size_t>(it - lines_.begin())];
    const VariableToken& t = (*tokens_)[k];
    if (column >= t.firstColumn && column < t.endColumn) return static_cast<int32_t>(k);
  }
  return -1;
}

// ---- Balloons ----

std::string TokenTypeName(const VariableToken& token) {
  return TypeNameWith(token.type, token.structName);
}

std::string MemberTypeName(int32_t type) {
  return TypeNameWith(type, "struct");  // a member names no struct
}

int32_t BalloonColour(int32_t kind) {
  return kind >= 0 && kind <= 3 ? kind + 1 : 0;
}

// An unreadable value shows as "?" behind the prefix, type and name, whereas an unknown kind
// replaces the entire text.
std::string BalloonText(const VariableToken& token, const BalloonFaces& faces) {
  namespace msg = messages::debugger;
  const char* prefix = nullptr;
  std::string value;
  switch (token.kind) {
    case VariableToken::kGlobal:
      prefix = msg::kBalloonGlobal;
      value = GlobalValue(token, faces);
      break;
    case VariableToken::kLocal:
      prefix = msg::kBalloonLocal;
      value = FrameValue(token, faces);
      break;
    case VariableToken::kConstant:
      prefix = "const ";
      value = ConstantValue(token);
      break;
    case VariableToken::kMember:
      prefix = msg::kBalloonMember;
      value = FrameValue(token, faces);
      break;
    default:
      return "?";
  }
  return std::string(prefix) + TokenTypeName(token) + " " + token.name + " = " + value;
}

std::vector<std::string> SplitBalloonLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (IsLeadByte(c) && i + 1 < text.size()) {
      // Both bytes are copied together, so the second one is not tested as a line break. A lead
      // byte at the very end is copied alone by the last branch.
      line.append(text.substr(i, 2));
      ++i;
    } else if (c == '\n') {
      lines.push_back(std::move(line));
      // A moved-from string has unspecified contents, so it is cleared before the next line is
      // gathered.
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// The width is estimated as half the font height per byte: a longest line of 10 bytes gives 60 + 4
// = 64 pixels, and two lines give a height of 24 + 4 = 28. The sums are 64-bit and capped, so very
// long text cannot overflow the box.
BalloonBox PlaceBalloon(const std::vector<std::string>& lines, int32_t pointerX, int32_t pointerY,
                        int32_t clientWidth, int32_t clientHeight) {
  BalloonBox box;
  int64_t widest = 0;
  for (const std::string& line : lines)
    widest = std::max<int64_t>(widest, static_cast<int64_t>(line.size()) * kBalloonFontHeight / 2);
  box.width = static_cast<int32_t>(std::min<int64_t>(widest + 2 * kBalloonMargin, INT32_MAX));
  box.height = static_cast<int32_t>(std::min<int64_t>(
      static_cast<int64_t>(lines.size()) * kBalloonFontHeight + 2 * kBalloonMargin, INT32_MAX));
  box.x = pointerX;
  box.y = pointerY + kBalloonOffsetY;
  // Pulls the box back to the right edge: pointer 780, width 64 and client width 800 give x = 736.
  // A box wider than the client area starts at 0 and is cut off on the right.
  if (int64_t{box.x} + box.width > clientWidth) box.x = std::max(0, clientWidth - box.width);
  if (int64_t{box.y} + box.height > clientHeight) box.y = std::max(0, clientHeight - box.height);
  return box;
}

}  // namespace dpanalysis
