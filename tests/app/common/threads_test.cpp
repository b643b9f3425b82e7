#include "app/common/threads.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using common::CAutoResetEvent;
using common::EventSlot;
using common::ThreadSlot;

struct Handoff {
  CAutoResetEvent go;
  std::atomic<bool> firstEnded{false};
  std::atomic<bool> firstEndedBeforeSecondRan{false};
};

uint32_t WaitForGo(void* argument) {
  auto* h = static_cast<Handoff*>(argument);
  h->go.Wait(common::kInfinite);
  h->firstEnded = true;
  return 0;
}

uint32_t RecordOrder(void* argument) {
  auto* h = static_cast<Handoff*>(argument);
  h->firstEndedBeforeSecondRan = h->firstEnded.load();
  return 0;
}

TEST(Threads, StartThreadOnABusySlotReturnsOnlyAfterTheOldThreadEnded) {
  Handoff h;
  ThreadSlot slot;
  ASSERT_TRUE(common::StartThread(slot, WaitForGo, &h));
  // Released late so that a StartThread that did not wait would overtake it.
  std::thread releaser([&h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    h.go.Set();
  });
  ASSERT_TRUE(common::StartThread(slot, RecordOrder, &h));
  EXPECT_TRUE(h.firstEnded);
  common::JoinThread(slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(h.firstEndedBeforeSecondRan);
  releaser.join();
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
  EXPECT_FALSE(event.Wait(1));
}

TEST(Threads, AutoResetEventWakesAWaiterOnAnotherThread) {
  CAutoResetEvent event;
  std::atomic<bool> woke{false};
  std::thread waiter([&] { woke = event.Wait(common::kInfinite); });
  event.Set();
  waiter.join();
  EXPECT_TRUE(woke);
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
