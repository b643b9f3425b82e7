#include "platform/shader/shader_preprocessor.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/shader/shader_compiler.h"
#include "platform/sjis.h"

namespace platform {
namespace {

enum class Kind : uint8_t { kIdentifier, kNumber, kString, kPunctuator, kOther, kNewline };

struct Token {
  std::string_view text;
  uint32_t line = 1;
  Kind kind = Kind::kOther;
  bool space = false;      // white space or a comment before it
  bool lineStart = false;  // nothing before it on its line: a '#' there opens a directive
  bool painted = false;    // met while its macro was being expanded: never expands
  bool utf8 = false;       // from a UTF-8 file: its bytes are no Shift-JIS pairs
};
using Tokens = std::vector<Token>;

bool Is(const Token& t, std::string_view punctuator) {
  return t.kind == Kind::kPunctuator && t.text == punctuator;
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLineEndByte(char c) {
  return c == '\n' || c == '\r';
}

// Longest first within each length.
constexpr std::string_view kPunctuators[] = {
    ">>=", "<<=", "...", "##", "::", "->", "++", "--", "<<", ">>", "<=", ">=", "==",
    "!=",  "&&",  "||",  "+=", "-=", "*=", "/=", "%=", "&=", "^=", "|=", "#",  "(",
    ")",   "[",   "]",   "{",  "}",  ".",  ",",  ";",  ":",  "?",  "~",  "!",  "+",
    "-",   "*",   "/",   "%",  "<",  ">",  "=",  "&",  "^",  "|"};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The bytes of the character at `at`, before `end`: the game's files are Shift-JIS
// (code page 932), whose second byte may be 0x5C, which is then no backslash. A lead
// byte without a byte of the second's range after it (a line's end, its file's end)
// stands alone.
size_t ShiftJisCharLength(std::string_view s, size_t at, size_t end) {
  return at + 1 < std::min(end, s.size()) &&
                 sjis::IsCodePageLeadByte(static_cast<unsigned char>(s[at])) &&
                 sjis::IsTrailByte(static_cast<unsigned char>(s[at + 1]))
             ? 2
             : 1;
}

// The bytes of the character at `at` of a token's text.
size_t CharLength(const Token& t, size_t at) {
  return t.utf8 ? 1 : ShiftJisCharLength(t.text, at, t.text.size());
}

// Writes a string token as glslang reads strings, byte by byte with C's escapes: the
// second byte 0x5C of a character doubled, so that it reads back as itself.
void AppendForParser(const Token& t, std::string& out) {
  if (t.kind != Kind::kString || t.utf8) {
    out += t.text;
    return;
  }
  for (size_t at = 0; at < t.text.size();) {
    const size_t n = CharLength(t, at);
    out.append(t.text.substr(at, n));
    if (n == 2 && t.text[at + 1] == '\\') out += '\\';
    at += n;
  }
}

// The files a source joins: where each begins, and whether it is UTF-8 (it begins
// with the mark) or Shift-JIS. The first begins at 0; starts out of order or past the
// end are ignored.
struct SourceFile {
  size_t begin = 0;
  bool utf8 = false;
};
std::vector<SourceFile> SourceFiles(std::string_view s, std::span<const uint32_t> starts) {
  std::vector<SourceFile> files{{0, false}};
  for (const uint32_t start : starts)
    if (start > files.back().begin && start < s.size()) files.push_back({start, false});
  for (SourceFile& f : files) f.utf8 = s.compare(f.begin, kUtf8Mark.size(), kUtf8Mark) == 0;
  return files;
}

// The file of the byte at `at`.
const SourceFile& FileOf(const std::vector<SourceFile>& files, size_t at) {
  return *std::prev(std::upper_bound(files.begin(), files.end(), at,
                                     [](size_t a, const SourceFile& f) { return a < f.begin; }));
}

// The end of the file of the byte at `at`.
size_t FileEnd(const std::vector<SourceFile>& files, std::string_view s, size_t at) {
  const auto next = std::upper_bound(files.begin(), files.end(), at,
                                     [](size_t a, const SourceFile& f) { return a < f.begin; });
  return next == files.end() ? s.size() : next->begin;
}

// The bytes of the line end at `at` (LF, CR LF or a CR alone) before `end`; 0 for none.
size_t LineEndLength(std::string_view s, size_t at, size_t end) {
  if (at >= std::min(end, s.size()) || !IsLineEndByte(s[at])) return 0;
  return s[at] == '\r' && at + 1 < std::min(end, s.size()) && s[at + 1] == '\n' ? 2 : 1;
}

// An author's source as its tokens are read, after the first two steps of the C
// rules: each file's line ends made LF, its last line ended too (a file that does
// not end it would run into the next one), and every backslash that ends a line
// taken out with that line end, joining the next line to it wherever it stands, in a
// name, a number or a string too. A backslash before a file's last line end, or
// before its end, joins nothing: a file's lines never go on into another file's.
struct PreparedSource {
  std::string text;
  std::vector<SourceFile> files;     // where each begins in `text`
  std::vector<size_t> splices;       // where in `text` a line was joined to the one before
  std::vector<uint32_t> firstLines;  // each file's first line, counting from the top
};

PreparedSource Prepare(std::string_view s, std::span<const uint32_t> starts) {
  PreparedSource out;
  const std::vector<SourceFile> files = SourceFiles(s, starts);
  out.text.reserve(s.size() + files.size());
  uint32_t line = 1;
  for (size_t f = 0; f < files.size(); ++f) {
    const size_t begin = files[f].begin;
    const size_t end = f + 1 < files.size() ? files[f + 1].begin : s.size();
    out.files.push_back({out.text.size(), files[f].utf8});
    out.firstLines.push_back(line);
    for (size_t at = begin; at < end;) {
      if (const size_t n = LineEndLength(s, at, end); n > 0) {
        out.text += '\n';
        ++line;
        at += n;
      } else if (s[at] == '\\' && (at + 1 == end || LineEndLength(s, at + 1, end) > 0)) {
        const size_t n = LineEndLength(s, at + 1, end);
        at += 1;
        if (at + n == end) continue;  // the file's end ends the line
        out.splices.push_back(out.text.size());
        ++line;
        at += n;
      } else {
        const size_t n = files[f].utf8 ? 1 : ShiftJisCharLength(s, at, end);
        out.text.append(s.substr(at, n));
        at += n;
      }
    }
    if (end > begin && !IsLineEndByte(s[end - 1])) {
      out.text += '\n';
      ++line;
    }
  }
  return out;
}

// How a text's bytes make characters: an author's source is files of Shift-JIS or
// UTF-8; the text made for the parser is read as glslang reads it, byte by byte.
enum class Reading : uint8_t { kSource, kParser };

// Preprocessing tokens, as the C preprocessor sees them. Never fails: text it cannot
// make sense of becomes single-character tokens for the parser to refuse, and an
// unclosed comment or quote ends with the text or the line.
class Lexer {
 public:
  // The text made for the parser, whose backslashes that end a line glslang takes as
  // splices.
  Lexer(std::string_view text, Tokens& out, Reading /*parser*/)
      : s_(text), out_(out), source_(false), splicing_(true), files_{{0, true}} {}
  // An author's source, made ready.
  Lexer(const PreparedSource& source, Tokens& out)
      : s_(source.text),
        out_(out),
        source_(true),
        files_(source.files),
        splices_(&source.splices) {}
  // A token's text again (a '##' join), read as the token was.
  Lexer(std::string_view text, Tokens& out, bool utf8)
      : s_(text), out_(out), source_(true), files_{{0, utf8}} {}

  // `newlines`: a token for each line end (not for one a backslash continues).
  void Run(bool newlines) {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (const size_t n = LineEndAt(i_); n > 0) {
        CountSplices(i_);
        if (newlines) out_.push_back({s_.substr(i_, n), line_, Kind::kNewline});
        ++line_;
        i_ += n;
        space_ = false;
        lineStart_ = true;
      } else if (Splice(i_)) {
        space_ = true;
      } else if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
        ++i_;
        space_ = true;
      } else if (source_ && s_.compare(i_, kUtf8Mark.size(), kUtf8Mark) == 0) {
        // A UTF-8 file's mark, at the top of any file joined into the text.
        i_ += kUtf8Mark.size();
        space_ = true;
      } else if (c == '/' && Peek(1) == '/') {
        while (i_ < s_.size() && !IsLineEndByte(s_[i_]))
          if (!Splice(i_)) i_ += CharLength(i_);
        space_ = true;
      } else if (c == '/' && Peek(1) == '*') {
        i_ += 2;
        while (i_ < s_.size() && !(s_[i_] == '*' && Peek(1) == '/')) {
          if (const size_t n = LineEndAt(i_); n > 0) {
            ++line_;
            i_ += n;
          } else {
            i_ += CharLength(i_);
          }
        }
        i_ = std::min(i_ + 2, s_.size());
        space_ = true;
      } else {
        CountSplices(i_);
        Token t;
        t.line = line_;
        t.space = space_;
        t.lineStart = lineStart_;
        t.utf8 = FileOf(files_, i_).utf8;
        const size_t start = i_;
        t.kind = Scan();
        t.text = s_.substr(start, i_ - start);
        out_.push_back(t);
        space_ = false;
        lineStart_ = false;
      }
    }
  }

 private:
  char Peek(size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

  size_t CharLength(size_t at) const {
    return FileOf(files_, at).utf8 ? 1 : ShiftJisCharLength(s_, at, FileEnd(files_, s_, at));
  }

  // A CR that ends a file ends its line, whatever the next file begins with.
  size_t LineEndAt(size_t at) const { return LineEndLength(s_, at, FileEnd(files_, s_, at)); }

  // The lines joined before `at` count among the lines before it.
  void CountSplices(size_t at) {
    if (splices_ == nullptr) return;
    for (; nextSplice_ < splices_->size() && (*splices_)[nextSplice_] <= at; ++nextSplice_) ++line_;
  }

  // A backslash ending its line joins the next line to it (an author's source has
  // had its splices taken out before).
  bool Splice(size_t& at) {
    if (!splicing_ || s_[at] != '\\') return false;
    const size_t n = LineEndAt(at + 1);
    if (n == 0) return false;
    at += 1 + n;
    ++line_;
    return true;
  }

  Kind Scan() {
    const char c = s_[i_];
    if (IsLetter(c)) {
      while (i_ < s_.size() && (IsLetter(s_[i_]) || IsDigit(s_[i_]))) ++i_;
      return Kind::kIdentifier;
    }
    if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
      // A preprocessing number: digits, letters, dots and exponent signs.
      ++i_;
      while (i_ < s_.size()) {
        const char d = s_[i_];
        if ((d == 'e' || d == 'E' || d == 'p' || d == 'P') && (Peek(1) == '+' || Peek(1) == '-'))
          i_ += 2;
        else if (IsLetter(d) || IsDigit(d) || d == '.')
          ++i_;
        else
          break;
      }
      return Kind::kNumber;
    }
    if (c == '"' || c == '\'') {
      size_t j = i_ + 1;
      while (j < s_.size() && s_[j] != c && !IsLineEndByte(s_[j])) {
        // An escape takes the whole character after its backslash.
        if (s_[j] == '\\' && j + 1 < s_.size() && !IsLineEndByte(s_[j + 1])) ++j;
        j += CharLength(j);
      }
      const bool closed = j < s_.size() && s_[j] == c;
      i_ = closed ? j + 1 : j;
      return closed ? Kind::kString : Kind::kOther;
    }
    for (std::string_view p : kPunctuators) {
      if (s_.compare(i_, p.size(), p) == 0) {
        i_ += p.size();
        return Kind::kPunctuator;
      }
    }
    i_ += CharLength(i_);
    return Kind::kOther;
  }

  std::string_view s_;
  Tokens& out_;
  size_t i_ = 0;
  uint32_t line_ = 1;
  bool space_ = false;
  bool lineStart_ = true;
  bool source_;  // an author's: marks are skipped
  bool splicing_ = false;
  std::vector<SourceFile> files_;
  const std::vector<size_t>* splices_ = nullptr;
  size_t nextSplice_ = 0;
};

struct Macro {
  std::string_view name;
  bool functionLike = false;
  uint32_t parameters = 0;
  Tokens body;
  std::vector<int32_t> parameterAt;  // per body token: the parameter it names, or -1
  bool busy = false;                 // being expanded: its name does not expand again
};

// One macro's body being read, or tokens put back. A macro stays busy until its body
// has been read past its end, so a name at the very end of it is still not expanded
// again by what follows.
struct Frame {
  Tokens tokens;
  size_t at = 0;
  Macro* macro = nullptr;
};

// Tokens for expansion: a base range (the source's text, a macro argument, a
// directive's operands) under a stack of macro bodies being read.
class Reader {
 public:
  // `text`: the base is the source, which ends for expansion at a directive.
  Reader(const Token* begin, const Token* end, bool text) : at_(begin), end_(end), text_(text) {}
  ~Reader() {
    for (Frame& f : frames_)
      if (f.macro != nullptr) f.macro->busy = false;
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool Next(Token& t) {
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      if (f.at < f.tokens.size()) {
        t = f.tokens[f.at++];
        return true;
      }
      if (f.macro != nullptr) f.macro->busy = false;
      frames_.pop_back();
    }
    if (at_ == end_ || (text_ && at_->lineStart && Is(*at_, "#"))) return false;
    t = *at_++;
    return true;
  }

  void Push(Tokens tokens, Macro* macro) {
    if (macro != nullptr) macro->busy = true;
    frames_.push_back({std::move(tokens), 0, macro});
  }
  void Unget(const Token& t) { Push({t}, nullptr); }

  size_t Depth() const { return frames_.size(); }
  // The macro whose expansion the tokens being read come from, if any.
  const Macro* Outermost() const {
    for (const Frame& f : frames_)
      if (f.macro != nullptr) return f.macro;
    return nullptr;
  }
  const Token* Position() const { return at_; }

 private:
  std::vector<Frame> frames_;
  const Token* at_;
  const Token* end_;
  bool text_;
};

// A #if expression over expanded tokens, in 64-bit arithmetic that wraps.
class Evaluator {
 public:
  explicit Evaluator(const Tokens& tokens) : t_(tokens) {}

  bool Run(int64_t& value, std::string& error) {
    if (!Conditional(value, true)) {
      error = error_;
      return false;
    }
    if (at_ < t_.size()) {
      error = "unexpected '" + std::string(t_[at_].text) + "' in the #if expression";
      return false;
    }
    return true;
  }

 private:
  struct Nest {
    explicit Nest(uint32_t& depth) : depth_(depth) { ++depth_; }
    ~Nest() { --depth_; }
    uint32_t& depth_;
  };

  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  bool Take(std::string_view p) {
    if (at_ < t_.size() && Is(t_[at_], p)) {
      ++at_;
      return true;
    }
    return false;
  }

  bool Conditional(int64_t& v, bool live) {
    const Nest nest(depth_);
    if (depth_ > kMaxShaderNesting) return Fail("the #if expression nests too deep");
    if (!Binary(v, 1, live)) return false;
    if (!Take("?")) return true;
    int64_t a = 0, b = 0;
    if (!Conditional(a, live && v != 0) || !Take(":"))
      return Fail("'?' without ':' in the #if expression");
    if (!Conditional(b, live && v == 0)) return false;
    v = v != 0 ? a : b;
    return true;
  }

  static int Precedence(const Token& t) {
    if (t.kind != Kind::kPunctuator) return 0;
    static const std::pair<std::string_view, int> kTable[] = {
        {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4},  {"&", 5},  {"==", 6},
        {"!=", 6}, {"<", 7},  {">", 7}, {"<=", 7}, {">=", 7}, {"<<", 8},
        {">>", 8}, {"+", 9},  {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10}};
    for (const auto& [text, precedence] : kTable)
      if (t.text == text) return precedence;
    return 0;
  }

  bool Binary(int64_t& v, int lowest, bool live) {
    if (!Unary(v, live)) return false;
    while (at_ < t_.size()) {
      const int precedence = Precedence(t_[at_]);
      if (precedence == 0 || precedence < lowest) return true;
      const std::string_view op = t_[at_++].text;
      const bool rightLive = op == "&&" ? live && v != 0 : op == "||" ? live && v == 0 : live;
      int64_t r = 0;
      if (!Binary(r, precedence + 1, rightLive) || !Apply(op, v, r, live)) return false;
    }
    return true;
  }

  bool Apply(std::string_view op, int64_t& v, int64_t r, bool live) {
    const auto u = static_cast<uint64_t>(v), ur = static_cast<uint64_t>(r);
    if (op == "/" || op == "%") {
      if (r == 0) {
        if (live) return Fail("division by zero in the #if expression");
        v = 0;
      } else if (v == INT64_MIN && r == -1) {
        v = op == "/" ? v : 0;
      } else {
        v = op == "/" ? v / r : v % r;
      }
      return true;
    }
    if (op == "<<" || op == ">>") {
      if (r < 0 || r > 63)
        v = op == "<<" || v >= 0 ? 0 : -1;
      else
        v = op == "<<" ? static_cast<int64_t>(u << r) : v >> r;
      return true;
    }
    if (op == "+")
      v = static_cast<int64_t>(u + ur);
    else if (op == "-")
      v = static_cast<int64_t>(u - ur);
    else if (op == "*")
      v = static_cast<int64_t>(u * ur);
    else if (op == "<")
      v = v < r;
    else if (op == ">")
      v = v > r;
    else if (op == "<=")
      v = v <= r;
    else if (op == ">=")
      v = v >= r;
    else if (op == "==")
      v = v == r;
    else if (op == "!=")
      v = v != r;
    else if (op == "&")
      v = v & r;
    else if (op == "^")
      v = v ^ r;
    else if (op == "|")
      v = v | r;
    else if (op == "&&")
      v = v != 0 && r != 0;
    else
      v = v != 0 || r != 0;
    return true;
  }

  bool Unary(int64_t& v, bool live) {
    const Nest nest(depth_);
    if (depth_ > kMaxShaderNesting) return Fail("the #if expression nests too deep");
    if (at_ >= t_.size()) return Fail("the #if expression ends early");
    const Token& t = t_[at_++];
    if (Is(t, "(")) {
      if (!Conditional(v, live)) return false;
      return Take(")") || Fail("'(' without ')' in the #if expression");
    }
    if (Is(t, "+") || Is(t, "-") || Is(t, "~") || Is(t, "!")) {
      if (!Unary(v, live)) return false;
      const auto u = static_cast<uint64_t>(v);
      if (t.text == "-")
        v = static_cast<int64_t>(0 - u);
      else if (t.text == "~")
        v = ~v;
      else if (t.text == "!")
        v = v == 0;
      return true;
    }
    if (t.kind == Kind::kIdentifier) {  // a name no macro defines
      v = 0;
      return true;
    }
    if (t.kind == Kind::kNumber) return Number(t.text, v);
    return Fail("'" + std::string(t.text) + "' in the #if expression");
  }

  bool Number(std::string_view text, int64_t& v) {
    while (!text.empty() &&
           (text.back() == 'u' || text.back() == 'U' || text.back() == 'l' || text.back() == 'L'))
      text.remove_suffix(1);
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      base = 16;
      text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
      base = 8;
      text.remove_prefix(1);
    }
    uint64_t value = 0;
    for (char c : text) {
      unsigned digit = base;
      if (IsDigit(c))
        digit = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        digit = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        digit = static_cast<unsigned>(c - 'A' + 10);
      if (digit >= base) return Fail("#if takes whole numbers only");
      value = value * base + digit;  // wraps, as the arithmetic does
    }
    if (text.empty()) return Fail("#if takes whole numbers only");
    v = static_cast<int64_t>(value);
    return true;
  }

  const Tokens& t_;
  size_t at_ = 0;
  uint32_t depth_ = 0;
  std::string error_;
};

// Bytes no Shift-JIS text holds, at the line they begin on: a file saved as UTF-16,
// found by its byte-order mark (0xFF 0xFE, 0xFE 0xFF) at the file's top or, without
// one, by the NUL every other byte that its ASCII characters have; or a NUL of
// another kind. Elsewhere those two bytes are bytes of the file's own text, which
// stand alone as any byte that makes no character. A file joined in front ends at a
// line's end, where a big-endian file begins with its NUL and a little-endian one a
// byte before it; its last line ends with it. Empty when there are none.
std::string ForeignBytes(std::string_view s, const std::vector<SourceFile>& files, uint32_t& line) {
  const auto at = [&s](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; };
  line = 1;
  for (size_t i = 0; i < s.size(); ++i) {
    const int b = at(i);
    const bool fileTop = FileOf(files, i).begin == i;
    if (fileTop && i > 0 && !IsLineEndByte(s[i - 1])) ++line;
    if (fileTop && ((b == 0xFF && at(i + 1) == 0xFE) || (b == 0xFE && at(i + 1) == 0xFF)))
      return std::string("the file is UTF-16 ") + (b == 0xFF ? "little" : "big") +
             "-endian text: save it as Shift-JIS";
    if (b == 0) {
      if (at(i + 1) <= 0 || at(i + 2) != 0) return "a NUL byte, which no Shift-JIS text holds";
      const bool bigEndian = i == 0 || IsLineEndByte(s[i - 1]) || fileTop;
      return std::string("the file is UTF-16 ") + (bigEndian ? "big" : "little") +
             "-endian text: save it as Shift-JIS";
    }
    if (const size_t n = LineEndLength(s, i, FileEnd(files, s, i)); n > 0) {
      ++line;
      i += n - 1;
    }
  }
  return {};
}

class Preprocessor {
 public:
  bool Run(std::string_view source, std::span<const uint32_t> fileStarts, std::string& text,
           std::string& error) {
    text.clear();
    if (source.size() > kMaxShaderSourceBytes)
      return Refuse(error, 0, "the source is larger than " + Kib(kMaxShaderSourceBytes));
    uint32_t line = 0;
    if (std::string why = ForeignBytes(source, SourceFiles(source, fileStarts), line); !why.empty())
      return Refuse(error, line, std::move(why));
    prepared_ = Prepare(source, fileStarts);
    Lexer(prepared_, tokens_).Run(true);
    size_t at = 0;
    while (at < tokens_.size()) {
      const Token& t = tokens_[at];
      if (t.kind == Kind::kNewline) {
        ++at;
      } else if (t.lineStart && Is(t, "#")) {
        const size_t end = LineEnd(at);
        if (!Directive(at, end)) return Refuse(error);
        at = end;
      } else if (!Taking()) {
        at = LineEnd(at);
      } else {
        Reader in(tokens_.data() + at, tokens_.data() + tokens_.size(), true);
        Sink out;
        text_ = &in;
        const bool expanded = Expand(in, out, 0);
        text_ = nullptr;
        if (!expanded) return Refuse(error);
        at = static_cast<size_t>(in.Position() - tokens_.data());
      }
    }
    if (!groups_.empty()) return Refuse(error, groups_.back().line, "#if without #endif");
    if (!open_.empty()) {
      const char kind = open_.back().kind == 'L' ? '{' : open_.back().kind;
      return Refuse(error, open_.back().line, "'" + std::string(1, kind) + "' is never closed");
    }
    text = std::move(out_);
    return true;
  }

 private:
  // Where expanded tokens go: a list, or (null) the parser's text.
  struct Sink {
    Tokens* list = nullptr;
  };

  struct Group {
    uint32_t line = 0;
    bool outerTaking = false;
    bool taking = false;
    bool taken = false;  // one of its branches was (or is) taken
    bool elseSeen = false;
  };

  static std::string Kib(size_t bytes) { return std::to_string(bytes >> 10) + " KiB"; }

  bool Fail(uint32_t line, std::string message) {
    if (error_.empty()) {
      error_ = "ERROR: ";
      if (line > 0) error_ += "0:" + std::to_string(line) + ": ";
      error_ += message;
    }
    return false;
  }
  bool Refuse(std::string& error, uint32_t line = 0, std::string message = {}) {
    if (!message.empty()) Fail(line, std::move(message));
    error = error_;
    return false;
  }

  size_t LineEnd(size_t at) const {
    while (at < tokens_.size() && tokens_[at].kind != Kind::kNewline) ++at;
    return at;
  }

  bool Taking() const { return groups_.empty() || groups_.back().taking; }

  Macro* Find(std::string_view name) {
    const auto found = macros_.find(name);
    return found == macros_.end() ? nullptr : &found->second;
  }

  std::string_view Keep(std::string text) {
    made_ += text.size();
    spellings_.push_back(std::move(text));
    return spellings_.back();
  }

  // Every token expansion copies, and every byte '#' and '##' write.
  bool Count(uint32_t line, size_t tokens) {
    expansion_ += tokens;
    if (expansion_ > kMaxShaderExpansionTokens)
      return Fail(line, "macro expansion makes more than " +
                            std::to_string(kMaxShaderExpansionTokens) + " tokens");
    if (made_ > kMaxShaderTextBytes)
      return Fail(line, "'#' and '##' make more than " + Kib(kMaxShaderTextBytes) + " of text");
    return true;
  }

  // --- Expansion ---------------------------------------------------------------

  bool Expand(Reader& in, Sink& out, uint32_t depth, bool ifExpression = false) {
    Token t;
    while (in.Next(t)) {
      if (t.kind == Kind::kNewline) continue;  // each token carries its line
      if (ifExpression && t.kind == Kind::kIdentifier && t.text == "defined") {
        if (!Defined(in, t) || !Put(out, t)) return false;
        continue;
      }
      if (t.kind == Kind::kIdentifier && IsBuiltIn(t.text)) {
        BuiltIn(t);
        if (!Put(out, t)) return InMacro(in, nullptr);
        continue;
      }
      Macro* macro = t.kind == Kind::kIdentifier && !t.painted ? Find(t.text) : nullptr;
      if (macro != nullptr && macro->busy) t.painted = true;
      if (macro == nullptr || macro->busy) {
        if (!Put(out, t)) return InMacro(in, nullptr);
        continue;
      }
      const uint32_t level = depth + static_cast<uint32_t>(in.Depth()) + 1;
      if (level > kMaxShaderMacroDepth) {
        Fail(t.line, "macros nest more than " + std::to_string(kMaxShaderMacroDepth) +
                         " deep (at '" + std::string(t.text) + "')");
        return InMacro(in, macro);
      }
      Tokens body;
      if (macro->functionLike) {
        std::vector<Tokens> arguments;
        bool called = false;
        if (!Arguments(in, t, *macro, arguments, called)) return InMacro(in, nullptr);
        if (!called) {
          if (!Put(out, t)) return InMacro(in, nullptr);
          continue;
        }
        if (!Substitute(t, *macro, arguments, level, body)) return InMacro(in, macro);
      } else {
        if (!Count(t.line, macro->body.size())) return InMacro(in, macro);
        body = macro->body;
        for (Token& b : body) b.line = t.line;
      }
      if (!body.empty()) body.front().space = t.space;
      in.Push(std::move(body), macro);
    }
    return true;
  }

  // A failure while the source's text expands names the macro it came from, since
  // its line is only the line of the macro's name: false.
  bool InMacro(const Reader& in, const Macro* calling) {
    if (&in != text_) return false;
    const Macro* outermost = in.Outermost();
    if (outermost == nullptr) outermost = calling;
    if (outermost != nullptr)
      error_ += " (in the expansion of macro '" + std::string(outermost->name) + "')";
    return false;
  }

  // __LINE__ and __FILE__, which no directive defines: the line of the token, in its
  // own file and counting every line an editor shows (those a backslash joined too),
  // and the file's name as a string, each as #line last set them in that file. The
  // compiler is given no file names: a file is named only by #line.
  static bool IsBuiltIn(std::string_view name) { return name == "__LINE__" || name == "__FILE__"; }

  size_t FileOfLine(uint32_t line) const {
    const std::vector<uint32_t>& first = prepared_.firstLines;
    const auto next = std::upper_bound(first.begin(), first.end(), line);
    return next == first.begin() ? 0 : static_cast<size_t>(next - first.begin()) - 1;
  }

  void BuiltIn(Token& t) {
    const size_t file = FileOfLine(t.line);
    const bool marked = lineMark_.set && lineMark_.file == file && t.line >= lineMark_.from;
    if (t.text == "__FILE__") {
      t.text = Keep(marked ? lineMark_.name : "\"\"");
      t.kind = Kind::kString;
      return;
    }
    const uint64_t line =
        marked ? lineMark_.number + (t.line - lineMark_.from)
               : t.line - (file < prepared_.firstLines.size() ? prepared_.firstLines[file] : 1) + 1;
    t.text = Keep(std::to_string(line));
    t.kind = Kind::kNumber;
  }

  // `defined NAME` or `defined ( NAME )` of a #if, as 1 or 0.
  bool Defined(Reader& in, Token& t) {
    Token name, close;
    bool named = in.Next(name);
    const bool open = named && Is(name, "(");
    if (open) named = in.Next(name);
    if (!named || name.kind != Kind::kIdentifier || (open && !(in.Next(close) && Is(close, ")"))))
      return Fail(t.line, "'defined' needs a macro name");
    t.text = Find(name.text) != nullptr || IsBuiltIn(name.text) ? "1" : "0";
    t.kind = Kind::kNumber;
    return true;
  }

  // The arguments of a function-like macro, as written; `called` false when no '('
  // follows its name (it is then no call, and the token read is put back).
  bool Arguments(Reader& in, const Token& name, const Macro& macro, std::vector<Tokens>& out,
                 bool& called) {
    Token t;
    bool have = in.Next(t);
    while (have && t.kind == Kind::kNewline) have = in.Next(t);
    called = have && Is(t, "(");
    if (!called) {
      if (have) in.Unget(t);
      return true;
    }
    out.emplace_back();
    uint32_t open = 0;
    for (;;) {
      if (!in.Next(t))
        return Fail(name.line,
                    "the arguments of macro '" + std::string(name.text) + "' do not end");
      if (t.kind == Kind::kNewline) continue;
      if (Is(t, "(")) {
        ++open;
      } else if (Is(t, ")")) {
        if (open == 0) break;
        --open;
      } else if (Is(t, ",") && open == 0) {
        out.emplace_back();
        continue;
      }
      if (!Count(name.line, 1)) return false;
      out.back().push_back(t);
    }
    if (macro.parameters == 0 && out.size() == 1 && out[0].empty()) out.clear();
    if (out.size() != macro.parameters)
      return Fail(name.line, "macro '" + std::string(name.text) + "' takes " +
                                 std::to_string(macro.parameters) + " arguments, not " +
                                 std::to_string(out.size()));
    return true;
  }

  // The body with its parameters replaced: by the argument as written next to '##'
  // or after '#', else by the argument fully expanded on its own.
  bool Substitute(const Token& name, const Macro& macro, const std::vector<Tokens>& arguments,
                  uint32_t level, Tokens& out) {
    std::vector<std::optional<Tokens>> expanded(arguments.size());
    const Tokens& body = macro.body;
    size_t operand = 0;  // where the last operand of '##' begins in `out`
    bool paste = false;
    for (size_t i = 0; i < body.size();) {
      if (Is(body[i], "##")) {
        paste = true;
        ++i;
        continue;
      }
      Tokens piece;
      int32_t parameter = macro.parameterAt[i];
      if (Is(body[i], "#") && i + 1 < body.size() && macro.parameterAt[i + 1] >= 0) {
        piece.push_back(Stringize(arguments[static_cast<size_t>(macro.parameterAt[i + 1])], name));
        i += 2;
      } else if (parameter >= 0) {
        const auto p = static_cast<size_t>(parameter);
        ++i;
        if (paste || (i < body.size() && Is(body[i], "##"))) {
          piece = arguments[p];
        } else {
          if (!expanded[p]) {
            expanded[p].emplace();
            Reader argument(arguments[p].data(), arguments[p].data() + arguments[p].size(), false);
            Sink sink{&*expanded[p]};
            if (!Expand(argument, sink, level)) return false;
          }
          piece = *expanded[p];
        }
      } else {
        piece.push_back(body[i++]);
      }
      if (!Count(name.line, piece.size())) return false;
      for (Token& t : piece) t.line = name.line;
      const size_t start = out.size();
      if (paste && out.size() > operand && !piece.empty()) {
        if (!Paste(out.back(), piece.front())) return false;
        out.insert(out.end(), piece.begin() + 1, piece.end());
      } else {
        if (!paste || out.size() == operand) operand = start;
        out.insert(out.end(), piece.begin(), piece.end());
      }
      paste = false;
    }
    return true;
  }

  Token Stringize(const Tokens& argument, const Token& name) {
    std::string s = "\"";
    for (size_t i = 0; i < argument.size(); ++i) {
      if (i > 0 && argument[i].space) s += ' ';
      const std::string_view text = argument[i].text;
      for (size_t at = 0; at < text.size();) {
        const size_t n = CharLength(argument[i], at);
        if (argument[i].kind == Kind::kString && n == 1 && (text[at] == '"' || text[at] == '\\'))
          s += '\\';
        s.append(text.substr(at, n));
        at += n;
      }
    }
    s += '"';
    Token t;
    t.text = Keep(std::move(s));
    t.kind = Kind::kString;
    t.line = name.line;
    t.utf8 = name.utf8;
    return t;
  }

  bool Paste(Token& left, const Token& right) {
    std::string joined(left.text);
    joined += right.text;
    Tokens lexed;
    Lexer(joined, lexed, left.utf8).Run(false);
    if (lexed.size() != 1 || lexed[0].text.size() != joined.size())
      return Fail(left.line, "'##' cannot join '" + std::string(left.text) + "' and '" +
                                 std::string(right.text) + "' into one token");
    left.kind = lexed[0].kind;
    left.text = Keep(std::move(joined));
    left.painted = false;
    return Count(left.line, 0);
  }

  bool Put(Sink& sink, const Token& t) {
    if (sink.list != nullptr) {
      sink.list->push_back(t);
      return Count(t.line, 1);
    }
    return Emit(t);
  }

  // --- The parser's text ---------------------------------------------------------

  bool Emit(const Token& t) {
    if (Is(t, "#") || Is(t, "##") || (t.kind == Kind::kOther && t.text == "\\"))
      return Fail(t.line, "'" + std::string(t.text) + "' outside a directive");
    if (++tokensOut_ > kMaxShaderTokens)
      return Fail(t.line, "the source expands to more than " + std::to_string(kMaxShaderTokens) +
                              " tokens");
    Place(t.line);
    if (!lineEmpty_) out_ += ' ';
    AppendForParser(t, out_);
    lineEmpty_ = false;
    if (out_.size() > kMaxShaderTextBytes)
      return Fail(t.line, "the source expands to more than " + Kib(kMaxShaderTextBytes));
    return Shape(t);
  }

  // Starts the token's line in the output, so that output lines stay source lines.
  void Place(uint32_t line) {
    while (outLine_ < line) {
      out_ += '\n';
      ++outLine_;
      lineEmpty_ = true;
    }
  }

  // What the parser and every pass after it recurse on: brackets, statements and
  // if-else-if chains, each counted along the way from the file's level to the token,
  // since a block's statements stand inside the statement that opened it.
  bool Shape(const Token& t) {
    const char c = t.kind == Kind::kPunctuator && t.text.size() == 1 ? t.text[0] : '\0';
    const char previous = previous_;
    previous_ = c;
    const bool isElse = t.kind == Kind::kIdentifier && t.text == "else";
    const bool isDo = t.kind == Kind::kIdentifier && t.text == "do";
    const auto chain = [this]() -> uint32_t& {
      return open_.empty() ? fileElses_ : open_.back().elses;
    };
    const auto dos = [this]() -> uint32_t& { return open_.empty() ? fileDos_ : open_.back().dos; };
    // A statement ended and no 'else' goes on: the if-else chain before it is over.
    if (statementEnded_ && !isElse) {
      outerElses_ -= chain();
      chain() = 0;
    }
    // A 'do' statement goes on past its body's ';' up to its 'while', the next token
    // after that body; 'do' bodies without braces nest as deep as 'do' is written.
    if (statementEnded_ && dos() > 0 && t.kind == Kind::kIdentifier && t.text == "while") {
      --dos();
      --outerDos_;
    }
    statementEnded_ = false;
    if (c == '(' || c == '[' || c == '{') {
      if (open_.size() >= kMaxShaderNesting)
        return Fail(t.line,
                    "brackets nest more than " + std::to_string(kMaxShaderNesting) + " deep");
      // A brace after '=' or ',' (or opening a list) opens an initialiser list, 'L',
      // whose elements stand apart like statements.
      const bool list = c == '{' && (previous == '=' || previous == ',' ||
                                     (previous == '{' && open_.back().kind == 'L'));
      Bracket o;
      o.kind = list ? 'L' : c;
      o.line = t.line;
      if (c == '{') {
        o.statement = statement_;
        outerTokens_ += statement_;
        statement_ = 0;
      }
      open_.push_back(o);
      if (c == '{') return true;
    }
    if (c == ')' || c == ']' || c == '}') {
      // The parser's recovery from a bracket left open crashes it (a parameter's '['
      // without its ']'); no source with one compiles anyway.
      const char opener = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (open_.empty() || (open_.back().kind == 'L' ? '{' : open_.back().kind) != opener)
        return Fail(t.line,
                    "'" + std::string(1, c) + "' closes no '" + std::string(1, opener) + "'");
      const Bracket closed = open_.back();
      outerTokens_ -= closed.statement;
      outerElses_ -= closed.elses;
      outerDos_ -= closed.dos;
      open_.pop_back();
      if (c == '}') {
        statementEnded_ = closed.kind == '{';
        statement_ = 0;
        return true;
      }
    }
    const char inside = open_.empty() ? '{' : open_.back().kind;
    if ((c == ';' && inside == '{') || (c == ',' && inside == 'L')) {
      statementEnded_ = c == ';';
      statement_ = 0;
      return true;
    }
    if (outerTokens_ + ++statement_ > kMaxShaderStatementTokens)
      return Fail(t.line, "statements hold more than " + std::to_string(kMaxShaderStatementTokens) +
                              " tokens inside one another");
    if (isElse) {
      ++chain();
      if (++outerElses_ > kMaxShaderElses)
        return Fail(t.line, "if-else chains hold more than " + std::to_string(kMaxShaderElses) +
                                " 'else' inside one another");
    }
    if (isDo) {
      ++dos();
      if (++outerDos_ > kMaxShaderNesting)
        return Fail(t.line, "'do' statements nest more than " + std::to_string(kMaxShaderNesting) +
                                " deep");
    }
    return true;
  }

  // Writes a directive the parser keeps on a line of its own.
  void EmitDirective(uint32_t line, std::string_view text) {
    Place(line);
    if (!lineEmpty_) {
      out_ += '\n';
      ++outLine_;
    }
    out_ += text;
    lineEmpty_ = false;
  }

  // --- Directives ----------------------------------------------------------------

  // tokens_[at] is the '#'; the directive's tokens end before `end`.
  bool Directive(size_t at, size_t end) {
    const Token& hash = tokens_[at];
    if (at + 1 == end) return true;  // a '#' alone does nothing
    const Token& name = tokens_[at + 1];
    const size_t operands = at + 2;
    const std::string_view n = name.kind == Kind::kIdentifier ? name.text : std::string_view();
    if (n == "if" || n == "ifdef" || n == "ifndef") return OpenGroup(name, operands, end);
    if (n == "elif" || n == "else" || n == "endif") return ContinueGroup(n, name, operands, end);
    if (!Taking()) return true;
    if (n == "define") return Define(name, operands, end);
    if (n == "undef") {
      if (operands == end || tokens_[operands].kind != Kind::kIdentifier)
        return Fail(name.line, "#undef needs a macro name");
      if (IsBuiltIn(tokens_[operands].text))
        return Fail(name.line, "'" + std::string(tokens_[operands].text) + "' cannot be undefined");
      macros_.erase(tokens_[operands].text);
      return true;
    }
    if (n == "pragma" || n == "version" || n == "extension") {
      std::string line = "#";
      for (size_t i = at + 1; i < end; ++i)
        AppendForParser(tokens_[i], line += i > at + 1 ? " " : "");
      EmitDirective(hash.line, line);
      return true;
    }
    if (n == "line") return Line(name, operands, end);
    if (n == "error") {
      std::string message = "#error";
      for (size_t i = operands; i < end; ++i) (message += ' ') += tokens_[i].text;
      return Fail(name.line, message);
    }
    if (n == "include") return Fail(name.line, "#include is not supported");
    return Fail(name.line, "unknown directive '#" + std::string(name.text) + "'");
  }

  bool Condition(const Token& name, size_t operands, size_t end, bool& value) {
    const std::string_view n = name.text;
    if (n == "ifdef" || n == "ifndef") {
      if (operands == end || tokens_[operands].kind != Kind::kIdentifier)
        return Fail(name.line, "#" + std::string(n) + " needs a macro name");
      value = (Find(tokens_[operands].text) != nullptr) == (n == "ifdef");
      return true;
    }
    Tokens expanded;
    Reader in(tokens_.data() + operands, tokens_.data() + end, false);
    Sink sink{&expanded};
    if (!Expand(in, sink, 0, true)) return false;
    int64_t result = 0;
    std::string why;
    if (!Evaluator(expanded).Run(result, why)) return Fail(name.line, why);
    value = result != 0;
    return true;
  }

  bool OpenGroup(const Token& name, size_t operands, size_t end) {
    if (groups_.size() >= kMaxShaderNesting)
      return Fail(name.line,
                  "#if groups nest more than " + std::to_string(kMaxShaderNesting) + " deep");
    Group g;
    g.line = name.line;
    g.outerTaking = Taking();
    bool value = false;
    if (g.outerTaking && !Condition(name, operands, end, value)) return false;
    g.taking = g.taken = g.outerTaking && value;
    groups_.push_back(g);
    return true;
  }

  bool ContinueGroup(std::string_view n, const Token& name, size_t operands, size_t end) {
    if (groups_.empty()) return Fail(name.line, "#" + std::string(n) + " without #if");
    Group& g = groups_.back();
    if (n == "endif") {
      groups_.pop_back();
      return true;
    }
    if (g.elseSeen) return Fail(name.line, "#" + std::string(n) + " after #else");
    if (n == "else") {
      g.elseSeen = true;
      g.taking = g.outerTaking && !g.taken;
      g.taken = true;
      return true;
    }
    bool value = false;
    if (g.outerTaking && !g.taken && !Condition(name, operands, end, value)) return false;
    g.taking = g.outerTaking && !g.taken && value;
    g.taken = g.taken || g.taking;
    return true;
  }

  bool Define(const Token& name, size_t at, size_t end) {
    if (at == end || tokens_[at].kind != Kind::kIdentifier)
      return Fail(name.line, "#define needs a macro name");
    const std::string_view macroName = tokens_[at++].text;
    if (macroName == "defined" || IsBuiltIn(macroName))
      return Fail(name.line, "'" + std::string(macroName) + "' cannot be a macro");
    Macro m;
    std::vector<std::string_view> parameters;
    if (at < end && Is(tokens_[at], "(") && !tokens_[at].space) {
      m.functionLike = true;
      ++at;
      if (at < end && Is(tokens_[at], ")")) {
        ++at;
      } else {
        for (;;) {
          if (at < end && Is(tokens_[at], "..."))
            return Fail(name.line, "macros with '...' are not supported");
          if (at == end || tokens_[at].kind != Kind::kIdentifier)
            return Fail(name.line, "bad parameter list of macro '" + std::string(macroName) + "'");
          for (std::string_view p : parameters)
            if (p == tokens_[at].text)
              return Fail(name.line, "parameter '" + std::string(p) + "' given twice");
          parameters.push_back(tokens_[at++].text);
          if (at < end && Is(tokens_[at], ",")) {
            ++at;
          } else if (at < end && Is(tokens_[at], ")")) {
            ++at;
            break;
          } else {
            return Fail(name.line, "bad parameter list of macro '" + std::string(macroName) + "'");
          }
        }
      }
    }
    m.parameters = static_cast<uint32_t>(parameters.size());
    m.body.assign(tokens_.begin() + static_cast<std::ptrdiff_t>(at),
                  tokens_.begin() + static_cast<std::ptrdiff_t>(end));
    if (!m.body.empty() && (Is(m.body.front(), "##") || Is(m.body.back(), "##")))
      return Fail(name.line, "'##' at the edge of macro '" + std::string(macroName) + "'");
    // Parameter names are looked up once here, not at every call.
    std::unordered_map<std::string_view, int32_t> index;
    for (size_t i = 0; i < parameters.size(); ++i)
      index.emplace(parameters[i], static_cast<int32_t>(i));
    for (Token& t : m.body) {
      t.lineStart = false;
      const auto found = t.kind == Kind::kIdentifier ? index.find(t.text) : index.end();
      m.parameterAt.push_back(found == index.end() ? -1 : found->second);
    }
    m.name = macroName;
    macros_.insert_or_assign(macroName, std::move(m));
    return true;
  }

  bool Line(const Token& name, size_t operands, size_t end) {
    Tokens expanded;
    Reader in(tokens_.data() + operands, tokens_.data() + end, false);
    Sink sink{&expanded};
    if (!Expand(in, sink, 0)) return false;
    uint32_t number = 0;
    bool digits = !expanded.empty() && expanded[0].kind == Kind::kNumber;
    for (char c : digits ? expanded[0].text : std::string_view()) {
      digits = digits && IsDigit(c) && number < 100000000;
      number = number * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!digits || expanded.size() > 2 ||
        (expanded.size() == 2 && expanded[1].kind != Kind::kString))
      return Fail(name.line, "#line needs a line number");
    const size_t file = FileOfLine(name.line);
    std::string fileName = "\"\"";
    if (expanded.size() == 2)
      fileName = std::string(expanded[1].text);
    else if (lineMark_.set && lineMark_.file == file)
      fileName = lineMark_.name;
    lineMark_ = {true, file, name.line + 1, number, std::move(fileName)};
    EmitDirective(name.line, "#line " + std::to_string(number));
    return true;
  }

  PreparedSource prepared_;
  Tokens tokens_;  // over prepared_.text
  std::unordered_map<std::string_view, Macro> macros_;
  // What the last #line set: from which line of which file, the number of that line
  // and the file's name (a string as written).
  struct LineMark {
    bool set = false;
    size_t file = 0;
    uint32_t from = 0;
    uint64_t number = 0;
    std::string name;
  } lineMark_;
  std::deque<std::string> spellings_;  // made by '#' and '##'
  size_t made_ = 0;
  size_t expansion_ = 0;
  std::vector<Group> groups_;
  std::string error_;
  const Reader* text_ = nullptr;  // the source's text being expanded

  std::string out_;
  uint32_t outLine_ = 1;
  bool lineEmpty_ = true;
  uint32_t tokensOut_ = 0;
  struct Bracket {
    char kind = '(';  // '(', '[', '{' or 'L' for an initialiser list
    uint32_t line = 0;
    uint32_t statement = 0;  // tokens of the statement it opened in, before it
    uint32_t elses = 0;      // 'else' inside it
    uint32_t dos = 0;        // 'do' inside it whose 'while' is still to come
  };
  std::vector<Bracket> open_;
  uint32_t statement_ = 0;    // tokens of the statement so far
  uint32_t outerTokens_ = 0;  // statements' tokens before the open braces
  uint32_t outerElses_ = 0;   // 'else' of the chains going on in the open brackets
  uint32_t fileElses_ = 0;    // of the chain going on at the file's level
  uint32_t outerDos_ = 0;     // 'do' statements going on in the open brackets
  uint32_t fileDos_ = 0;
  bool statementEnded_ = false;
  char previous_ = '\0';  // the last token, when it is a one-character punctuator
};

// Words that come before a parameter's type, not its type or its name.
bool IsParameterQualifier(std::string_view word) {
  static constexpr std::string_view kQualifiers[] = {"in",
                                                     "out",
                                                     "inout",
                                                     "uniform",
                                                     "const",
                                                     "static",
                                                     "extern",
                                                     "volatile",
                                                     "shared",
                                                     "groupshared",
                                                     "linear",
                                                     "centroid",
                                                     "nointerpolation",
                                                     "noperspective",
                                                     "sample",
                                                     "row_major",
                                                     "column_major",
                                                     "snorm",
                                                     "unorm",
                                                     "precise",
                                                     "globallycoherent",
                                                     "point",
                                                     "line",
                                                     "triangle",
                                                     "lineadj",
                                                     "triangleadj",
                                                     "inline",
                                                     "unsigned"};
  for (std::string_view q : kQualifiers)
    if (word == q) return true;
  return false;
}

// Whether a parameter's words (before its ':', '=' or '[', outside '<' '>') hold a
// name after its qualifiers and type.
bool Named(const std::vector<std::string_view>& words) {
  size_t at = 0;
  while (at < words.size() && IsParameterQualifier(words[at])) ++at;
  return words.size() - at >= 2;
}

bool EntryParametersNamed(const Tokens& t, std::string_view entry, std::string& error) {
  uint32_t braces = 0;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (Is(t[i], "{")) ++braces;
    if (Is(t[i], "}") && braces > 0) --braces;
    if (braces > 0 || t[i].kind != Kind::kIdentifier || t[i].text != entry || !Is(t[i + 1], "("))
      continue;
    std::vector<std::string_view> words;
    size_t tokens = 0;
    uint32_t open = 0, angles = 0;
    bool head = true;  // before the parameter's ':', '=' or '['
    for (size_t j = i + 2; j < t.size(); ++j) {
      const Token& k = t[j];
      if (open == 0 && angles == 0 && (Is(k, ",") || Is(k, ")"))) {
        const bool none = tokens == 0 && Is(k, ")") && j == i + 2;
        const bool onlyVoid = words.size() == 1 && words[0] == "void" && tokens == 1;
        if (!none && !onlyVoid && !Named(words)) {
          error = "ERROR: 0:" + std::to_string(k.line) + ": a parameter of the entry point '" +
                  std::string(entry) + "' has no name";
          return false;
        }
        if (Is(k, ")")) break;
        words.clear();
        tokens = 0;
        head = true;
        continue;
      }
      ++tokens;
      if (Is(k, "(") || Is(k, "[")) {
        head = head && !(open == 0 && Is(k, "["));
        ++open;
      } else if ((Is(k, ")") || Is(k, "]")) && open > 0) {
        --open;
      } else if (head && open == 0) {
        if (Is(k, "<"))
          ++angles;
        else if (Is(k, ">") && angles > 0)
          --angles;
        else if (Is(k, ">>"))
          angles = angles > 1 ? angles - 2 : 0;
        else if (angles == 0 && (Is(k, ":") || Is(k, "=")))
          head = false;
        else if (angles == 0 && k.kind == Kind::kIdentifier)
          words.push_back(k.text);
      }
    }
  }
  return true;
}

// The names a file-level statement (its tokens outside brackets, `words`) declares,
// into `types` (structs) and `variables` (not static); false with the reason when a
// variable takes a name one of them has.
bool FileLevelNamesApart(const std::vector<const Token*>& words,
                         std::unordered_set<std::string_view>& types,
                         std::unordered_set<std::string_view>& variables, std::string& error) {
  if (words.empty()) return true;
  size_t at = 0;
  const std::string_view first = words[0]->text;
  if (first == "struct") {
    if (words.size() > 1 && words[1]->kind == Kind::kIdentifier) types.insert(words[1]->text);
    at = 2;  // variables may follow its body
  } else if (first == "typedef" || first == "cbuffer" || first == "tbuffer" ||
             first == "technique" || first == "technique10" || first == "namespace") {
    return true;
  }
  bool isStatic = false;
  for (size_t i = 0; i < words.size() && !Is(*words[i], ":") && !Is(*words[i], "="); ++i) {
    isStatic = isStatic || words[i]->text == "static";
    if (words[i]->kind == Kind::kIdentifier && i + 1 < words.size() && Is(*words[i + 1], "("))
      return true;  // a function, which may be overloaded
  }
  // Each declarator's name is the last word before its ':', '=', '[', ',' or ';', and
  // before anything else but a call's '(' or a scope: the parser has declared the name
  // when it meets a stray token after it, and crashes on the second declaration.
  bool initialiser = false;
  for (size_t i = at; i < words.size(); ++i) {
    const Token& w = *words[i];
    if (Is(w, ",")) initialiser = false;
    if (Is(w, "=")) initialiser = true;
    if (initialiser || w.kind != Kind::kIdentifier) continue;
    const Token* next = i + 1 < words.size() ? words[i + 1] : nullptr;
    if (next != nullptr &&
        (next->kind == Kind::kIdentifier || Is(*next, "(") || Is(*next, "::") || Is(*next, ".")))
      continue;
    if (isStatic) continue;
    if (types.count(w.text) != 0 || !variables.insert(w.text).second) {
      error = "ERROR: 0:" + std::to_string(w.line) + ": '" + std::string(w.text) +
              "' is declared twice at the file's level";
      return false;
    }
  }
  return true;
}

bool GlobalsApart(const Tokens& t, std::string& error) {
  std::unordered_set<std::string_view> types, variables;
  std::vector<const Token*> words;
  uint32_t depth = 0, angles = 0;
  bool head = true;  // before the statement's '=': a '<' there opens template
                     // arguments or annotations, which may hold ';'
  const auto end = [&] {
    const bool apart = FileLevelNamesApart(words, types, variables, error);
    words.clear();
    head = true;
    return apart;
  };
  for (const Token& k : t) {
    if (angles > 0 || (depth == 0 && head && Is(k, "<"))) {
      if (Is(k, "<")) ++angles;
      if (Is(k, ">")) --angles;
      if (Is(k, ">>")) angles = angles > 2 ? angles - 2 : 0;
      continue;
    }
    const bool opens = Is(k, "(") || Is(k, "[") || Is(k, "{");
    const bool closes = Is(k, ")") || Is(k, "]") || Is(k, "}");
    if (opens) {
      if (depth++ == 0 && !Is(k, "{")) words.push_back(&k);
      continue;
    }
    if (closes && depth > 0) {
      // A body closed at the file's level ends its statement, but a struct's, whose
      // variables may follow.
      if (--depth == 0 && Is(k, "}") && !(words.size() > 1 && words[0]->text == "struct") && !end())
        return false;
      continue;
    }
    if (depth > 0) continue;
    words.push_back(&k);
    if (Is(k, "=")) head = false;
    if (Is(k, ";") && !end()) return false;
  }
  return end();  // a last statement without its ';'
}

// 'in', 'out' and 'inout' outside a parameter list or a struct's (or buffer's) body:
// the parser reads the token after the declaration's type as a name to quote, which
// is not there when that token is a ';' or the end.
bool InOutOnParameters(const Tokens& t, std::string& error) {
  std::vector<char> open;  // '(', '[', '{', or 'S' for a struct's or buffer's body
  bool structHead = false;
  for (const Token& k : t) {
    if (k.kind == Kind::kIdentifier) {
      if (k.text == "struct" || k.text == "cbuffer" || k.text == "tbuffer") structHead = true;
      const bool qualifier = k.text == "in" || k.text == "out" || k.text == "inout";
      if (qualifier && (open.empty() || (open.back() != '(' && open.back() != 'S'))) {
        error = "ERROR: 0:" + std::to_string(k.line) + ": '" + std::string(k.text) +
                "' qualifies parameters only";
        return false;
      }
    } else if (Is(k, "(") || Is(k, "[")) {
      open.push_back(k.text[0]);
    } else if (Is(k, "{")) {
      open.push_back(structHead ? 'S' : '{');
      structHead = false;
    } else if ((Is(k, ")") || Is(k, "]") || Is(k, "}")) && !open.empty()) {
      open.pop_back();
    } else if (Is(k, ";")) {
      structHead = false;
    }
  }
  return true;
}

bool IsSamplerType(std::string_view word) {
  static constexpr std::string_view kTypes[] = {"sampler",   "sampler1D",   "sampler2D",
                                                "sampler3D", "samplerCUBE", "sampler_state"};
  for (std::string_view type : kTypes)
    if (word == type) return true;
  return false;
}

// A sampler at the file's level bound to a register of another kind (`sampler s :
// register(c2)`): the compiler would give it a layout the device refuses, with no
// line of the author's. Its statement's tokens outside brackets are walked for
// "register" "(" name, or "register" "(" profile "," name (a register for one
// profile: `register(ps_3_0, s0)`).
bool SamplersOnSamplerRegisters(const Tokens& t, std::string& error) {
  uint32_t depth = 0;
  const Token* sampler = nullptr;  // the statement's sampler type, if it has one
  const Token* name = nullptr;     // the last name after it
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& k = t[i];
    if (Is(k, "{") || Is(k, "(") || Is(k, "[")) {
      // A function's parameters and body, and an array's size.
      if (depth++ == 0 && Is(k, "(") && i > 0 && t[i - 1].text == "register" &&
          sampler != nullptr && i + 1 < t.size() && t[i + 1].kind == Kind::kIdentifier) {
        size_t at = i + 1;
        if (at + 2 < t.size() && Is(t[at + 1], ",") && t[at + 2].kind == Kind::kIdentifier) at += 2;
        const std::string_view reg = t[at].text;
        if (reg[0] != 's' && reg[0] != 'S') {
          error = "ERROR: 0:" + std::to_string(k.line) + ": sampler '" +
                  std::string(name != nullptr ? name->text : sampler->text) +
                  "' is bound to register " + std::string(reg) +
                  ": a sampler takes a sampler register (s0 to s15)";
          return false;
        }
      }
      continue;
    }
    if (Is(k, "}") || Is(k, ")") || Is(k, "]")) {
      if (depth > 0 && --depth == 0 && Is(k, "}")) sampler = name = nullptr;
      continue;
    }
    if (depth > 0) continue;
    if (Is(k, ";")) {
      sampler = name = nullptr;
    } else if (Is(k, ",")) {
      name = nullptr;  // the next declarator of the statement
    } else if (k.kind == Kind::kIdentifier) {
      if (IsSamplerType(k.text)) {
        sampler = &k;
      } else if (sampler != nullptr && k.text != "register" && name == nullptr) {
        name = &k;
      }
    }
  }
  return true;
}

// The line of the entry point's first definition at the file's level: its name, its
// parameters, then a body (after a semantic, if it has one); 0 when there is none.
uint32_t DefinitionLine(const Tokens& t, std::string_view entry) {
  uint32_t depth = 0;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (Is(t[i], "{") || Is(t[i], "(") || Is(t[i], "[")) ++depth;
    if ((Is(t[i], "}") || Is(t[i], ")") || Is(t[i], "]")) && depth > 0) --depth;
    if (depth > 0 || t[i].kind != Kind::kIdentifier || t[i].text != entry || !Is(t[i + 1], "("))
      continue;
    size_t j = i + 1;
    for (uint32_t open = 0; j < t.size(); ++j) {
      if (Is(t[j], "(")) ++open;
      if (Is(t[j], ")") && --open == 0) break;
    }
    while (++j < t.size() && !Is(t[j], "{") && !Is(t[j], ";") && !Is(t[j], "(")) {
    }
    if (j < t.size() && Is(t[j], "{")) return t[i].line;
  }
  return 0;
}

}  // namespace

uint32_t EntryPointLine(std::string_view text, std::string_view entry) {
  Tokens t;
  Lexer(text, t, Reading::kParser).Run(false);
  return DefinitionLine(t, entry);
}

bool BindsSamplersToSamplerRegisters(std::string_view text, std::string& error) {
  Tokens t;
  Lexer(text, t, Reading::kParser).Run(false);
  return SamplersOnSamplerRegisters(t, error);
}

bool AvoidsParserFaults(std::string_view text, std::string_view entry, std::string& error) {
  Tokens t;
  Lexer(text, t, Reading::kParser).Run(false);
  return EntryParametersNamed(t, entry, error) && GlobalsApart(t, error) &&
         InOutOnParameters(t, error);
}

bool PreprocessHlsl(std::string_view source, std::span<const uint32_t> fileStarts,
                    std::string& text, std::string& error) {
  error.clear();
  return Preprocessor().Run(source, fileStarts, text, error);
}

uint64_t CountLineEnds(std::string_view text) {
  uint64_t lines = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t n = LineEndLength(text, at, text.size());
    lines += n > 0;
    at += std::max<size_t>(n, 1);
  }
  return lines;
}

uint64_t CountLines(std::string_view text) {
  return CountLineEnds(text) + (!text.empty() && !IsLineEndByte(text.back()) ? 1 : 0);
}

}  // namespace platform
