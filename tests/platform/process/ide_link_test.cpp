/*
 * Plays the IDE's side of a Unix socket to check what the link sends, which sockets it refuses and
 * how it recovers from a failure. A test listens on a path in its own folder, hands that path to
 * the link, sends, and only then accepts and reads the bytes. The link and the clock are
 * process-wide, so the fixture installs a virtual clock first and undoes both at the end. Both
 * failure tests finish in one shared check of the retry delay.
 */
#include "platform/process/ide_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace {

int Listen(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // Connections complete into the backlog, so a test can connect and send first and accept
  // afterwards on the same thread.
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

bool ReadExactly(int fd, std::string& out, size_t n) {
  out.resize(n);
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return false;
    // A stream may deliver a message in pieces, so reading goes on until n bytes are in. Each wait
    // is limited to 2 seconds, and an early end of the stream fails.
    ssize_t r = ::read(fd, &out[got], n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// A pending connection on a listening socket, without accepting it.
bool HasPendingConnection(int server) {
  pollfd p{server, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// Retries follow the process clock: a virtual one stands still until told.
class IdeLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetClock(&clock_); }
  void TearDown() override {
    platform::SetIdeSocketPath("");
    // Must happen before the fixture goes, since the process clock points at its member clock_.
    platform::SetClock(nullptr);
  }
  std::string Path(const char* name) const { return (dir_.path() / name).string(); }

  // After a failed link: a new IDE on the same path is not even tried for a
  // second, then found on the next line.
  void ExpectRetriedOnlyAfterASecond(const char* name) {
    ::unlink(Path(name).c_str());
    const int server = Listen(Path(name));
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(platform::SendToIde("dropped"));
    clock_.Advance(999);
    EXPECT_FALSE(platform::SendToIde("dropped"));
    // A failed send does not show by itself that no connect was tried; the empty backlog does.
    EXPECT_FALSE(HasPendingConnection(server));
    // 999 + 1 makes the full 1000 ms, the first moment at which a retry is allowed.
    clock_.Advance(1);
    EXPECT_TRUE(platform::SendToIde("back"));
    const int conn = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(conn, 0);
    std::string got;
    ASSERT_TRUE(ReadExactly(conn, got, 16));
    // The header is three little-endian 32-bit values: text length 4, then 0x400 and 0 for a plain
    // line. The literal is split because "\x00back" would read the letters b, a and c as hex
    // digits, and its size is given because it holds zero bytes.
    EXPECT_EQ(got, std::string("\x04\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00"
                               "back",
                               16));
    ::close(conn);
    ::close(server);
  }

  platform::VirtualClock clock_{5000};
  testsupport::TempFolder dir_;
};

TEST_F(IdeLinkTest, SendsFramedLines) {
  int server = Listen(Path("ide.sock"));
  ASSERT_TRUE(platform::SetIdeSocketPath(Path("ide.sock")));
  EXPECT_TRUE(platform::HasIde());
  const std::string line = "log \x95\x5C line";
  ASSERT_TRUE(platform::SendToIde(line));
  ASSERT_TRUE(platform::SendToIde(""));
  ASSERT_TRUE(platform::SendToIde(platform::kIdeOpenFile, 0x1234, "main.zasm"));
  int conn = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(conn, 0);
  std::string got;
  // The log line has 11 bytes, so the three messages take 12 + 11 + 12 + 12 + 9 = 56. The empty
  // line still sends its header.
  ASSERT_TRUE(ReadExactly(conn, got, 12 + line.size() + 12 + 12 + 9));
  const std::string logLine("\x00\x04\x00\x00\x00\x00\x00\x00", 8);
  std::string expected = std::string(1, static_cast<char>(line.size())) + std::string(3, '\0') +
                         logLine + line + std::string(4, '\0') + logLine +
                         std::string("\x09\x00\x00\x00\x01\x04\x00\x00\x34\x12\x00\x00", 12) +
                         "main.zasm";
  EXPECT_EQ(got, expected);
  ::close(conn);
  ::close(server);
}

TEST_F(IdeLinkTest, RefusesWhatIsNotThisUsersSocket) {
  EXPECT_FALSE(platform::SetIdeSocketPath(Path("absent.sock")));
  EXPECT_FALSE(platform::HasIde());
  EXPECT_FALSE(platform::SendToIde("x"));
  dir_.Write("plain", "not a socket");
  EXPECT_FALSE(platform::SetIdeSocketPath(Path("plain")));
  EXPECT_TRUE(platform::SetIdeSocketPath(""));
  EXPECT_FALSE(platform::HasIde());
  // The checks above run for every user; only the foreign owner needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a socket to nobody";
  int server = Listen(Path("nobody.sock"));
  ASSERT_EQ(::chown(Path("nobody.sock").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(platform::SetIdeSocketPath(Path("nobody.sock")));
  ::close(server);
}

TEST_F(IdeLinkTest, DeadIdeCostsNothing) {
  // One refused connect, then nothing per line until the retry.
  int server = Listen(Path("dead.sock"));
  ASSERT_TRUE(platform::SetIdeSocketPath(Path("dead.sock")));
  ::close(server);  // the socket file stays, nobody listens
  EXPECT_FALSE(platform::SendToIde("dropped"));
  ExpectRetriedOnlyAfterASecond("dead.sock");
}

TEST_F(IdeLinkTest, HungIdeTimesOutAndReconnectsLater) {
  // Listens but never reads: the socket buffer fills, then a send times out
  // (the loop ends only if it does).
  int server = Listen(Path("hung.sock"));
  ASSERT_TRUE(platform::SetIdeSocketPath(Path("hung.sock")));
  const std::string big(64 * 1024, 'x');
  bool failed = false;
  // The bound of 1000 sends, 62.5 MiB in all, ends the loop even if no send fails, and the check
  // below then reports it.
  for (int i = 0; i < 1000 && !failed; ++i) failed = !platform::SendToIde(big);
  EXPECT_TRUE(failed);
  ::close(server);
  ExpectRetriedOnlyAfterASecond("hung.sock");
}

}  // namespace
