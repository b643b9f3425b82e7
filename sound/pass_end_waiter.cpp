/*
 * Runs clients' pass-end steps one at a time, on one thread, in the order they were posted. Post
 * links a client into an intrusive list and wakes Run, which unlinks it, marks it running and
 * calls OnPassEnd without the mutex. Forget must come before a client is destroyed, since the list
 * holds bare pointers.
 */
#include "sound/pass_end_waiter.h"

#include <atomic>
#include <chrono>

#include "common/threads.h"
#ifdef ZORNA_TEST_HOOKS
#include "sound/sound_threads.h"
#endif

namespace pirra {

namespace {

std::atomic<int32_t> g_unstepped{0};

}  // namespace

int32_t CPassEndWaiter::Unstepped() {
  return g_unstepped.load();
}

CPassEndWaiter::CPassEndWaiter() : thread_([this] { Run(); }) {}

CPassEndWaiter::~CPassEndWaiter() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  posted_.notify_one();
  // A join at the end (common::JoinWait): a tick or step held past the end's bound
  // ends the process there rather than keep it.
  common::JoinWait(
      [this](int32_t ms) {
        std::unique_lock lock(mutex_);
        return common::WaitUntil(runEnded_, lock, ms, [this] { return ended_; });
      },
      "the sound pass-end waiter");
  thread_.join();
}

void CPassEndWaiter::Post(CClient* client) {
  {
    std::lock_guard lock(mutex_);
    if (client->queued_) return;
    ++g_unstepped;
    client->queued_ = true;
    client->next_ = nullptr;
    client->prev_ = tail_;
    (tail_ != nullptr ? tail_->next_ : head_) = client;
    tail_ = client;
  }
  posted_.notify_one();
}

// Needs mutex_ held and a queued client: with both links null, an unqueued one would clear head_
// and tail_ and lose the whole queue.
void CPassEndWaiter::Unlink(CClient* client) {
  (client->prev_ != nullptr ? client->prev_->next_ : head_) = client->next_;
  (client->next_ != nullptr ? client->next_->prev_ : tail_) = client->prev_;
  client->next_ = client->prev_ = nullptr;
  client->queued_ = false;
}

void CPassEndWaiter::Forget(CClient* client) {
  std::unique_lock lock(mutex_);
  if (client->queued_) {
    Unlink(client);
    --g_unstepped;
  }
  // A step that called this would wait for itself for ever.
  stepDone_.wait(lock, [&] { return running_ != client; });
}

void CPassEndWaiter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    posted_.wait(lock, [&] { return quit_ || head_ != nullptr; });
    if (head_ == nullptr) {  // quitting with nothing left
      ended_ = true;
      runEnded_.notify_all();
      return;
    }
    CClient* client = head_;
    // Unlinked before the step, so a post made during the step queues the client again and is not
    // lost.
    Unlink(client);
    running_ = client;
    lock.unlock();
#ifdef ZORNA_TEST_HOOKS
    SleepIfLateForTest(WorkerKind::kPassEnd, kLateMs);
#endif
    client->OnPassEnd();
    lock.lock();
    running_ = nullptr;
    // Lowered only after the step, so Unstepped also counts the one running.
    --g_unstepped;
    stepDone_.notify_all();
  }
}

}  // namespace pirra
