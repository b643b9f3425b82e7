#include "debugger/log_lines.h"

#include <algorithm>
#include <ostream>

#include "platform/sjis.h"

namespace debugger {

void LogLine::Append(std::string_view text) {
  if (text.empty()) return;
  // The last piece grows while it stays short, which bounds what its growth copies;
  // past that the add is a piece of its own.
  std::string& last = tail_ == nullptr || tail_->pieces.empty() ? head_ : tail_->pieces.back();
  if (last.size() + text.size() <= kLogPieceBytes) {
    last.append(text);
    if (&last != &head_) tail_->bytes += text.size();
    return;
  }
  if (tail_ == nullptr) tail_ = std::make_unique<Tail>();
  tail_->pieces.emplace_back(text);
  tail_->bytes += text.size();
}

std::string LogLine::Text() const {
  std::string text;
  text.reserve(size());
  ForEachPiece([&text](std::string_view piece) { text.append(piece); });
  return text;
}

bool LogLine::operator==(std::string_view text) const {
  if (text.size() != size()) return false;
  size_t at = 0;
  bool same = true;
  ForEachPiece([&](std::string_view piece) {
    same = same && text.substr(at, piece.size()) == piece;
    at += piece.size();
  });
  return same;
}

std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  return out << '"' << line.Text() << '"';
}

LogLines::LogLines(std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) lines_.emplace_back().Append(text);
}

LogLines::LogLines(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) lines_.emplace_back().Append(text);
}

size_t LogLines::Append(std::string_view text) {
  if (lines_.empty()) lines_.emplace_back();
  size_t longest = 0;
  size_t start = 0;
  while (true) {
    // A line feed inside a two-byte character is its second byte.
    size_t end = start;
    while (end < text.size() && text[end] != '\n') end += platform::sjis::CharLength(text, end);
    lines_.back().Append(text.substr(start, end - start));
    longest = std::max(longest, lines_.back().size());
    if (end >= text.size()) return longest;
    lines_.emplace_back();
    start = end + 1;
  }
}

std::vector<std::string> LogLines::Texts() const {
  std::vector<std::string> texts;
  texts.reserve(lines_.size());
  for (const LogLine& line : lines_) texts.push_back(line.Text());
  return texts;
}

bool operator==(const LogLines& lines, const std::vector<std::string>& texts) {
  return std::equal(lines.begin(), lines.end(), texts.begin(), texts.end(),
                    [](const LogLine& line, const std::string& text) { return line == text; });
}

}  // namespace debugger
