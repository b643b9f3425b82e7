// Locks, events and worker threads. Threads and events live in slots that own
// them; starting a thread first waits for the thread last started in the slot.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace thread {

// A reference count for objects that write AddRef/Release by hand; starts at 1.
class CRefCounter {
 public:
  int32_t Increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The new count; the owner destroys itself when it is 0 or less.
  int32_t Decrement() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  int32_t Count() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> count_{1};
};

}  // namespace thread

namespace common {

// A timeout of no limit, for the waits below.
inline constexpr int32_t kInfinite = -1;

// Recursive, like the engine has always assumed: a thread may enter it again.
class CCriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// For objects that keep their section on the heap; null when out of memory.
CCriticalSection* CreateCriticalSection();
// Frees the section; the caller's pointer is not cleared (used in destructors).
void DestroyCriticalSection(CCriticalSection* section);

// Enters the section for its scope. Code that must leave early calls Unlock; the
// destructor then does nothing. A null section is not locked.
class CScopedLock {
 public:
  explicit CScopedLock(CCriticalSection* section);
  // The place that holds a heap section (see CreateCriticalSection).
  explicit CScopedLock(CCriticalSection** place);
  ~CScopedLock() { Unlock(); }
  CScopedLock(const CScopedLock&) = delete;
  CScopedLock& operator=(const CScopedLock&) = delete;

  void Unlock();
  bool IsHeld() const { return held_; }

 private:
  bool held_ = false;
  CCriticalSection* section_ = nullptr;
};

// An event that lets one waiter through per Set and then closes again.
class CAutoResetEvent {
 public:
  void Set();
  void Reset();
  // True when the event was set (and is now reset); false after `timeoutMs`
  // milliseconds (kInfinite or any negative value: no limit).
  bool Wait(int32_t timeoutMs);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

// Waits on `changed` until `done()`: without limit for a negative `timeoutMs`, else
// at most that many milliseconds. What `done()` answers last.
template <class Done>
bool WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
               int32_t timeoutMs, Done done) {
  if (timeoutMs < 0) {
    changed.wait(lock, done);
    return true;
  }
  return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

using ThreadProc = uint32_t (*)(void* argument);

// A wait for a thread to end, as a join may make it (platform/end_joins.h): `wait(ms)`
// is asked with no limit (kInfinite) during play, and at the end with what is left of
// the end's bound. When that runs out, `what` is left to end by itself: the process
// ends there, without freeing what the thread uses.
template <class Wait>
void JoinWait(Wait wait, const char* what);

// A thread started by StartThread. Destroying it waits for the procedure to return
// (a join: see JoinWait).
class CThread {
 public:
  ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // True once the procedure has returned; waits up to `timeoutMs` (0: just looks).
  bool Wait(int32_t timeoutMs);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };

  friend bool StartThread(std::unique_ptr<CThread>& slot, ThreadProc procedure, void* argument);
  CThread() = default;

  std::shared_ptr<State> state_;  // shared with the thread, which may outlive us (see ~CThread)
  std::thread thread_;
};

using ThreadSlot = std::unique_ptr<CThread>;
using EventSlot = std::unique_ptr<CAutoResetEvent>;

// Runs a worker thread's procedure; a failure to find memory or a thread for its work
// that reaches it ends that work, said once, instead of the process.
void RunWorkerProcedure(ThreadProc procedure, void* argument);

// Whether a system error is the system's refusal of a thread (what std::thread throws
// when none can start). Other system errors (a file's, a stream's) name another cause
// and are not taken for a lack of room.
bool IsNoThreadError(const std::system_error& error);

// Joins the slot's thread, if any, and empties the slot; then runs
// `procedure(argument)` on a new thread kept in the slot. False, with the slot empty,
// when the thread cannot be started.
bool StartThread(ThreadSlot& slot, ThreadProc procedure, void* argument);
// Joins the slot's thread, if any, and empties the slot.
void JoinThread(ThreadSlot& slot);

// How long a join may wait now (platform/end_joins.h), and the end of a process whose
// join ran out of it.
int32_t JoinWaitMs();
[[noreturn]] void LeaveThreadAtEnd(const char* what);

template <class Wait>
void JoinWait(Wait wait, const char* what) {
  if (!wait(JoinWaitMs())) LeaveThreadAtEnd(what);
}

// Replaces the slot's event by a new, unsignalled one; false (slot empty) when it
// cannot be made.
bool CreateAutoResetEvent(EventSlot& slot);
// Resets and frees the slot's event; false when the slot was empty.
bool CloseEventHandle(EventSlot& slot);

}  // namespace common
