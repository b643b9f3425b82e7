// Where a request ends, and what is refused before it is read: every case fed
// whole, a byte at a time and in uneven pieces, which must agree.
#include "platform/web/web_request_frame.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::HttpFrameLimits;
using platform::HttpRequestFramer;
using State = HttpRequestFramer::State;

constexpr HttpFrameLimits kLimits{256, 64};

struct Outcome {
  State state;
  size_t length;  // kComplete
  int refusal;    // kRefused
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "state " << static_cast<int>(o.state) << " length " << o.length << " refusal "
             << o.refusal;
}

// Feeds `bytes` in pieces whose sizes come from `piece` until the framer stops
// wanting more.
template <typename Piece>
Outcome Frame(const std::string& bytes, Piece piece) {
  HttpRequestFramer framer(kLimits);
  size_t fed = 0;
  State state = State::kHead;
  while (fed < bytes.size()) {
    fed = std::min(bytes.size(), fed + piece());
    state = framer.Scan(std::string_view(bytes).substr(0, fed));
    if (state == State::kComplete || state == State::kRefused) break;
  }
  return {state, framer.Length(), framer.Refusal()};
}

std::string Head(const std::string& fields) {
  return "POST /api/x/open?token=t HTTP/1.1\r\nHost: 127.0.0.1:1\r\n" + fields + "\r\n";
}

TEST(HttpRequestFramer, FindsTheEndOrRefusesTheSameWhateverThePieces) {
  const std::string get = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
  const std::string chunked = Head("Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    Outcome outcome;
  };
  const std::string fullBody(kLimits.body, 'b');
  const Case cases[] = {
      {"no body", get, {State::kComplete, get.size(), 0}},
      {"a request behind it", get + get, {State::kComplete, get.size(), 0}},
      {"half a head", get.substr(0, 20), {State::kHead, 0, 0}},
      {"a length",
       Head("Content-Length: 3\r\n") + "abcGET",
       {State::kComplete, Head("Content-Length: 3\r\n").size() + 3, 0}},
      {"the same length twice",
       Head("Content-Length: 3\r\ncontent-length:3 \r\n") + "abc",
       {State::kComplete, Head("Content-Length: 3\r\ncontent-length:3 \r\n").size() + 3, 0}},
      {"the limit",
       Head("Content-Length: 64\r\n") + fullBody,
       {State::kComplete, Head("Content-Length: 64\r\n").size() + 64, 0}},
      {"half the body", Head("Content-Length: 3\r\n") + "ab", {State::kBody, 0, 0}},
      {"chunks", chunked, {State::kComplete, chunked.size(), 0}},
      {"chunks with an extension and upper-case hex",
       Head("Transfer-Encoding: Chunked\r\n") + "A;name=v\r\n0123456789\r\n0\r\n\r\n",
       {State::kComplete, Head("Transfer-Encoding: Chunked\r\n").size() + 27, 0}},
      {"chunks to the limit",
       Head("Transfer-Encoding: chunked\r\n") + "40\r\n" + fullBody + "\r\n0\r\n\r\n",
       {State::kComplete, Head("Transfer-Encoding: chunked\r\n").size() + 4 + 64 + 7, 0}},
      {"half the chunks", chunked.substr(0, chunked.size() - 3), {State::kBody, 0, 0}},
      // Refused.
      {"a length over the limit", Head("Content-Length: 65\r\n"), {State::kRefused, 0, 413}},
      {"a huge length", Head("Content-Length: 999999999999999999\r\n"), {State::kRefused, 0, 413}},
      {"chunks over the limit",
       Head("Transfer-Encoding: chunked\r\n") + "40\r\n" + fullBody + "\r\n1\r\n",
       {State::kRefused, 0, 413}},
      {"a chunk size past 64 bits",
       Head("Transfer-Encoding: chunked\r\n") + "10000000000000000\r\n",
       {State::kRefused, 0, 400}},
      {"a head over the limit", "GET /" + std::string(300, 'a'), {State::kRefused, 0, 431}},
      {"two lengths",
       Head("Content-Length: 3\r\nContent-Length: 4\r\n"),
       {State::kRefused, 0, 400}},
      {"a length that is not digits", Head("Content-Length: 0x3\r\n"), {State::kRefused, 0, 400}},
      {"an escaped length", Head("Content-Length: %33\r\n"), {State::kRefused, 0, 400}},
      {"a signed length", Head("Content-Length: +3\r\n"), {State::kRefused, 0, 400}},
      {"a length beside chunks",
       Head("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n"),
       {State::kRefused, 0, 400}},
      {"another coding", Head("Transfer-Encoding: gzip, chunked\r\n"), {State::kRefused, 0, 501}},
      {"chunked twice",
       Head("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"),
       {State::kRefused, 0, 400}},
      {"a compressed body", Head("Content-Encoding: gzip\r\n"), {State::kRefused, 0, 415}},
      {"a space before the colon", Head("Content-Length : 3\r\n"), {State::kRefused, 0, 400}},
      {"a folded line", Head("X-A: 1\r\n  Content-Length: 3\r\n"), {State::kRefused, 0, 400}},
      {"a line without CR", "GET / HTTP/1.1\nHost: h\r\n\r\n", {State::kRefused, 0, 400}},
      {"a field without colon", Head("Content-Length 3\r\n"), {State::kRefused, 0, 400}},
      {"an empty first line", "\r\nGET / HTTP/1.1\r\n\r\n", {State::kRefused, 0, 400}},
      {"no hex in a chunk size",
       Head("Transfer-Encoding: chunked\r\n") + "x\r\n",
       {State::kRefused, 0, 400}},
      {"a signed chunk size",
       Head("Transfer-Encoding: chunked\r\n") + "+5\r\nhello\r\n0\r\n\r\n",
       {State::kRefused, 0, 400}},
      {"a chunk longer than said",
       Head("Transfer-Encoding: chunked\r\n") + "2\r\nabc\r\n",
       {State::kRefused, 0, 400}},
      {"a trailer",
       Head("Transfer-Encoding: chunked\r\n") + "0\r\nX-T: 1\r\n\r\n",
       {State::kRefused, 0, 400}},
      {"a chunk-size line past its limit",
       Head("Transfer-Encoding: chunked\r\n") + "1;" + std::string(2000, 'e'),
       {State::kRefused, 0, 400}},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    EXPECT_EQ(Frame(c.bytes, [&] { return c.bytes.size(); }), c.outcome) << c.what;
    EXPECT_EQ(Frame(c.bytes, [] { return size_t{1}; }), c.outcome) << c.what << ", bytewise";
    for (int round = 0; round < 8; ++round)
      EXPECT_EQ(Frame(c.bytes, [&] { return size_t{1} + random() % 37; }), c.outcome)
          << c.what << ", in pieces";
  }
}

// Chunks of one byte unchunk to little and would cost six times that in framing:
// the framing has a bound of its own.
TEST(HttpRequestFramer, ChunkFramingIsBoundedBesideTheBody) {
  HttpRequestFramer framer({256, 64});
  std::string bytes = Head("Transfer-Encoding: chunked\r\n");
  for (int i = 0; i < 400; ++i) bytes += "0000000000000001\r\na\r\n";
  EXPECT_EQ(framer.Scan(bytes), State::kRefused);
  EXPECT_EQ(framer.Refusal(), 413);
}

TEST(HttpRequestFramer, AsksForContinueOnlyWhileTheBodyIsAwaited) {
  HttpRequestFramer framer(kLimits);
  const std::string head = Head("Expect: 100-continue\r\nContent-Length: 2\r\n");
  EXPECT_EQ(framer.Scan(head.substr(0, 30)), State::kHead);
  EXPECT_FALSE(framer.AwaitsContinue());
  EXPECT_EQ(framer.Scan(head), State::kBody);
  EXPECT_TRUE(framer.AwaitsContinue());
  EXPECT_EQ(framer.Scan(head + "ok"), State::kComplete);
  EXPECT_FALSE(framer.AwaitsContinue());
  EXPECT_EQ(framer.Length(), head.size() + 2);
  // The next request starts afresh.
  framer.Reset();
  EXPECT_EQ(framer.Scan("GET / HTTP/1.1\r\n\r\n"), State::kComplete);
  EXPECT_EQ(framer.Length(), 18u);
}

}  // namespace
