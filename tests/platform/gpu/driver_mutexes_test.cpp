// Mutex destructions wait for the software rasterizer's threads. The case they are for
// is llvmpipe's fence: its last rasterizer thread takes the fence's mutex, counts,
// broadcasts and unlocks; the main thread reads the count without the mutex, sees the
// fence done and frees it, and the unlock still to come wrote four zero bytes into the
// freed block (a heap corruption on a loaded machine, where the signalling thread is
// preempted in there). Every library of the process binds to the replacement, so every
// other destruction must answer as the C library does: a mutex another thread holds is
// refused as busy at once, and a robust one is destroyed whoever holds it, never taken.
#include "platform/gpu/driver_mutexes.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/waiting.h"

namespace platform::gpu::driver_mutexes_test {
namespace {

using testsupport::ThisThread;
using testsupport::ThreadState;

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

// One of our threads asleep in a futex wait, as a destruction waiting for a holder is.
bool AsleepInAFutexWait(pid_t thread) {
  if (ThreadState(thread) != 'S') return false;
  std::ifstream syscall("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  return static_cast<bool>(syscall >> number) && number == SYS_futex;
}

// What the C library's own destruction does to a mutex in this state: it runs on a
// copy of its bytes, which nothing else refers to.
int CLibraryDestroys(pthread_mutex_t& copy) {
  using Destroy = int (*)(pthread_mutex_t*);
  static const auto destroy = reinterpret_cast<Destroy>(dlsym(RTLD_NEXT, "pthread_mutex_destroy"));
  return destroy(&copy);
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

// A thread named `name` that holds a mutex from its start until the destroying thread
// is done with it, or is seen asleep in a futex wait once it destroys, as a destruction
// that waits for its holder is: it then lets go, so such a wait ends at once and shows
// in the result.
class Holder {
 public:
  // `unlockAtEnd` false: the holder ends still holding it (a robust mutex destroyed
  // under it takes no unlock).
  Holder(pthread_mutex_t& mutex, const char* name, pid_t destroyer, bool unlockAtEnd = true)
      : thread_([this, &mutex, name, destroyer, unlockAtEnd] {
          if (name != nullptr) pthread_setname_np(pthread_self(), name);
          locked_ = pthread_mutex_lock(&mutex);
          held_.Open();
          while (!destroying_.load() && !done_.load()) std::this_thread::yield();
          while (!done_.load() && !AsleepInAFutexWait(destroyer)) std::this_thread::yield();
          if (!done_.load()) {
            letGoEarly_ = true;
            pthread_mutex_unlock(&mutex);
          } else if (unlockAtEnd) {
            pthread_mutex_unlock(&mutex);
          }
        }) {
    held_.Pass();
  }
  ~Holder() { Finish(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  int Locked() const { return locked_; }
  // The destroyer's next step is the destruction (its wait for `held_` is over).
  void Destroying() { destroying_ = true; }
  // The destroyer is done: the holder lets go, or ends.
  void Finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool LetGoEarly() const { return letGoEarly_.load(); }

 private:
  Gate held_;
  std::atomic<bool> destroying_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> letGoEarly_{false};
  int locked_ = -1;
  std::thread thread_;
};

class DriverMutexesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DestroyedMutexesWaitForTheRasterizer())
      GTEST_SKIP() << "the sanitizer's pthread_mutex_destroy is this build's";
  }
};

// The fence's signaller is named as llvmpipe names its rasterizer threads.
TEST_F(DriverMutexesTest, AFenceFreedWhileARasterizerThreadHoldsItsMutexIsFreedAfterTheUnlock) {
  const uint64_t waitedBefore = MutexDestructionsThatWaited();
  Fence fence;
  Gate resume;
  std::atomic<bool> unlockedAfterFree{false};
  std::atomic<pid_t> freerTid{0};
  std::atomic<bool> destroying{false}, destroyed{false};

  std::thread signaller([&] {
    pthread_setname_np(pthread_self(), "llvmpipe-0");
    pthread_mutex_lock(&fence.mutex);
    fence.count.fetch_add(1);
    resume.Pass();  // preempted here, between its count and its unlock
    pthread_cond_broadcast(&fence.signalled);
    unlockedAfterFree = fence.freed.load();
    pthread_mutex_unlock(&fence.mutex);
  });
  std::thread freer([&] {
    freerTid = ThisThread();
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
  EXPECT_GT(MutexDestructionsThatWaited(), waitedBefore);
}

// A mutex held by a thread that is not the rasterizer's, of every type and protocol
// the C library refuses to destroy while held: refused as busy at once, still held by
// its holder, and destroyed once it lets go.
TEST_F(DriverMutexesTest, AMutexAnotherThreadHoldsIsRefusedAsBusyAtOnce) {
  struct Type {
    const char* name;
    int type;
    int protocol;
    int shared;
  };
  const Type types[] = {
      {"plain", PTHREAD_MUTEX_DEFAULT, PTHREAD_PRIO_NONE, PTHREAD_PROCESS_PRIVATE},
      {"recursive", PTHREAD_MUTEX_RECURSIVE, PTHREAD_PRIO_NONE, PTHREAD_PROCESS_PRIVATE},
      {"error-checking", PTHREAD_MUTEX_ERRORCHECK, PTHREAD_PRIO_NONE, PTHREAD_PROCESS_PRIVATE},
      {"adaptive", PTHREAD_MUTEX_ADAPTIVE_NP, PTHREAD_PRIO_NONE, PTHREAD_PROCESS_PRIVATE},
      {"priority-inheriting", PTHREAD_MUTEX_DEFAULT, PTHREAD_PRIO_INHERIT, PTHREAD_PROCESS_PRIVATE},
      {"process-shared", PTHREAD_MUTEX_DEFAULT, PTHREAD_PRIO_NONE, PTHREAD_PROCESS_SHARED},
  };
  // Threads of the libraries a game's process holds, and one the program never named.
  const char* const holders[] = {"SDLAudioP2", "gdbus", "disk_cache:0", ""};
  for (const Type& t : types) {
    for (const char* holderName : holders) {
      SCOPED_TRACE(std::string(t.name) + ", held by \"" + holderName + "\"");
      pthread_mutexattr_t attributes;
      pthread_mutexattr_init(&attributes);
      pthread_mutexattr_settype(&attributes, t.type);
      pthread_mutexattr_setprotocol(&attributes, t.protocol);
      pthread_mutexattr_setpshared(&attributes, t.shared);
      pthread_mutex_t mutex;
      ASSERT_EQ(pthread_mutex_init(&mutex, &attributes), 0);
      pthread_mutexattr_destroy(&attributes);
      const uint64_t waitedBefore = MutexDestructionsThatWaited();
      {
        Holder holder(mutex, *holderName != 0 ? holderName : nullptr, ThisThread());
        ASSERT_EQ(holder.Locked(), 0);
        holder.Destroying();
        EXPECT_EQ(pthread_mutex_destroy(&mutex), EBUSY);
        EXPECT_FALSE(holder.LetGoEarly()) << "the destruction waited for the holder";
      }
      EXPECT_EQ(MutexDestructionsThatWaited(), waitedBefore);
      EXPECT_EQ(pthread_mutex_destroy(&mutex), 0);
    }
  }
}

// A robust mutex in each state it can be destroyed in, both protocols: the destruction
// answers and leaves the bytes as the C library's own does on a copy, which destroys
// it whoever holds it. Taking one whose owner died, as a trylock does, would put it on
// the destroying thread's list of robust mutexes, which that thread's later robust
// unlocks and its end write through after the mutex is freed.
TEST_F(DriverMutexesTest, ARobustMutexIsDestroyedAsTheCLibraryDoes) {
  enum class State { kFree, kHeldByAnother, kOwnerDied, kHeldByTheDestroyer };
  struct Case {
    const char* name;
    State state;
  };
  const Case cases[] = {
      {"free", State::kFree},
      {"held by another thread", State::kHeldByAnother},
      {"its owner died", State::kOwnerDied},
      {"held by the destroying thread", State::kHeldByTheDestroyer},
  };
  for (const int protocol : {PTHREAD_PRIO_NONE, PTHREAD_PRIO_INHERIT}) {
    for (const Case& c : cases) {
      const std::string trace =
          std::string(c.name) + (protocol == PTHREAD_PRIO_INHERIT ? ", priority-inheriting" : "");
      pthread_mutex_t mutex;
      // Each destruction in a thread of its own, which ends while the mutex still
      // exists: whatever list of robust mutexes it ends up on ends with it.
      std::thread destroyer([&] {
        SCOPED_TRACE(trace);
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_setprotocol(&attributes, protocol);
        ASSERT_EQ(pthread_mutex_init(&mutex, &attributes), 0);
        pthread_mutexattr_destroy(&attributes);
        std::optional<Holder> holder;
        if (c.state == State::kHeldByAnother) {
          holder.emplace(mutex, "SDLAudioP2", ThisThread(), /*unlockAtEnd=*/false);
          ASSERT_EQ(holder->Locked(), 0);
        } else if (c.state == State::kOwnerDied) {
          std::thread owner([&] { ASSERT_EQ(pthread_mutex_lock(&mutex), 0); });
          owner.join();
        } else if (c.state == State::kHeldByTheDestroyer) {
          ASSERT_EQ(pthread_mutex_lock(&mutex), 0);
        }
        pthread_mutex_t copy;
        std::memcpy(&copy, &mutex, sizeof mutex);
        const int expected = CLibraryDestroys(copy);
        if (holder) holder->Destroying();
        EXPECT_EQ(pthread_mutex_destroy(&mutex), expected);
        EXPECT_EQ(std::memcmp(&mutex, &copy, sizeof mutex), 0) << "the mutex was taken";
        if (holder) {
          EXPECT_FALSE(holder->LetGoEarly()) << "the destruction waited for the holder";
          holder->Finish();
        }
      });
      destroyer.join();
    }
  }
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
