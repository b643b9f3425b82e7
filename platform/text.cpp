// Shift-JIS (CP932) <-> UTF-8 through glibc iconv. One cached descriptor per
// direction, used under a mutex (iconv descriptors carry state).
#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <mutex>

namespace platform {
namespace {

struct Converter {
  const char* to;
  const char* from;
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::mutex lock;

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

// Output pieces converted between two asks of a caller's stop: 64 KiB.
constexpr size_t kPiecesPerStopAsk = 64;

// Converts `in`; on an unconvertible sequence either fails (strict: no `mark`) or
// writes `mark` and skips it (one byte of Shift-JIS input, one whole character of
// UTF-8 input). `stop` (may be empty) is asked before the first piece and then every
// kPiecesPerStopAsk pieces; once it answers true the conversion fails, `*stopped` true.
bool Convert(Converter& conv, std::string_view in, std::string& out, const char* mark,
             bool fromUtf8, const std::function<bool()>& stop = {}, bool* stopped = nullptr) {
  const bool lossy = mark != nullptr;
  if (stopped != nullptr) *stopped = false;
  out.clear();
  if (in.empty()) return true;
  std::lock_guard<std::mutex> guard(conv.lock);
  if (conv.cd == reinterpret_cast<iconv_t>(-1)) {
    conv.cd = iconv_open(conv.to, conv.from);
    if (conv.cd == reinterpret_cast<iconv_t>(-1)) {
      if (!lossy) return false;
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
  iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);  // reset the shift state

  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buffer[1024];
  for (size_t piece = 0; srcLeft > 0; ++piece) {
    if (stop && piece % kPiecesPerStopAsk == 0 && stop()) {
      if (stopped != nullptr) *stopped = true;
      return false;
    }
    char* dst = buffer;
    size_t dstLeft = sizeof(buffer);
    size_t r = iconv(conv.cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (errno != EILSEQ && errno != EINVAL) return false;
    if (!lossy) return false;
    size_t skip = 1;
    if (fromUtf8) {
      size_t len = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(src), srcLeft);
      if (len > 0) skip = len;
    }
    out += mark;
    src += skip;
    srcLeft -= skip;
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any pending state (stateless encodings write nothing).
  char* dst = buffer;
  size_t dstLeft = sizeof(buffer);
  if (iconv(conv.cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1)) {
    out.append(buffer, static_cast<size_t>(dst - buffer));
  }
  return true;
}

}  // namespace

bool SjisToUtf8(std::string_view sjis, std::string& out, const std::function<bool()>& stop,
                bool* stopped) {
  return Convert(SjisToUtf8Converter(), sjis, out, nullptr, false, stop, stopped);
}

bool Utf8ToSjis(std::string_view utf8, std::string& out, const std::function<bool()>& stop,
                bool* stopped) {
  return Convert(Utf8ToSjisConverter(), utf8, out, nullptr, true, stop, stopped);
}

std::string SjisToUtf8Lossy(std::string_view sjis) {
  std::string out;
  Convert(SjisToUtf8Converter(), sjis, out, "?", false);
  return out;
}

std::string SjisToUtf8Marked(std::string_view sjis) {
  std::string out;
  Convert(SjisToUtf8Converter(), sjis, out, "\xEF\xBF\xBD", false);
  return out;
}

std::string Utf8ToSjisLossy(std::string_view utf8) {
  std::string out;
  Convert(Utf8ToSjisConverter(), utf8, out, "?", true);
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
