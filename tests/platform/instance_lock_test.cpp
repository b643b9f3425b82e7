/*
 * Checks that a named lock has one holder at a time, within a process and across a fork, and that
 * it is kept as a file in a folder of the user's. Each test runs with the environment pointing at
 * its own runtime folder, so SetUp has to come before the first acquire. A test takes locks by
 * name, judges by a second acquire or by the file system, and releases what it holds before the
 * fixture puts the environment back.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Points XDG_RUNTIME_DIR at a folder of the test, so no real lock is touched.
class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadOld_ = old != nullptr;
    // Copied, because the pointer from getenv may go stale once setenv changes the variable.
    if (hadOld_) old_ = old;
    fs::permissions(runtime_.path(), fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override {
    // A variable that was not set before is removed again, not left behind empty.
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
  // The mask drops bits such as set-group-ID, which a parent folder can pass on; what remains must
  // be exactly 0700.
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
    // The exit code is 1 when the child gets the lock and 0 when it is refused. _exit skips the
    // exit handlers and buffered output copied from the test process.
    if (pid == 0) _exit(platform::AcquireInstanceLock(name) != nullptr ? 1 : 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
  };
  EXPECT_FALSE(childAcquires());
  platform::ReleaseInstanceLock(lock);
  EXPECT_TRUE(childAcquires());
}

TEST_F(InstanceLockTest, ShiftJisNameBecomesUtf8FileName) {
  // 起動
  const std::string name = testsupport::Bytes({0x8b, 0x4e, 0x93, 0xae}) + UniqueName("");
  platform::InstanceLock* lock = platform::AcquireInstanceLock(name);
  ASSERT_NE(lock, nullptr);
  // 8B 4E and 93 AE turn into three UTF-8 bytes each; in process 1234 the file is "起動-1234.lock".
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
  // The fallback lies outside the test's own folders, so their clean-up does not reach it.
  fs::remove("/tmp/zornarun-" + std::to_string(::geteuid()) + "/" + name + ".lock");
}

}  // namespace
