// The lines a log keeps: the log store's tabs and the script's log window. Lines are
// Shift-JIS without line feeds.
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace debugger {

// One line of a log. What is added is kept in pieces, each up to kLogPieceBytes or as
// long as the add that made it, so that an add costs what it adds however long the
// line has grown (a script that adds to one line for hours).
inline constexpr size_t kLogPieceBytes = size_t{64} << 10;
class LogLine {
 public:
  void Append(std::string_view text);
  size_t size() const { return head_.size() + (tail_ != nullptr ? tail_->bytes : 0); }
  bool empty() const { return size() == 0; }
  // The whole line, copied out.
  std::string Text() const;
  template <class Each>
  void ForEachPiece(Each each) const {
    each(std::string_view(head_));
    if (tail_ == nullptr) return;
    for (const std::string& piece : tail_->pieces) each(std::string_view(piece));
  }
  bool operator==(std::string_view text) const;

 private:
  // The pieces past the first, made only for a line longer than one piece: a short
  // line costs a text and a pointer.
  struct Tail {
    std::vector<std::string> pieces;
    size_t bytes = 0;
  };
  std::string head_;
  std::unique_ptr<Tail> tail_;
};
std::ostream& operator<<(std::ostream& out, const LogLine& line);

// The lines of a log, each kept where it was made: a new line moves none of the others.
class LogLines {
 public:
  using const_iterator = std::deque<LogLine>::const_iterator;
  using iterator = const_iterator;
  using value_type = LogLine;

  LogLines() = default;
  LogLines(std::initializer_list<std::string_view> texts);
  // Implicit: a list of texts reads as its lines.
  LogLines(const std::vector<std::string>& texts);

  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  const LogLine& operator[](size_t i) const { return lines_[i]; }
  const LogLine& back() const { return lines_.back(); }
  const_iterator begin() const { return lines_.begin(); }
  const_iterator end() const { return lines_.end(); }
  void clear() { lines_.clear(); }
  // Every line's text, copied out.
  std::vector<std::string> Texts() const;

  // Appends `text` to the last line (making one when there is none); each one-byte
  // line feed starts a new, empty line. A two-byte character is copied whole, so its
  // second byte is never a line feed; a lead byte at the very end is one byte. Runs
  // of any length stay whole. Answers the longest length of a line appended to.
  size_t Append(std::string_view text);

  friend bool operator==(const LogLines& lines, const std::vector<std::string>& texts);

 private:
  std::deque<LogLine> lines_;
};

}  // namespace debugger
