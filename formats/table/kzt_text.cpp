#include "formats/table/kzt_text.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/file_image.h"
#include "common/files.h"
#include "common/messages.h"
#include "formats/message_texts.h"
#include "formats/table/kzt_key.h"
#include "platform/sjis.h"

namespace kzt {

namespace {

// Tokens and keys longer than this are refused as token errors.
constexpr size_t kMaxTokenBytes = 1023;

using namespace messages::formats;

bool IsBlank(uint8_t c) {
  return c <= 0x20 || c == 0x7F;
}
bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}
bool IsWordStart(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsWordByte(uint8_t c) {
  return IsWordStart(c) || IsDigit(c);
}
bool IsMark(uint8_t c) {
  return c == ',' || c == '-' || c == '=' || c == '[' || c == ']' || c == '{' || c == '}';
}

}  // namespace

bool CApp::Load(const char* path) {
  Clear();
  bytes_.clear();
  const std::string name = path != nullptr ? path : "";
  // A file of many megabytes reads and parses for seconds: both give up at the stop.
  stopped_ = false;
  tokens_ = 0;
  if (!common::ReadWholeFile(name, bytes_, [this] { return stopped_ = Stopped(); }) ||
      bytes_.empty()) {
    bytes_.clear();
    if (stopped_) return common::Refuse(kGivenUp);
    common::PrintLog(kReadFailed, name.c_str());
    return common::Refuse("KZT: the file cannot be read or is empty");
  }
  position_ = 0;
  line_ = 1;
  tokenError_ = false;
  for (auto& b : bytes_) b = kDescramble[b];
  const bool ok = ParseStatements(name);
  bytes_.clear();
  bytes_.shrink_to_fit();
  if (stopped_) {
    Clear();
    return common::Refuse(kGivenUp);
  }
  // The engine's message, already logged, says what; the reason says where.
  if (!ok) return common::Refuse("KZT: line " + std::to_string(line_) + " does not parse");
  return true;
}

bool CApp::ParseStatements(const std::string& path) {
  for (;;) {
    SkipBlanks();
    if (position_ >= bytes_.size()) break;
    Token token;
    if (!ReadToken(token, false)) break;
    bool ok = false;
    if (token.kind == TokenKind::kWord && token.text == "Version") {
      ok = ParseAssignment(version_, kVersionNoEquals, kVersionNoNumber);
    } else if (token.kind == TokenKind::kWord && token.text == "NumofLink") {
      ok = ParseNumofLink();
    } else if (token.kind == TokenKind::kWord && token.text == "NumofDWORD") {
      ok = ParseNumofDWORD();
    } else if (token.kind == TokenKind::kWord && token.text == "NumofString") {
      ok = ParseNumofString();
    } else if (token.kind == TokenKind::kWord && token.text == "DefaultDWORD") {
      ok = ParseDefaultDWORD();
    } else if (token.kind == TokenKind::kWord && token.text == "data") {
      ok = ParseDataBlock();
    } else if (token.kind == TokenKind::kWord && token.text == "DWORD") {
      ok = ParseDWORDBlock();
    } else {
      common::PrintLog(kUnknownKeyword, path.c_str(), line_, token.text.c_str());
    }
    if (!ok) return false;
  }
  if (stopped_) return false;
  if (tokenError_) {
    common::PrintLog(kTokenError, line_);
    return false;
  }
  return true;
}

bool CApp::ParseAssignment(int32_t& target, const char* noEquals, const char* noNumber) {
  if (!ExpectMark('=')) return Fail(noEquals);
  int32_t value = 0;
  if (!ReadNumber(value)) return Fail(noNumber);
  target = value;
  return true;
}

bool CApp::ParseNumofLink() {
  int32_t n = 0;
  if (!ParseAssignment(n, kLinkNoEquals, kLinkNoNumber)) return false;
  if (n > kMaxLinks) return Fail(kTooLarge);
  numofLink_ = n;
  if (n > 0) {
    links_.clear();
    links_.resize(static_cast<size_t>(n));
  }
  return true;
}

bool CApp::ParseNumofDWORD() {
  int32_t n = 0;
  if (!ParseAssignment(n, kDWORDNoEquals, kDWORDNoNumber)) return false;
  if (n > 0 && static_cast<int64_t>(links_.size()) * n > kMaxCells) return Fail(kTooLarge);
  numofDWORD_ = n;
  if (n > 0) {
    for (auto& link : links_) link.values.assign(static_cast<size_t>(n), 0);
  }
  return true;
}

bool CApp::ParseNumofString() {
  int32_t n = 0;
  if (!ParseAssignment(n, kStringNoEquals, kStringNoNumber)) return false;
  if (n > 0 && static_cast<int64_t>(links_.size()) * n > kMaxCells) return Fail(kTooLarge);
  numofString_ = n;
  if (n > 0) {
    for (auto& link : links_) link.strings.resize(static_cast<size_t>(n));
  }
  return true;
}

bool CApp::ParseDefaultDWORD() {
  if (!ExpectMark('[')) return Fail(kDefaultNoOpen);
  int32_t index = 0;
  if (!ReadNumber(index)) return Fail(kDefaultNoIndex);
  if (!ExpectMark(']')) return Fail(kDefaultNoClose);
  if (!ExpectMark('=')) return Fail(kDefaultNoEquals);
  int32_t value = 0;
  if (!ReadNumber(value)) return Fail(kDefaultNoValue);
  // The links have no value past NumofDWORD; such an index is reported, not written.
  if (index < 0 || index >= numofDWORD_) {
    common::PrintLog(kDefaultOutside, line_, index);
    return false;
  }
  for (auto& link : links_) {
    if (static_cast<size_t>(index) < link.values.size())
      link.values[static_cast<size_t>(index)] = value;
  }
  return true;
}

bool CApp::ParseDataBlock() {
  Token token;
  const size_t before = position_;
  const int32_t lineBefore = line_;
  if (!ReadToken(token, false) || token.kind != TokenKind::kWord || token.text != "DWORD") {
    position_ = before;
    line_ = lineBefore;
    return Fail(kDataNoDWORD);
  }
  if (!ExpectMark('{')) return Fail(kDataNoBrace);
  for (;;) {
    if (!ReadToken(token, false)) return Fail(kDataKeyNotString);
    if (token.kind == TokenKind::kMark && token.text == "}") return true;
    if (token.kind != TokenKind::kKey) return Fail(kDataKeyNotString);
    if (!ExpectMark('=')) return Fail(kDataNoEquals);
    int32_t value = 0;
    if (!ReadNumber(value)) return Fail(kDataNoValue);
    named_[token.text] = value;
  }
}

bool CApp::ParseDWORDBlock() {
  if (!ExpectMark('{')) return Fail(kBlockNoBrace);
  const int32_t linkCount = static_cast<int32_t>(links_.size());
  for (;;) {
    Token token;
    if (!ReadToken(token, true)) return Fail(kEntryNoNumber);
    if (token.kind == TokenKind::kMark && token.text == "}") return true;
    if (token.kind == TokenKind::kMark && token.text == "[") {
      int32_t first = 0;
      int32_t last = 0;
      if (!ReadNumber(first)) return Fail(kRangeNoFirst);
      if (!ExpectMark('-')) return Fail(kRangeNoDash);
      if (!ReadNumber(last)) return Fail(kRangeNoLast);
      if (!ExpectMark(']')) return Fail(kRangeNoClose);
      if (first < 0 || first >= linkCount || last < 0 || last >= linkCount) {
        common::PrintLog(kRangeOutside, line_, first, last);
        return false;
      }
      if (!ParseEntryValues(first, last)) return false;
    } else if (token.kind == TokenKind::kNumber) {
      // A link the table does not have is reported, never written.
      if (token.number < 0 || token.number >= linkCount) {
        common::PrintLog(kLinkOutside, line_, token.number);
        return false;
      }
      if (!ParseEntryValues(token.number, token.number)) return false;
    } else {
      return Fail(kEntryNoNumber);
    }
  }
}

bool CApp::ParseEntryValues(int32_t first, int32_t last) {
  const size_t capacity = links_[static_cast<size_t>(first)].values.size();
  for (size_t k = 0;; ++k) {
    if (!ExpectMark(',')) return true;
    int32_t value = 0;
    if (!ReadNumber(value)) return Fail(kCommaNoNumber);
    if (k >= capacity) return Fail(kTooManyValues);
    for (int32_t n = first; n <= last; ++n) {
      auto& values = links_[static_cast<size_t>(n)].values;
      if (k < values.size()) values[k] = value;
    }
  }
}

void CApp::SkipBlanks() {
  const size_t end = bytes_.size();
  while (position_ < end) {
    const uint8_t c = bytes_[position_];
    if (IsBlank(c)) {
      if (c == '\n') ++line_;
      ++position_;
    } else if (c == '/' && position_ + 1 < end && bytes_[position_ + 1] == '/') {
      position_ += 2;
      while (position_ < end && bytes_[position_] != '\n') {
        position_ += platform::sjis::IsLeadByte(bytes_[position_]) ? 2 : 1;
      }
      position_ = std::min(position_, end);
    } else {
      break;
    }
  }
}

bool CApp::ReadToken(Token& token, bool signedNumber) {
  if (!stopped_ && ++tokens_ % kRecordsPerAsk == 0) stopped_ = Stopped();
  if (stopped_) {
    token = Token{};
    return false;
  }
  SkipBlanks();
  token = Token{};
  const size_t end = bytes_.size();
  const size_t start = position_;
  auto fail = [&] {
    position_ = start;
    tokenError_ = true;
    return false;
  };
  if (position_ >= end) return fail();
  const uint8_t c = bytes_[position_];
  const bool negative =
      signedNumber && c == '-' && position_ + 1 < end && IsDigit(bytes_[position_ + 1]);
  if (IsDigit(c) || negative) {
    size_t at = position_ + (negative ? 1 : 0);
    int64_t magnitude = 0;
    const int64_t limit = negative ? int64_t{1} << 31 : std::numeric_limits<int32_t>::max();
    while (at < end && IsDigit(bytes_[at])) {
      magnitude = magnitude * 10 + (bytes_[at] - '0');
      if (magnitude > limit || at - position_ >= kMaxTokenBytes) return fail();
      ++at;
    }
    token.kind = TokenKind::kNumber;
    token.number = static_cast<int32_t>(negative ? -magnitude : magnitude);
    token.text.assign(bytes_.begin() + static_cast<ptrdiff_t>(position_),
                      bytes_.begin() + static_cast<ptrdiff_t>(at));
    position_ = at;
    return true;
  }
  if (IsWordStart(c)) {
    size_t at = position_;
    while (at < end && IsWordByte(bytes_[at])) ++at;
    if (at - position_ > kMaxTokenBytes) return fail();
    token.kind = TokenKind::kWord;
    token.text.assign(bytes_.begin() + static_cast<ptrdiff_t>(position_),
                      bytes_.begin() + static_cast<ptrdiff_t>(at));
    position_ = at;
    return true;
  }
  if (IsMark(c)) {
    token.kind = TokenKind::kMark;
    token.text.assign(1, static_cast<char>(c));
    ++position_;
    return true;
  }
  if (c == '"') {
    size_t at = position_ + 1;
    int32_t lines = 0;
    while (at < end && bytes_[at] != '"') {
      if (bytes_[at] == '\n') ++lines;
      at += platform::sjis::IsLeadByte(bytes_[at]) && at + 1 < end ? 2 : 1;
    }
    // An unclosed key or one past the token limit is a token error.
    if (at >= end || at - position_ - 1 > kMaxTokenBytes) return fail();
    line_ += lines;
    token.kind = TokenKind::kKey;
    token.text.assign(bytes_.begin() + static_cast<ptrdiff_t>(position_ + 1),
                      bytes_.begin() + static_cast<ptrdiff_t>(at));
    position_ = at + 1;
    return true;
  }
  return fail();
}

bool CApp::ReadNumber(int32_t& value) {
  Token token;
  const size_t before = position_;
  const int32_t lineBefore = line_;
  if (!ReadToken(token, true)) return false;
  if (token.kind != TokenKind::kNumber) {
    position_ = before;
    line_ = lineBefore;
    return false;
  }
  value = token.number;
  return true;
}

bool CApp::ExpectMark(char mark) {
  const size_t before = position_;
  const int32_t lineBefore = line_;
  Token token;
  if (ReadToken(token, false) && token.kind == TokenKind::kMark && token.text[0] == mark)
    return true;
  // Another token stands here: the position goes back to before it, so the next
  // read sees it again. (Blanks skipped on the way stay skipped for the line count.)
  position_ = before;
  line_ = lineBefore;
  return false;
}

bool CApp::Fail(const char* message) {
  if (!stopped_) common::PrintLog(kStatementError, line_, message);
  return false;
}

}  // namespace kzt
