// Shift-JIS (CP932) <-> UTF-8 through glibc iconv. One cached descriptor per
// direction, used under a mutex (iconv descriptors carry state).
#include "platform/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// Input bytes given to one call of iconv, and the output room that holds what they can
// make at most, so that a call never runs out of room. glibc converts between two
// encodings through its own internal form in rounds of thousands of characters; when
// the caller's output fills before a round's end, it converts the round again up to
// where the output stopped: hundreds of instructions a byte with a small buffer.
constexpr size_t kInputPiece = 16 * 1024;
// UTF-8 makes at most as many Shift-JIS bytes; a Shift-JIS byte at most three of UTF-8.
constexpr size_t kMostOutPerByte = 3;
// After a character that does not convert, iconv has already converted ahead as far as
// the piece went: the next pieces start small and double while they convert, so that
// a text of many such characters costs what it holds, not a piece for each.
constexpr size_t kPieceAfterRefusal = 64;

struct Converter {
  const char* to;
  const char* from;
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::mutex lock;
  std::unique_ptr<char[]> room;  // kInputPiece * kMostOutPerByte, under the lock

  Converter(const char* t, const char* f) : to(t), from(f) {}
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

Converter& SjisToUtf8Converter() {
  static Converter c("UTF-8", "CP932");
  return c;
}

Converter& Utf8ToSjisConverter() {
  static Converter c("CP932", "UTF-8");
  return c;
}

// Length of the UTF-8 sequence starting at s[0] when it is well formed, else 0.
size_t Utf8SequenceLength(const unsigned char* s, size_t n) {
  if (n == 0) return 0;
  unsigned char c = s[0];
  size_t len;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF)
    len = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    len = 3;
  else if (c >= 0xF0 && c <= 0xF4)
    len = 4;
  else
    return 0;
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
  }
  if (len == 3) {
    if (c == 0xE0 && s[1] < 0xA0) return 0;
    if (c == 0xED && s[1] >= 0xA0) return 0;  // surrogates
  } else if (len == 4) {
    if (c == 0xF0 && s[1] < 0x90) return 0;
    if (c == 0xF4 && s[1] >= 0x90) return 0;
  }
  return len;
}

// Input converted between two asks of a caller's stop: 64 KiB.
constexpr size_t kInputPerStopAsk = 64 * 1024;

// What a conversion does with input it cannot convert.
struct Unconvertible {
  // Written in its place; null: the conversion fails.
  const char* mark = nullptr;
  // UTF-8 input: only a whole character without a form in the other encoding is
  // marked (and skipped whole); bytes that are not UTF-8 fail the conversion.
  bool onlyCharacters = false;
};

// Converts `in`. An unconvertible sequence fails the conversion or is marked and
// skipped as `unconvertible` says: one byte of Shift-JIS input, one whole character of
// UTF-8 input (a byte where no character begins). `stop` (may be empty) is asked before
// the first piece and then every kInputPerStopAsk bytes of input; once it answers true
// the conversion fails, `*stopped` true.
bool Convert(Converter& conv, std::string_view in, std::string& out, Unconvertible unconvertible,
             bool fromUtf8, const std::function<bool()>& stop = {}, bool* stopped = nullptr) {
  const char* mark = unconvertible.mark;
  const bool lossy = mark != nullptr;
  if (stopped != nullptr) *stopped = false;
  out.clear();
  if (in.empty()) return true;
  std::lock_guard<std::mutex> guard(conv.lock);
  if (conv.cd == reinterpret_cast<iconv_t>(-1)) {
    conv.cd = iconv_open(conv.to, conv.from);
    if (conv.cd == reinterpret_cast<iconv_t>(-1)) {
      if (!lossy || unconvertible.onlyCharacters) return false;
      // No converter at all: keep ASCII, replace the rest.
      for (char ch : in) {
        if (static_cast<unsigned char>(ch) < 0x80)
          out.push_back(ch);
        else
          out += mark;
      }
      return true;
    }
  }
  if (!conv.room) conv.room = std::make_unique<char[]>(kInputPiece * kMostOutPerByte);
  iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
  out.reserve(in.size());

  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t piece = kInputPiece;
  size_t sinceAsk = kInputPerStopAsk;
  while (srcLeft > 0) {
    if (stop && sinceAsk >= kInputPerStopAsk) {
      sinceAsk = 0;
      if (stop()) {
        if (stopped != nullptr) *stopped = true;
        return false;
      }
    }
    size_t take = std::min(srcLeft, piece);
    size_t takeLeft = take;
    char* dst = conv.room.get();
    size_t dstLeft = take * kMostOutPerByte;
    const size_t r = iconv(conv.cd, &src, &takeLeft, &dst, &dstLeft);
    const int error = errno;
    out.append(conv.room.get(), static_cast<size_t>(dst - conv.room.get()));
    const size_t used = take - takeLeft;
    srcLeft -= used;
    sinceAsk += used;
    if (r != static_cast<size_t>(-1)) {
      piece = std::min(piece * 2, kInputPiece);
      continue;
    }
    // A character cut by the piece's end: the next piece holds it whole. (No room left
    // cannot happen; the next turn would go on.)
    if ((error == EINVAL && srcLeft > takeLeft) || (error == E2BIG && used > 0)) {
      piece = std::min(piece * 2, kInputPiece);
      continue;
    }
    if (error != EILSEQ && error != EINVAL) return false;
    if (!lossy) return false;
    size_t skip = 1;
    if (fromUtf8) {
      const size_t len = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(src), srcLeft);
      if (len > 0) {
        skip = len;
      } else if (unconvertible.onlyCharacters) {
        return false;
      }
    }
    out += mark;
    src += skip;
    srcLeft -= skip;
    sinceAsk += skip;
    piece = kPieceAfterRefusal;
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any pending state (stateless encodings write nothing).
  char* dst = conv.room.get();
  size_t dstLeft = kInputPiece * kMostOutPerByte;
  if (iconv(conv.cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1)) {
    out.append(conv.room.get(), static_cast<size_t>(dst - conv.room.get()));
  }
  return true;
}

}  // namespace

bool SjisToUtf8(std::string_view sjis, std::string& out, const std::function<bool()>& stop,
                bool* stopped) {
  return Convert(SjisToUtf8Converter(), sjis, out, {}, false, stop, stopped);
}

bool Utf8ToSjis(std::string_view utf8, std::string& out, const std::function<bool()>& stop,
                bool* stopped) {
  return Convert(Utf8ToSjisConverter(), utf8, out, {}, true, stop, stopped);
}

bool Utf8ToSjisMarked(std::string_view utf8, std::string& out, std::string_view mark,
                      const std::function<bool()>& stop, bool* stopped) {
  const std::string marked(mark);
  return Convert(Utf8ToSjisConverter(), utf8, out, {marked.c_str(), true}, true, stop, stopped);
}

std::string SjisToUtf8Lossy(std::string_view sjis) {
  std::string out;
  Convert(SjisToUtf8Converter(), sjis, out, {"?"}, false);
  return out;
}

std::string SjisToUtf8Marked(std::string_view sjis) {
  std::string out;
  Convert(SjisToUtf8Converter(), sjis, out, {"\xEF\xBF\xBD"}, false);
  return out;
}

std::string Utf8ToSjisLossy(std::string_view utf8) {
  std::string out;
  Convert(Utf8ToSjisConverter(), utf8, out, {"?"}, true);
  return out;
}

std::string TerminalTextUtf8(std::string_view utf8, TerminalLines lines) {
  const bool keep = lines == TerminalLines::kKeep;
  std::string out;
  out.reserve(utf8.size());
  const auto escape = [&out](unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  };
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (keep && (c == '\n' || c == '\t')) {
      out += static_cast<char>(c);
    } else if (keep && c == '\r' && next == '\n') {
      // Engine texts end their lines with CR LF; the terminal needs only the LF.
    } else if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // C1 controls are U+0080 to U+009F: 0xC2 then 0x80 to 0x9F in UTF-8.
      escape(next);
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string TerminalText(std::string_view sjis, TerminalLines lines) {
  // Escaped after the conversion, so a Shift-JIS trail byte is never taken for a
  // control character.
  return TerminalTextUtf8(SjisToUtf8Lossy(sjis), lines);
}

}  // namespace platform
