/*
 * Checks the parser of a process's stat line, first on made-up text and then on the live /proc.
 * The made-up lines show that the name cannot shift the fields behind it and that a refused line
 * leaves the result alone. The live part follows one process, a sleeping thread of it and a child
 * that ends, polling where the kernel's state arrives late.
 */
#include "platform/process/proc_stat.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/waiting.h"

namespace proc_stat_test {
namespace {

// A line as the kernel writes it, the name in brackets.
std::string Line(const std::string& name, char state = 'S') {
  // The four tick counts (7, 3, 11, 5) differ, so a field read one place off fails.
  return "4242 (" + name + ") " + state +
         " 17 4242 4242 0 -1 4194560 100 0 0 0 7 3 11 5 20 0 1 0 12345 1000 10 "
         "18446744073709551615\n";
}

TEST(ProcStatTest, ReadsTheFieldsAfterTheNameWhateverTheNameHolds) {
  // With "x) S 99 (" a parser that stops at the first closing bracket would report parent 99, not
  // 17.
  for (const std::string name : {"zornarun", "a b", "x) S 99 (", ")", "(", ""}) {
    SCOPED_TRACE("name [" + name + "]");
    platform::ProcStat stat;
    ASSERT_TRUE(platform::ParseProcStat(Line(name), stat));
    EXPECT_EQ(stat.state, 'S');
    EXPECT_EQ(stat.parent, 17);
    EXPECT_EQ(stat.userTicks, 7u);
    EXPECT_EQ(stat.systemTicks, 3u);
    EXPECT_EQ(stat.childUserTicks, 11u);
    EXPECT_EQ(stat.childSystemTicks, 5u);
  }
}

TEST(ProcStatTest, RefusesWhatIsNoStatLine) {
  const std::string whole = Line("z", 'Z');
  // The cut before " 7 3 11" still holds state Z and the parent, so the '?' survives only if
  // nothing is stored before the whole line parses.
  for (const std::string& line :
       {std::string(), std::string("4242 (z"), std::string("4242 (z)"), std::string("4242 (z) "),
        whole.substr(0, whole.find(" 7 3 11")), std::string("4242 (z)Z 1 2")}) {
    platform::ProcStat stat;
    stat.state = '?';
    EXPECT_FALSE(platform::ParseProcStat(line, stat)) << line;
    EXPECT_EQ(stat.state, '?') << "changed by a refused line: " << line;
  }
}

TEST(ProcStatTest, ReadsThisProcessAThreadOfItAndAChildThatEnded) {
  platform::ProcStat self;
  ASSERT_TRUE(platform::ReadProcStat(::getpid(), self));
  EXPECT_EQ(self.state, 'R');
  EXPECT_EQ(self.parent, ::getppid());
  const std::vector<pid_t> listed = platform::ListedProcesses();
  EXPECT_NE(std::find(listed.begin(), listed.end(), ::getpid()), listed.end());

  // A thread asleep, named with a bracket and a space as any program may name one.
  std::atomic<pid_t> id{0};
  std::atomic<bool> done{false};
  std::thread sleeper([&] {
    ::prctl(PR_SET_NAME, "a) b", 0, 0, 0);
    // Set after the rename, so a nonzero id means the odd name is already in place.
    id = testsupport::ThisThread();
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(testsupport::Await([&] { return id != 0; }));
  platform::ProcStat thread;
  // The sleeper wakes every millisecond, so a single read could catch it running.
  EXPECT_TRUE(testsupport::Await([&] {
    return platform::ReadProcStat("/proc/self/task/" + std::to_string(id) + "/stat", thread) &&
           thread.state == 'S';
  }));
  // A thread's line names the parent of its process, not the process itself.
  EXPECT_EQ(thread.parent, ::getppid());
  done = true;
  sleeper.join();

  // A child that ended: a zombie until it is reaped, then nothing to read.
  const pid_t child = ::fork();
  // Leaves without running the exit handlers copied from the test process.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  platform::ProcStat zombie;
  EXPECT_TRUE(testsupport::Await(
      [&] { return platform::ReadProcStat(child, zombie) && zombie.state == 'Z'; }));
  EXPECT_EQ(zombie.parent, ::getpid());
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(platform::ReadProcStat(child, zombie));
  EXPECT_FALSE(platform::ReadProcStat("/proc/self/task/0/stat", zombie));
}

}  // namespace
}  // namespace proc_stat_test
