#include "platform/process/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/process/process_wait.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

namespace {

namespace fs = std::filesystem;

// Points XDG_RUNTIME_DIR at a folder of the test, so no real lock is touched.
class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    fs::permissions(runtime_.path(), fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_)
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

  testsupport::TempFolder runtime_;
  bool hadOld_ = false;
  std::string old_;
};

// A fresh name per run, so a lock left in /tmp by another test never interferes.
std::string UniqueName(const char* stem) {
  return std::string(stem) + "-" + std::to_string(::getpid());
}

TEST_F(InstanceLockTest, SecondAcquireFailsUntilReleased) {
  const std::string name = UniqueName("Game");
  platform::InstanceLock* first = platform::AcquireInstanceLock(name);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(fs::is_regular_file(runtime_.path() / "zornarun" / (name + ".lock")));
  EXPECT_EQ(fs::status(runtime_.path() / "zornarun").permissions() & fs::perms::all,
            fs::perms::owner_all);

  EXPECT_EQ(platform::AcquireInstanceLock(name), nullptr);
  platform::InstanceLock* other = platform::AcquireInstanceLock(name + "2");
  EXPECT_NE(other, nullptr);

  platform::ReleaseInstanceLock(first);
  platform::InstanceLock* again = platform::AcquireInstanceLock(name);
  EXPECT_NE(again, nullptr);
  platform::ReleaseInstanceLock(again);
  platform::ReleaseInstanceLock(other);
  platform::ReleaseInstanceLock(nullptr);
}

TEST_F(InstanceLockTest, AnotherProcessIsRefusedWhileHeld) {
  const std::string name = UniqueName("Forked");
  platform::InstanceLock* lock = platform::AcquireInstanceLock(name);
  ASSERT_NE(lock, nullptr);
  auto childAcquires = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) _exit(platform::AcquireInstanceLock(name) != nullptr ? 1 : 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
  };
  EXPECT_FALSE(childAcquires());
  platform::ReleaseInstanceLock(lock);
  EXPECT_TRUE(childAcquires());
}

// True when a new process takes (and drops) the lock.
bool AnotherProcessAcquires(const std::string& name) {
  const pid_t pid = ::fork();
  if (pid == 0) _exit(platform::AcquireInstanceLock(name) != nullptr ? 1 : 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// SDL's message box is a forked child: the lock must stay with the process alone.
TEST_F(InstanceLockTest, AForkedChildDoesNotKeepTheLock) {
  const std::string name = UniqueName("Box");
  platform::InstanceLock* lock = platform::AcquireInstanceLock(name);
  ASSERT_NE(lock, nullptr);
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Tries nothing; lives until the test closes the gate.
    ::close(gate[1]);
    char byte;
    _exit(::read(gate[0], &byte, 1) == 0 ? 0 : 1);
  }
  ::close(gate[0]);
  EXPECT_FALSE(AnotherProcessAcquires(name));
  platform::ReleaseInstanceLock(lock);
  EXPECT_TRUE(AnotherProcessAcquires(name));  // while the child still lives
  ::close(gate[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Only a lock held elsewhere stops a start; any other failure is one log line and
// a lock that holds nothing.
TEST_F(InstanceLockTest, ALockThatCannotBeMadeIsNotHeld) {
  struct Case {
    const char* what;
    std::string name;
    bool folderInTheWay;  // a folder where the lock file should be
  };
  const std::vector<Case> cases = {
      {"a name too long for a file", std::string(300, 'B'), false},
      {"a folder for the lock file", UniqueName("Folder"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.folderInTheWay) fs::create_directories(runtime_.path() / "zornarun" / (c.name + ".lock"));
    std::vector<std::string> log;
    platform::SetDebugOutputObserver([&](std::string_view line) { log.emplace_back(line); });
    platform::LockStatus status = platform::LockStatus::kAcquired;
    platform::InstanceLock* first = platform::AcquireInstanceLock(c.name, &status);
    platform::InstanceLock* second = platform::AcquireInstanceLock(c.name);
    platform::SetDebugOutputObserver(nullptr);
    EXPECT_EQ(status, platform::LockStatus::kUnavailable);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(log.size(), 2u);
    platform::ReleaseInstanceLock(first);
    platform::ReleaseInstanceLock(second);
  }
  platform::LockStatus status = platform::LockStatus::kUnavailable;
  platform::InstanceLock* lock = platform::AcquireInstanceLock(UniqueName("Fine"), &status);
  EXPECT_EQ(status, platform::LockStatus::kAcquired);
  EXPECT_EQ(platform::AcquireInstanceLock(UniqueName("Fine"), &status), nullptr);
  EXPECT_EQ(status, platform::LockStatus::kHeld);
  platform::ReleaseInstanceLock(lock);
}

// A process R (a subreaper, so orphans come to it) starts P, which forks C; once C
// runs, R kills P with SIGKILL and reaps C. A tied child dies with P; an untied one
// lives on until R ends it.
TEST(ChildTieTest, ATiedChildDiesWithItsParent) {
  for (const bool tied : {true, false}) {
    SCOPED_TRACE(tied ? "tied" : "not tied");
    const pid_t reaper = ::fork();
    if (reaper == 0) {
      if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(10);
      int report[2];
      if (::pipe(report) != 0) _exit(11);
      const pid_t parent = ::fork();
      if (parent == 0) {
        std::optional<platform::ScopedChildTie> tie;
        if (tied) tie.emplace();
        if (::fork() == 0) {
          // Reports only once the fork's own steps are done, so P dies after them.
          const pid_t self = ::getpid();
          if (::write(report[1], &self, sizeof self) != sizeof self) _exit(12);
          // Only a safety net against a hung test (any other end fails): the events'
          // bound, which a reaper starved on a busy machine does not reach.
          ::alarm(static_cast<unsigned>(testsupport::kEventLimit.count()));
          for (;;) ::pause();
        }
        for (;;) ::pause();
      }
      pid_t child = 0;
      if (::read(report[0], &child, sizeof child) != sizeof child) _exit(13);
      ::kill(parent, SIGKILL);
      ::waitpid(parent, nullptr, 0);
      int status = 0;
      if (!tied) {
        if (::waitpid(child, &status, WNOHANG) != 0) _exit(14);  // it must still live
        ::kill(child, SIGKILL);
      }
      if (::waitpid(child, &status, 0) != child) _exit(15);
      if (WIFSIGNALED(status)) _exit(WTERMSIG(status) == SIGKILL ? 0 : 100 + WTERMSIG(status));
      _exit(50 + WEXITSTATUS(status));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(reaper, &status, 0), reaper);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST_F(InstanceLockTest, ShiftJisNameBecomesUtf8FileName) {
  // 起動
  const std::string name = testsupport::Bytes({0x8b, 0x4e, 0x93, 0xae}) + UniqueName("");
  platform::InstanceLock* lock = platform::AcquireInstanceLock(name);
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(fs::exists(runtime_.path() / "zornarun" /
                         ("\xe8\xb5\xb7\xe5\x8b\x95" + UniqueName("") + ".lock")));
  platform::ReleaseInstanceLock(lock);
}

TEST_F(InstanceLockTest, LinkedRuntimeFolderIsNotUsed) {
  testsupport::TempFolder elsewhere;
  fs::create_directory_symlink(elsewhere.path(), runtime_.path() / "zornarun");
  const std::string name = UniqueName("Linked");
  platform::InstanceLock* lock = platform::AcquireInstanceLock(name);
  // The /tmp fallback takes it; nothing appears behind the link.
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_TRUE(fs::exists("/tmp/zornarun-" + std::to_string(::geteuid()) + "/" + name + ".lock"));
  platform::ReleaseInstanceLock(lock);
  fs::remove("/tmp/zornarun-" + std::to_string(::geteuid()) + "/" + name + ".lock");
}

}  // namespace
