#include "common/threads.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <ios>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/worker_pool.h"
#include "platform/debug_output.h"
#include "tests/support/waiting.h"

namespace {

using common::CAutoResetEvent;
using common::EventSlot;
using common::ThreadSlot;

// Until the thread is asleep, which for the callers here means blocked in the
// wait under test; false if it ended first.
bool WaitUntilAsleep(const std::atomic<pid_t>& tid) {
  return testsupport::Await([&] { return tid.load() != 0; }) &&
         testsupport::AwaitAsleep(tid.load());
}

// Events in the order they happened: each records the next tick.
struct Handoff {
  CAutoResetEvent go;
  std::atomic<int> ticks{0};
  std::atomic<int> setAt{0};
  std::atomic<int> firstEndedAt{0};
  std::atomic<int> secondRanAt{0};
  int Tick() { return ++ticks; }
};

uint32_t WaitForGo(void* argument) {
  auto* h = static_cast<Handoff*>(argument);
  h->go.Wait(common::kInfinite);
  h->firstEndedAt = h->Tick();
  return 0;
}

uint32_t RecordOrder(void* argument) {
  auto* h = static_cast<Handoff*>(argument);
  h->secondRanAt = h->Tick();
  return 0;
}

TEST(Threads, StartThreadOnABusySlotReturnsOnlyAfterTheOldThreadEnded) {
  Handoff h;
  ThreadSlot slot;
  ASSERT_TRUE(common::StartThread(slot, WaitForGo, &h));
  // The old thread is released only once this thread sleeps inside StartThread,
  // so a StartThread that did not wait would return (and start the new
  // procedure) first.
  std::atomic<pid_t> caller{0};
  std::atomic<bool> callerSlept{false};
  std::thread releaser([&] {
    callerSlept = WaitUntilAsleep(caller);
    h.setAt = h.Tick();
    h.go.Set();
  });
  caller = ::gettid();
  EXPECT_TRUE(common::StartThread(slot, RecordOrder, &h));
  const int returnedAt = h.Tick();
  common::JoinThread(slot);
  EXPECT_EQ(slot, nullptr);
  releaser.join();
  EXPECT_TRUE(callerSlept);
  EXPECT_LT(h.setAt, h.firstEndedAt);
  EXPECT_LT(h.firstEndedAt, returnedAt);
  EXPECT_LT(h.firstEndedAt, h.secondRanAt);
}

TEST(Threads, ThreadWaitReportsWhetherTheProcedureReturned) {
  Handoff h;
  ThreadSlot slot;
  ASSERT_TRUE(common::StartThread(slot, WaitForGo, &h));
  EXPECT_FALSE(slot->Wait(0));
  h.go.Set();
  EXPECT_TRUE(slot->Wait(common::kInfinite));
  EXPECT_TRUE(slot->Wait(0));
  common::JoinThread(slot);
  common::JoinThread(slot);  // an empty slot is fine
}

uint32_t FindNoMemory(void*) {
  throw std::bad_alloc();
}

uint32_t FindNoThread(void*) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Past its own checks (an address-space limit reached), a worker's procedure that finds
// no memory or no thread ends its work, which its owner finds done, each lack said in
// one line: on a slot's thread and on the pool's, again and again. Before, the throw
// ended the process.
TEST(Threads, AWorkerThatFindsNoMemoryOrThreadEndsItsWorkNotTheProcess) {
  std::vector<std::string> lines;
  std::mutex linesLock;
  platform::SetDebugOutputObserver([&](std::string_view line) {
    std::lock_guard<std::mutex> hold(linesLock);
    lines.emplace_back(line);
  });
  for (int round = 0; round < 3; ++round) {
    for (const common::ThreadProc procedure : {FindNoMemory, FindNoThread}) {
      ThreadSlot slot;
      ASSERT_TRUE(common::StartThread(slot, procedure, nullptr));
      EXPECT_TRUE(slot->Wait(common::kInfinite));
      common::JoinThread(slot);
      common::CPooledJob job;
      ASSERT_TRUE(job.Start(procedure, nullptr));
      job.Join();
      EXPECT_TRUE(job.Done());
    }
  }
  platform::SetDebugOutputObserver(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"a worker thread's work ended: no memory for it",
                                             "a worker thread's work ended: no thread for it"}));
}

// Only the system's refusal of a thread is a lack of one: a file's or a stream's error
// names its own cause and is not told as "no thread".
TEST(Threads, OnlyARefusedThreadIsTakenForNoThread) {
  EXPECT_TRUE(common::IsNoThreadError(
      std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))));
  const std::system_error others[] = {
      std::filesystem::filesystem_error("copy", "a",
                                        std::make_error_code(std::errc::no_such_file_or_directory)),
      std::ios_base::failure("read", std::make_error_code(std::io_errc::stream)),
      std::system_error(std::make_error_code(std::errc::not_enough_memory)),
      std::system_error(std::make_error_code(std::errc::operation_not_permitted)),
  };
  for (const std::system_error& error : others) {
    EXPECT_FALSE(common::IsNoThreadError(error)) << error.what();
  }
}

TEST(Threads, StartThreadWithoutAProcedureFailsWithAnEmptySlot) {
  ThreadSlot slot;
  EXPECT_FALSE(common::StartThread(slot, nullptr, nullptr));
  EXPECT_EQ(slot, nullptr);
}

TEST(Threads, AutoResetEventLetsOneWaitThroughPerSet) {
  CAutoResetEvent event;
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  event.Set();  // not counted: still one pass
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(10000));  // a set event answers at once, whatever the limit
}

TEST(Threads, AutoResetEventWakesAWaiterOnAnotherThread) {
  // Set only once the waiter sleeps in Wait: a Set that came first would let
  // it through without any wake-up.
  CAutoResetEvent event;
  std::atomic<int> ticks{0};
  std::atomic<pid_t> waiterId{0};
  std::atomic<bool> woke{false};
  std::atomic<int> wokeAt{0};
  std::thread waiter([&] {
    waiterId = ::gettid();
    woke = event.Wait(common::kInfinite);
    wokeAt = ++ticks;
  });
  const bool waiterSlept = WaitUntilAsleep(waiterId);
  const int setAt = ++ticks;
  event.Set();
  waiter.join();
  EXPECT_TRUE(waiterSlept);
  EXPECT_TRUE(woke);
  EXPECT_LT(setAt, wokeAt);
}

TEST(Threads, EventSlotsAreReplacedAndClosed) {
  EventSlot slot;
  EXPECT_FALSE(common::CloseEventHandle(slot));
  ASSERT_TRUE(common::CreateAutoResetEvent(slot));
  CAutoResetEvent* first = slot.get();
  first->Set();
  ASSERT_TRUE(common::CreateAutoResetEvent(slot));
  EXPECT_FALSE(slot->Wait(0)) << "a new event starts unsignalled";
  EXPECT_TRUE(common::CloseEventHandle(slot));
  EXPECT_EQ(slot, nullptr);
}

bool TryFromAnotherThread(common::CCriticalSection& section) {
  bool entered = false;
  std::thread other([&] {
    entered = section.TryEnter();
    if (entered) section.Leave();
  });
  other.join();
  return entered;
}

TEST(Threads, ScopedLockHoldsUntilUnlockAndIsReentrant) {
  common::CCriticalSection* section = common::CreateCriticalSection();
  ASSERT_NE(section, nullptr);
  {
    common::CScopedLock outer(&section);
    EXPECT_TRUE(outer.IsHeld());
    {
      common::CScopedLock inner(section);  // the same thread enters again
      EXPECT_TRUE(inner.IsHeld());
    }
    EXPECT_FALSE(TryFromAnotherThread(*section));
    outer.Unlock();
    EXPECT_FALSE(outer.IsHeld());
    EXPECT_TRUE(TryFromAnotherThread(*section));
  }  // the destructor must not leave a second time
  EXPECT_TRUE(TryFromAnotherThread(*section));
  common::DestroyCriticalSection(section);

  common::CCriticalSection* none = nullptr;
  common::CScopedLock nothing(&none);
  EXPECT_FALSE(nothing.IsHeld());
}

TEST(Threads, RefCounterStartsAtOne) {
  thread::CRefCounter counter;
  EXPECT_EQ(counter.Increment(), 2);
  EXPECT_EQ(counter.Decrement(), 1);
  EXPECT_EQ(counter.Decrement(), 0);
}

}  // namespace
