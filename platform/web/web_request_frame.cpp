#include "platform/web/web_request_frame.h"

#include <algorithm>

#include "platform/ascii_case.h"

namespace platform {

namespace {

// A chunk-size line, its extension included; a real client's is a few bytes.
constexpr size_t kChunkLineLimit = 1024;

bool SpaceOrTab(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && SpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && SpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The fields the library or the server reads: a line of one of them reaches the
// library as it came, and one too long is refused there.
bool FieldIsRead(std::string_view line) {
  const std::string_view name = line.substr(0, line.find(':'));
  for (std::string_view read : {"Host", "Origin", "Content-Length", "Transfer-Encoding",
                                "Content-Type", "Content-Encoding", "Expect", "Connection"})
    if (EqualsFoldedAscii(name, read)) return true;
  return false;
}

}  // namespace

bool FitHeadLines(std::string_view request, size_t lineLimit, std::string& fitted,
                  std::string& moved) {
  fitted.clear();
  moved.clear();
  const size_t headEnd = request.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return false;
  bool tooLong = false;
  for (size_t pos = 0; pos <= headEnd && !tooLong;) {
    const size_t end = request.find("\r\n", pos);
    tooLong = end - pos + 2 > lineLimit;
    pos = end + 2;
  }
  if (!tooLong) return false;
  fitted.reserve(request.size());
  for (size_t pos = 0; pos <= headEnd;) {
    const size_t end = request.find("\r\n", pos);
    const std::string_view line = request.substr(pos, end - pos);
    pos = end + 2;
    if (line.size() + 2 <= lineLimit) {
      fitted.append(line).append("\r\n");
    } else if (fitted.empty()) {
      // METHOD SP TARGET SP VERSION; a target the library would refuse for its
      // question marks keeps the line, and the library refuses it.
      const size_t first = line.find(' ');
      const size_t last = line.rfind(' ');
      const std::string_view target =
          first < last ? line.substr(first + 1, last - first - 1) : std::string_view();
      if (target.empty() || std::count(target.begin(), target.end(), '?') > 1) {
        fitted.append(line).append("\r\n");
        continue;
      }
      moved.assign(target);
      const std::string_view path = target.substr(0, target.find('?'));
      const bool pathFits = line.size() - target.size() + path.size() + 2 <= lineLimit;
      fitted.append(line.substr(0, first + 1))
          .append(pathFits && !path.empty() ? path : "/")
          .append(line.substr(last))
          .append("\r\n");
    } else if (FieldIsRead(line)) {
      fitted.append(line).append("\r\n");
    }
  }
  fitted.append("\r\n").append(request.substr(headEnd + 4));
  return true;
}

void HttpRequestFramer::Reset() {
  *this = HttpRequestFramer(limits_);
}

HttpRequestFramer::State HttpRequestFramer::Refuse(int status) {
  refusal_ = status;
  state_ = State::kRefused;
  return state_;
}

HttpRequestFramer::State HttpRequestFramer::Scan(std::string_view bytes) {
  while (state_ == State::kHead || state_ == State::kBody) {
    if (step_ == Step::kLengthBody || step_ == Step::kChunkData) {
      const uint64_t n = std::min<uint64_t>(remaining_, bytes.size() - pos_);
      pos_ += static_cast<size_t>(n);
      remaining_ -= n;
      bodyLength_ += n;
      if (remaining_ > 0) return state_;
      if (step_ == Step::kLengthBody) {
        state_ = State::kComplete;
        return state_;
      }
      step_ = Step::kChunkEnd;
      continue;
    }
    if (step_ == Step::kChunkEnd) {
      const std::string_view end = bytes.substr(pos_, 2);
      if (end != std::string_view("\r\n").substr(0, end.size())) return Refuse(400);
      if (end.size() < 2) return state_;
      pos_ += 2;
      lineStart_ = pos_;
      step_ = Step::kChunkSize;
      continue;
    }

    // A line: of the head, a chunk size or the end of the chunks.
    const size_t lineEnd = bytes.find('\n', pos_);
    pos_ = lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1;
    if (step_ == Step::kHeadLine) {
      if (pos_ > limits_.head) return Refuse(431);
    } else {
      if (pos_ - lineStart_ > kChunkLineLimit) return Refuse(400);
      // The framing of chunks counts too: one byte a chunk would take six times its size.
      if (pos_ - bodyStart_ > limits_.body + kChunkLineLimit + bodyLength_) return Refuse(413);
    }
    if (lineEnd == std::string_view::npos) return state_;
    std::string_view line = bytes.substr(lineStart_, lineEnd - lineStart_);
    lineStart_ = pos_;
    if (line.empty() || line.back() != '\r') return Refuse(400);
    line.remove_suffix(1);
    switch (step_) {
      case Step::kHeadLine:
        if (firstLine_) {
          firstLine_ = false;
          if (line.empty()) return Refuse(400);
        } else if (line.empty()) {
          if (!HeadEnd()) return state_;
        } else if (!HeadField(line)) {
          return state_;
        }
        break;
      case Step::kChunkSize:
        if (!ChunkSize(line)) return state_;
        break;
      case Step::kLastLine:
        // Trailer fields are not taken.
        if (!line.empty()) return Refuse(400);
        state_ = State::kComplete;
        return state_;
      default:
        break;
    }
  }
  return state_;
}

bool HttpRequestFramer::HeadField(std::string_view line) {
  // A line starting with a space continues the last field: an old form no reader
  // here takes, and one that hides a field from some.
  if (SpaceOrTab(line.front())) return Refuse(400), false;
  const size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return Refuse(400), false;
  const std::string_view name = line.substr(0, colon);
  if (std::any_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' || u == 0x7F;
      }))
    return Refuse(400), false;
  const std::string_view value = Trimmed(line.substr(colon + 1));
  if (EqualsFoldedAscii(name, "Content-Length")) {
    if (value.empty() || value.size() > 18 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return Refuse(400), false;
    uint64_t length = 0;
    for (char c : value) length = length * 10 + static_cast<uint64_t>(c - '0');
    if (hasLength_ && length != length_) return Refuse(400), false;
    hasLength_ = true;
    length_ = length;
  } else if (EqualsFoldedAscii(name, "Transfer-Encoding")) {
    if (chunked_) return Refuse(400), false;
    if (!EqualsFoldedAscii(value, "chunked")) return Refuse(501), false;
    chunked_ = true;
  } else if (EqualsFoldedAscii(name, "Content-Encoding")) {
    // A compressed body would unpack past every limit here (gzip 1000 to 1, brotli
    // more); no page sends one.
    if (!EqualsFoldedAscii(value, "identity")) return Refuse(415), false;
  } else if (EqualsFoldedAscii(name, "Expect")) {
    expectContinue_ = EqualsFoldedAscii(value, "100-continue");
  }
  return true;
}

bool HttpRequestFramer::HeadEnd() {
  if (chunked_ && hasLength_) return Refuse(400), false;
  bodyStart_ = pos_;
  if (chunked_) {
    step_ = Step::kChunkSize;
    state_ = State::kBody;
    return true;
  }
  if (length_ > limits_.body) return Refuse(413), false;
  if (length_ == 0) {
    state_ = State::kComplete;
    return false;
  }
  remaining_ = length_;
  step_ = Step::kLengthBody;
  state_ = State::kBody;
  return true;
}

bool HttpRequestFramer::ChunkSize(std::string_view line) {
  uint64_t size = 0;
  size_t digits = 0;
  for (; digits < line.size() && HexDigit(line[digits]) >= 0; ++digits) {
    if (digits == 16) return Refuse(400), false;
    size = size * 16 + static_cast<uint64_t>(HexDigit(line[digits]));
  }
  const std::string_view rest = Trimmed(line.substr(digits));
  if (digits == 0 || (!rest.empty() && rest.front() != ';')) return Refuse(400), false;
  if (size == 0) {
    step_ = Step::kLastLine;
    return true;
  }
  if (size > limits_.body - bodyLength_) return Refuse(413), false;
  remaining_ = size;
  step_ = Step::kChunkData;
  return true;
}

}  // namespace platform
