// Mutex destructions wait for a holder. The case they are for is llvmpipe's fence: its
// last rasterizer thread takes the fence's mutex, counts, broadcasts and unlocks; the
// main thread reads the count without the mutex, sees the fence done and frees it,
// and the unlock still to come wrote four zero bytes into the freed block (a heap
// corruption on a loaded machine, where the signalling thread is preempted in there).
// The fence is modelled here with the signaller stopped inside its mutex until the
// freeing thread has destroyed the mutex, or is seen waiting to.
#include "platform/gpu/driver_mutexes.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace platform::gpu::driver_mutexes_test {
namespace {

// A gate one thread opens for another.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    opened_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> hold(lock_);
    opened_.wait(hold, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The scheduler's state letter of one of this process's threads ('S': asleep, as in a
// wait for a lock); '?' when it cannot be read.
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// The driver's fence as it is laid out: a count the signallers raise under the mutex,
// read without it by the thread that frees the fence.
struct Fence {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t signalled = PTHREAD_COND_INITIALIZER;
  std::atomic<int> count{0};
  int rank = 1;
  std::atomic<bool> freed{false};  // stands for the block's free
};

class DriverMutexesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DestroyedMutexesWaitForTheirHolder())
      GTEST_SKIP() << "the sanitizer's pthread_mutex_destroy is this build's";
  }
};

TEST_F(DriverMutexesTest, AFenceFreedWhileItsSignallerHoldsItsMutexIsFreedAfterTheUnlock) {
  Fence fence;
  Gate resume;
  std::atomic<bool> unlockedAfterFree{false};
  std::atomic<pid_t> freerTid{0};
  std::atomic<bool> destroying{false}, destroyed{false};

  std::thread signaller([&] {
    pthread_mutex_lock(&fence.mutex);
    fence.count.fetch_add(1);
    resume.Pass();  // preempted here, between its count and its unlock
    pthread_cond_broadcast(&fence.signalled);
    unlockedAfterFree = fence.freed.load();
    pthread_mutex_unlock(&fence.mutex);
  });
  std::thread freer([&] {
    freerTid = ::gettid();
    while (fence.count.load() < fence.rank) std::this_thread::yield();
    destroying = true;
    pthread_mutex_destroy(&fence.mutex);
    pthread_cond_destroy(&fence.signalled);
    fence.freed = true;
    destroyed = true;
  });
  // The signaller goes on once the freer has destroyed the mutex, or sleeps in the wait
  // for it.
  while (!destroying.load() || freerTid.load() == 0) std::this_thread::yield();
  while (!destroyed.load() && ThreadState(freerTid.load()) != 'S') std::this_thread::yield();
  resume.Open();
  signaller.join();
  freer.join();
  EXPECT_FALSE(unlockedAfterFree.load()) << "the fence was freed while its mutex was held";
  EXPECT_TRUE(fence.freed.load());
}

// Every other destruction is what it always was: one nobody holds at once, one the
// destroying thread holds itself refused as busy without a wait.
TEST_F(DriverMutexesTest, MutexesNobodyElseHoldsAreDestroyedAsBefore) {
  struct Case {
    const char* name;
    int type;
    bool heldBySelf;
    int expected;
  };
  const Case cases[] = {
      {"plain, free", PTHREAD_MUTEX_DEFAULT, false, 0},
      {"recursive, free", PTHREAD_MUTEX_RECURSIVE, false, 0},
      {"error-checking, free", PTHREAD_MUTEX_ERRORCHECK, false, 0},
      {"plain, held by the destroyer", PTHREAD_MUTEX_DEFAULT, true, EBUSY},
      {"recursive, held by the destroyer", PTHREAD_MUTEX_RECURSIVE, true, EBUSY},
      {"error-checking, held by the destroyer", PTHREAD_MUTEX_ERRORCHECK, true, EBUSY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, c.type);
    pthread_mutex_t mutex;
    ASSERT_EQ(pthread_mutex_init(&mutex, &attributes), 0);
    pthread_mutexattr_destroy(&attributes);
    if (c.heldBySelf) {
      ASSERT_EQ(pthread_mutex_lock(&mutex), 0);
    }
    const uint64_t waitedBefore = MutexDestructionsThatWaited();
    EXPECT_EQ(pthread_mutex_destroy(&mutex), c.expected);
    EXPECT_EQ(MutexDestructionsThatWaited(), waitedBefore);
    if (c.heldBySelf) {
      ASSERT_EQ(pthread_mutex_unlock(&mutex), 0);
      EXPECT_EQ(pthread_mutex_destroy(&mutex), 0);
    }
  }
}

// The driver's library finds the program's pthread_mutex_destroy first, not the C
// library's: it is in the program's dynamic symbol table.
TEST_F(DriverMutexesTest, LibrariesBindToTheProgramsDestruction) {
  void* bound = dlsym(RTLD_DEFAULT, "pthread_mutex_destroy");
  EXPECT_EQ(bound, reinterpret_cast<void*>(&pthread_mutex_destroy));
}

}  // namespace
}  // namespace platform::gpu::driver_mutexes_test
