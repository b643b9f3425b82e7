#include "formats/definition/ex_tokenizer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <system_error>
#include <unordered_map>

#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "formats/definition/ex_log.h"
#include "formats/message_texts.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/sjis.h"

namespace exfile {

using namespace messages::formats;

namespace {

// ORDER: indexed by the token kinds of ex_tokenizer.h.
constexpr const char* kKindNames[] = {
    "TOKEN_NONE",
    "TOKEN_DATATYPE",
    "TOKEN_SYSTEM",
    "TOKEN_SEMICOLON",
    "TOKEN_COMMA",
    "TOKEN_BLOCK_DEFINE_S",
    "TOKEN_BLOCK_DEFINE_E",
    "TOKEN_BLOCK_DATA_S",
    "TOKEN_BLOCK_DATA_E",
    "TOKEN_BLOCK_ARRAY_S",
    "TOKEN_BLOCK_ARRAY_E",
    "TOKEN_EQUAL",
    "TOKEN_ASTERISK",
    "TOKEN_SLASH",
    "TOKEN_PLUS",
    "TOKEN_MINUS",
    "TOKEN_NUMERAL",
    "TOKEN_STRING",
    "TOKEN_DATANAME",
    "TOKEN_LT",
    "TOKEN_GT",
    "TOKEN_MONADIC",
    "TOKEN_LSHIFT",
    "TOKEN_RSHIFT",
    "TOKEN_PERCENT",
    "TOKEN_AND",
    "TOKEN_OR",
    "TOKEN_XOR",
    "TOKEN_TILDE",
    "COMMENT",
};

// The kind of a byte that is a token by itself; -1 for any other byte.
constexpr int32_t SymbolKind(char c) {
  switch (c) {
    case ';':
      return TOKEN_SEMICOLON;
    case ',':
      return TOKEN_COMMA;
    case '(':
      return TOKEN_BLOCK_DEFINE_S;
    case ')':
      return TOKEN_BLOCK_DEFINE_E;
    case '{':
      return TOKEN_BLOCK_DATA_S;
    case '}':
      return TOKEN_BLOCK_DATA_E;
    case '[':
      return TOKEN_BLOCK_ARRAY_S;
    case ']':
      return TOKEN_BLOCK_ARRAY_E;
    case '=':
      return TOKEN_EQUAL;
    case '*':
      return TOKEN_ASTERISK;
    case '/':
      return TOKEN_SLASH;
    case '+':
      return TOKEN_PLUS;
    case '-':
      return TOKEN_MINUS;
    case '<':
      return TOKEN_LT;
    case '>':
      return TOKEN_GT;
    case '%':
      return TOKEN_PERCENT;
    case '&':
      return TOKEN_AND;
    case '|':
      return TOKEN_OR;
    case '^':
      return TOKEN_XOR;
    case '~':
      return TOKEN_TILDE;
    default:
      return -1;
  }
}

int32_t Classify(std::string_view lexeme) {
  if (lexeme == "int" || lexeme == "string" || lexeme == "float" || lexeme == "key") {
    return TOKEN_DATATYPE;
  }
  if (lexeme == "#EX" || lexeme == "#define" || lexeme == "#include" || lexeme == "#gamename" ||
      lexeme == "#EOF") {
    return TOKEN_SYSTEM;
  }
  if (lexeme.size() == 1 && SymbolKind(lexeme[0]) >= 0) return SymbolKind(lexeme[0]);
  if (lexeme[0] >= '0' && lexeme[0] <= '9') return TOKEN_NUMERAL;
  if (lexeme.front() == '"' && lexeme.back() == '"') return TOKEN_STRING;
  return lexeme.find('.') == std::string_view::npos ? TOKEN_DATANAME : TOKEN_NONE;
}

bool IsLead(uint8_t c) {
  return platform::sjis::IsLeadByte(c);
}

// What the first pass below copies as it is: not a quote, lead byte, blank it
// rewrites, comment start, line feed or symbol. A table, as it is asked of nearly
// every byte of a file.
const std::array<bool, 256> kPassesUnchanged = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c != '"' && !platform::sjis::IsLeadByte(static_cast<uint8_t>(c)) && c != '\r' &&
               c != '\t' && c != '/' && c != '\n' && SymbolKind(static_cast<char>(c)) < 0;
  }
  return table;
}();

// Bytes of a pass over a text between two asks of a load's stop.
constexpr size_t kBytesPerAsk = size_t{1} << 20;

// Pass 1: comments dropped, blanks made spaces, every symbol and line feed set
// apart by spaces. Quoted bytes pass untouched (a trail byte 0x5C there escapes,
// as the engine always had it). `stop` is asked every kBytesPerAsk bytes: answering
// true ends the pass there (false).
bool Normalise(std::span<const uint8_t> bytes, std::string& out,
               const std::function<bool()>& stop) {
  out.clear();
  out.reserve(bytes.size() + bytes.size() / 2);
  const size_t n = bytes.size();
  size_t i = 0;
  size_t nextAsk = kBytesPerAsk;
  while (i < n) {
    if (i >= nextAsk) {
      if (stop()) return false;
      nextAsk = i + kBytesPerAsk;
    }
    const uint8_t c = bytes[i];
    if (c == '"') {
      // Up to the closing quote; a backslash takes the byte after it along.
      const size_t start = i++;
      for (;;) {
        while (i < n && bytes[i] != '"' && bytes[i] != '\\') ++i;
        if (i >= n) break;
        if (bytes[i] == '"') {
          ++i;
          break;
        }
        i += std::min<size_t>(2, n - i);
      }
      out.append(reinterpret_cast<const char*>(bytes.data() + start), i - start);
    } else if (IsLead(c)) {
      if (i + 1 >= n) break;  // a lone lead byte at the end is dropped
      if (c == 0x81 && bytes[i + 1] == 0x40) {
        out.push_back(' ');  // the full-width space
      } else {
        out.push_back(static_cast<char>(c));
        out.push_back(static_cast<char>(bytes[i + 1]));
      }
      i += 2;
    } else if (c == '\r' || c == '\t') {
      out.push_back(' ');
      ++i;
    } else if (c == '/' && i + 1 >= n) {
      ++i;
    } else if (c == '/' && bytes[i + 1] == '/') {
      while (i < n && bytes[i] != '\n') ++i;
      if (i < n) {
        out.append(" \n ");
        ++i;
      }
    } else if (c == '\n' || SymbolKind(static_cast<char>(c)) >= 0) {
      out.push_back(' ');
      out.push_back(static_cast<char>(c));
      out.push_back(' ');
      ++i;
    } else {
      // Names, numerals and blanks make up most of a file: a run of bytes that
      // pass unchanged goes in one append.
      const size_t start = i++;
      while (i < n && kPassesUnchanged[bytes[i]]) ++i;
      out.append(reinterpret_cast<const char*>(bytes.data() + start), i - start);
    }
  }
  return true;
}

}  // namespace

std::string DescribeToken(const CEXToken& token) {
  const char* name = token.kind >= 0 && token.kind <= TOKEN_COMMENT ? kKindNames[token.kind] : "";
  return common::FormatString(kExDescribeToken, token.line, token.text.c_str(), name);
}

bool IsIntegerText(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsFloatText(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  int dots = 0;
  for (char c : text) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 1;
}

bool ReadIntegerText(std::string_view text, int32_t& value, bool* wrapped) {
  if (!IsIntegerText(text)) return false;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  // Modulo 2^32 as it goes; the magnitude saturates only to tell that it wrapped.
  uint32_t low = 0;
  uint64_t magnitude = 0;
  constexpr uint64_t kCap = uint64_t{1} << 40;
  for (char c : text) {
    const uint32_t digit = static_cast<uint32_t>(c - '0');
    low = low * 10u + digit;
    if (magnitude < kCap) magnitude = magnitude * 10 + digit;
  }
  if (negative) low = 0u - low;
  value = static_cast<int32_t>(low);
  const uint64_t limit = negative ? uint64_t{2147483648} : uint64_t{2147483647};
  if (wrapped) *wrapped = magnitude > limit;
  return true;
}

bool ReadFloatText(std::string_view text, float& value) {
  if (!IsFloatText(text)) return false;
  if (text[0] == '+') text.remove_prefix(1);  // from_chars takes no "+"
  const bool negative = text[0] == '-';
  if (text.find_first_of("0123456789") == std::string_view::npos) return false;
  float result = 0.0f;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::fixed);
  if (error == std::errc::result_out_of_range) {
    // Too large (a non-zero digit before the full stop) or too small to be a float.
    const std::string_view whole = text.substr(0, text.find('.'));
    const bool large = whole.find_first_of("123456789") != std::string_view::npos;
    result = large ? std::numeric_limits<float>::infinity() : 0.0f;
    if (negative) result = -result;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return false;
  }
  value = result;
  return true;
}

CEXTokenizer::CEXTokenizer(std::string* loadLog) : loadLog_(loadLog) {}

void CEXTokenizer::SetRootFolder(std::string_view hostOrEngineFolder) {
  root_.assign(hostOrEngineFolder);
}

bool CEXTokenizer::Ask() {
  if (!stopped_ && stop_ && ++steps_ % kTokensPerAsk == 0) stopped_ = stop_();
  return stopped_;
}

bool CEXTokenizer::AskNow() {
  if (!stopped_ && stop_) stopped_ = stop_();
  return stopped_;
}

void CEXTokenizer::Open(std::string_view path) {
  path_.assign(path);
  tokens_.clear();
  cursor_ = 0;
  if (stopped_) return;
  std::vector<uint8_t> bytes;
  const auto stop = [this] { return stopped_ = stop_ && stop_(); };
  if (common::ReadWholeFile(path, bytes, stop)) Tokenize(bytes);
}

bool CEXTokenizer::Tokenize(std::span<const uint8_t> bytes) {
  if (stopped_) return false;
  std::string text;
  if (!Normalise(bytes, text, [this] { return AskNow(); })) return false;
  const std::string_view view = text;
  // Only a size hint: most tokens are followed by one or two blanks.
  size_t blanks = 0;
  for (size_t at = 0; at < text.size(); at += kBytesPerAsk) {
    if (at > 0 && AskNow()) return false;
    const auto from = text.begin() + static_cast<std::ptrdiff_t>(at);
    blanks += static_cast<size_t>(std::count(
        from, from + static_cast<std::ptrdiff_t>(std::min(kBytesPerAsk, text.size() - at)), ' '));
  }
  tokens_.reserve(tokens_.size() + blanks / 2 + 1);
  int32_t line = 1;
  const size_t n = text.size();
  // A token's text is made once, from a view of the lexeme: no byte-by-byte growth.
  auto emit = [&](std::string_view lexeme, bool stringLexeme) {
    Ask();
    CEXToken& token = tokens_.emplace_back();
    token.kind = Classify(lexeme);
    token.line = line;
    if (stringLexeme && token.kind == TOKEN_STRING) {
      if (lexeme.size() > 2) token.text.assign(lexeme.substr(1, lexeme.size() - 2));
    } else {
      token.text.assign(lexeme);
    }
  };
  std::string escaped;  // a quoted lexeme with escapes, rewritten
  size_t i = 0;
  while (i < n && !stopped_) {
    const char c = text[i];
    if (c == ' ') {
      ++i;
    } else if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '"') {
      // Up to the closing quote or a line feed (which stays inside, uncounted).
      const size_t start = i;
      size_t stop = i + 1;
      while (stop < n && text[stop] != '\\' && text[stop] != '"' && text[stop] != '\n') ++stop;
      if (stop == n || text[stop] != '\\') {
        i = stop == n ? n : stop + 1;
        emit(view.substr(start, i - start), true);
        continue;
      }
      // A backslash: "\n" becomes a line feed, any other pair stays as written.
      escaped.assign(view.substr(start, stop - start));
      i = stop;
      while (i < n) {
        const char q = text[i++];
        if (q == '\\') {
          if (i >= n) break;  // a final backslash ends the lexeme
          if (text[i] == 'n') {
            escaped.push_back('\n');
          } else {
            escaped.push_back('\\');
            escaped.push_back(text[i]);
          }
          ++i;
          continue;
        }
        escaped.push_back(q);
        if (q == '"' || q == '\n') break;
      }
      emit(escaped, true);
    } else {
      const size_t start = i;
      while (i < n && text[i] != ' ') ++i;
      emit(view.substr(start, i - start), false);
    }
  }
  if (stopped_) return false;
  emit("#EOF", false);
  return true;
}

const CEXToken* CEXTokenizer::Next() {
  if (cursor_ < static_cast<int32_t>(tokens_.size())) ++cursor_;
  return cursor_ < static_cast<int32_t>(tokens_.size()) ? &tokens_[cursor_] : nullptr;
}

void CEXTokenizer::Report(const CEXToken* token, std::string_view message) {
  PrintLogLine(message);
  if (!token) return;
  std::string line = kExReportIndent;
  line += DescribeToken(*token);
  AppendLogLine(loadLog_, line);
}

std::string CEXTokenizer::IncludeIdentity(std::string_view path) {
  std::string host;
  if (!platform::Paths().Resolve(path, host)) return std::string(path);
  std::string canonical;
  return platform::WeaklyCanonicalHostPath(host, canonical) ? canonical : host;
}

bool CEXTokenizer::InsideRoot(std::string_view path) const {
  if (root_.empty()) return true;
  std::string rootHost;
  if (root_[0] == '/') {
    rootHost = root_;
  } else if (!platform::Paths().Resolve(root_, rootHost)) {
    return false;
  }
  std::string host;
  if (!platform::Paths().Resolve(path, host)) return false;
  return platform::HostPathInside(host, rootHost);
}

bool CEXTokenizer::ExpandIncludes(std::vector<std::string>& includeList) {
  if (stopped_) return false;
  if (tokens_.empty()) return true;
  includeList.push_back(IncludeIdentity(path_));
  const std::string folder = common::GetDirectoryPart(path_);
  for (size_t i = 0; i < tokens_.size(); ++i) {
    if (tokens_[i].kind != TOKEN_SYSTEM || tokens_[i].text != "#include") continue;
    if (i + 1 >= tokens_.size() || tokens_[i + 1].kind != TOKEN_STRING) {
      Report(i + 1 < tokens_.size() ? &tokens_[i + 1] : nullptr, kExIncludeNoString);
      return false;
    }
    ++i;
    // Only the last component loses its extension: "..\x" stays a folder climb
    // (which the resolver refuses) instead of becoming "..inc".
    const std::string& name = tokens_[i].text;
    const std::string last = common::GetFileNamePart(name);
    std::string includePath = folder;
    includePath += name.substr(0, name.size() - last.size());
    includePath += common::RemoveExtension(last);
    includePath += ".inc";
    if (!common::FileExists(includePath) || !InsideRoot(includePath)) {
      Report(&tokens_[i], kExIncludeMissing);
      return false;
    }
    const std::string identity = IncludeIdentity(includePath);
    bool seen = false;
    for (const std::string& earlier : includeList) seen = seen || earlier == identity;
    if (seen) {
      Report(&tokens_[i], kExIncludeRecursive);
      return false;
    }
    CEXTokenizer included(loadLog_);
    included.SetRootFolder(root_);
    included.SetStop(stop_);
    included.Open(includePath);
    if (!included.ExpandIncludes(includeList)) {
      if (included.Stopped()) {
        stopped_ = true;
        return false;
      }
      Report(&tokens_[i], kExIncludeFailed);
      return false;
    }
    tokens_.insert(tokens_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                   std::make_move_iterator(included.tokens_.begin()),
                   std::make_move_iterator(included.tokens_.end()));
    i += included.tokens_.size();
  }
  return true;
}

bool CEXTokenizer::CheckNumerals() {
  bool ok = true;
  for (const CEXToken& token : tokens_) {
    if (Ask()) return false;
    if (token.kind != TOKEN_NUMERAL) continue;
    if (IsIntegerText(token.text)) {
      if (token.text.size() <= 9) continue;  // nine digits never pass int32's range
      int32_t value = 0;
      bool wrapped = false;
      if (ReadIntegerText(token.text, value, &wrapped) && wrapped) {
        PrintLogLine(std::string(kExNumeralWrapped) + kExReportIndent + DescribeToken(token));
      }
    } else if (!IsFloatText(token.text)) {
      Report(&token, kExNumeralInvalid);
      ok = false;
    }
  }
  return ok;
}

bool CEXTokenizer::ApplyDefines() {
  std::unordered_map<std::string, std::string> defines;
  bool ok = true;
  const size_t n = tokens_.size();
  for (size_t i = 0; i < n; ++i) {
    if (Ask()) return false;
    if (tokens_[i].text != "#define") continue;
    if (i + 3 < n && tokens_[i + 1].kind == TOKEN_DATANAME && tokens_[i + 2].kind == TOKEN_EQUAL &&
        tokens_[i + 3].kind == TOKEN_NUMERAL) {
      defines.emplace(tokens_[i + 1].text, tokens_[i + 3].text);  // the first one wins
    } else {
      Report(&tokens_[i], kExDefineInvalid);
      ok = false;
    }
    if (i + 3 < n) i += 3;
  }
  if (defines.empty()) return ok;
  for (size_t i = 0; i < n; ++i) {
    if (Ask()) return false;
    if (tokens_[i].text == "#define") {
      ++i;
      continue;
    }
    if (tokens_[i].kind != TOKEN_DATANAME) continue;
    const auto found = defines.find(tokens_[i].text);
    if (found == defines.end()) continue;
    tokens_[i].text = found->second;
    tokens_[i].kind = TOKEN_NUMERAL;
  }
  return ok;
}

}  // namespace exfile
