// Where one HTTP/1.1 request ends in what a client sent, found before the request
// is read for its meaning, so that a request is handed on only whole and none grows
// without bound. The head runs to its empty line (every line ends in CR LF) and
// holds at most `head` bytes; the body is Content-Length bytes or chunks, at most
// `body` bytes once unchunked, with at most as much again of chunk framing.
//
// What two readers could frame differently is refused rather than guessed at: two
// different lengths, a length beside chunks, a coding other than "chunked", a space
// before a field's colon, a folded line, a chunk-size line that is not hex digits
// (an extension after ';' is let through), chunk trailers. A compressed body is
// refused too. Refusals carry the status to answer: 400, 413 (body), 415 (content
// coding), 431 (head) or 501 (transfer coding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct HttpFrameLimits {
  size_t head = 0;
  size_t body = 0;
};

class HttpRequestFramer {
 public:
  enum class State { kHead, kBody, kComplete, kRefused };

  explicit HttpRequestFramer(HttpFrameLimits limits) : limits_(limits) {}

  // Reads on through `bytes`: everything received since the request began, which
  // only grows between calls (bytes already read are not read again).
  State Scan(std::string_view bytes);
  State state() const { return state_; }
  // kComplete: the request's length; bytes after it belong to the next request.
  size_t Length() const { return state_ == State::kComplete ? pos_ : 0; }
  // kRefused: the status to answer.
  int Refusal() const { return refusal_; }
  // The head is in, it asked for "100-continue" and a body is still to come.
  bool AwaitsContinue() const { return expectContinue_ && state_ == State::kBody; }
  // The unchunked body's length so far.
  uint64_t BodyLength() const { return bodyLength_; }
  // For the next request, whose bytes start at 0 again.
  void Reset();

 private:
  enum class Step { kHeadLine, kLengthBody, kChunkSize, kChunkData, kChunkEnd, kLastLine };

  State Refuse(int status);
  // One head line without its CR LF; false when refused.
  bool HeadField(std::string_view line);
  bool HeadEnd();
  bool ChunkSize(std::string_view line);

  HttpFrameLimits limits_;
  State state_ = State::kHead;
  Step step_ = Step::kHeadLine;
  size_t pos_ = 0;        // next byte to read
  size_t lineStart_ = 0;  // of the line being read
  size_t bodyStart_ = 0;
  bool firstLine_ = true;
  bool hasLength_ = false;
  bool chunked_ = false;
  bool expectContinue_ = false;
  uint64_t length_ = 0;      // Content-Length
  uint64_t remaining_ = 0;   // of the body or chunk being read
  uint64_t bodyLength_ = 0;  // unchunked so far
  int refusal_ = 0;
};

// A whole framed `request` as a reader that takes head lines of at most `lineLimit`
// bytes (CR LF counted) can read it, when one is longer: an over-long request line
// keeps its path alone ("/" for a path too long itself) and its whole target goes to
// `moved`; an over-long field line goes unless it is one that the server or the HTTP
// library reads (Host, Origin, the body's framing), which stays for the reader to
// refuse. False, with both empty, when every line fits (or the head has no end).
bool FitHeadLines(std::string_view request, size_t lineLimit, std::string& fitted,
                  std::string& moved);

}  // namespace platform
