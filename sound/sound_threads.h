// What the buffers' play and fade threads share: the slot that starts and stops
// a worker, the workers' hold on their buffer, and the straight-line fade step.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "common/threads.h"
#include "sound/sound_data.h"

namespace pirra {

inline constexpr int32_t kThreadStopWaitMs = 5000;
inline constexpr int32_t kPollMs = 1;
inline constexpr int32_t kFadeStepMs = 30;

// The kinds of worker, as a test names them to hold them off their stop. The pass-end
// waiter (CPassEndWaiter) is no slot's: a test can only make it late.
enum class WorkerKind : uint8_t { kMusicPlay, kMusicFade, kSoundFade, kPassEnd };

// What a slot's thread runs, each called with the slot's owner: the body; then the
// end, once, on every way out of the body (a return, a throw) unless the stop that
// gave the thread up already ran it; then the release of the owner, last of all.
struct WorkerProcedures {
  void (*body)(void* owner);
  void (*end)(void* owner);
  void (*release)(void* owner);
};

class CWorkerSlot;

// What watches the workers start, look for their stop and let go of their slot:
// zorna-tool's recording, which steps its output itself and, at each step, waits for
// the workers to act on what they were asked (tools/libcall_audio.cpp). The calls
// come from the slot's starter and from the workers' own threads, with no lock of the
// slot held; a slot's address may serve another start after it let go.
class IWorkerWatch {
 public:
  virtual void Started(const CWorkerSlot* slot) = 0;
  virtual void Looked(const CWorkerSlot* slot) = 0;
  virtual void LetGo(const CWorkerSlot* slot) = 0;

 protected:
  ~IWorkerWatch() = default;
};
// Null (as in the game): nothing watches.
void SetWorkerWatch(IWorkerWatch* watch);

// One worker thread of a buffer and the event that asks it to stop. A stop stands
// until the thread has taken it: a thread kept from it for a while (a machine with
// every core busy) still ends when it comes back. A stop waits up to
// kThreadStopWaitMs, at the game's end only what is left of the end's bound
// (platform/end_joins.h, then also said on stderr); a thread that has not ended by
// then is given up: the stop runs
// the thread's end itself (what the caller sees is the same as after a stop in
// time), and from then on the thread may act on nothing (Act), so whatever the
// script does next is never undone by it. It keeps its buffer until it has ended
// (CThreadedBuffer), later stops do not wait for it again, and the slot starts no
// other thread before it has ended.
//
// The slot's lock is held while the slot is started, stopped or looked at (the
// ...Locked calls expect it held); the thread itself never takes it.
class CWorkerSlot {
 public:
  // `eventFailed` is logged when the stop event cannot be made; the slot then
  // starts nothing.
  CWorkerSlot(WorkerKind kind, const char* eventFailed);
  CWorkerSlot(const CWorkerSlot&) = delete;
  CWorkerSlot& operator=(const CWorkerSlot&) = delete;

  std::mutex& Lock() { return lock_; }

  // A thread runs that has not been given up.
  bool IsRunning();
  bool IsRunningLocked() const;
  // No thread runs at all: one may start.
  bool IsIdleLocked() const;
  // A given-up thread has not ended yet: its buffer plays nothing new until it has.
  // Needs no lock.
  bool IsLeft() const { return leftToEnd_ && active_; }
  // False, starting nothing, when a thread still runs or none can start.
  bool StartLocked(const WorkerProcedures& procedures, void* owner);
  // Asks a running thread to stop and waits for its end. True when no thread is
  // left; false when it was given up (`timeoutText` is logged when that happens).
  bool Stop(const char* timeoutText);
  bool StopLocked(const char* timeoutText);

  // The thread's look for its stop: true once asked (the request is then taken),
  // after waiting up to `ms` for it.
  bool StopAsked(int32_t ms);

  // The thread's leave to act on its buffer, held for as long as the act lasts
  // (keep it short: a stop that gives up waits for it). Refused once given up.
  class CAct {
   public:
    explicit operator bool() const { return lock_.owns_lock(); }

   private:
    friend class CWorkerSlot;
    explicit CAct(std::unique_lock<std::mutex> lock) : lock_(std::move(lock)) {}
    std::unique_lock<std::mutex> lock_;
  };
  CAct Act();

 private:
  static uint32_t Run(void* slot);
  // Up to kThreadStopWaitMs, or what is left of the end's bound (a test build waits
  // longer for a worker it does not hold).
  bool WaitForEnd();
  // Runs the end unless it ran or the thread was given up (the act lock taken).
  void EndLocked();
#ifdef ZORNA_TEST_HOOKS
  void HoldOffForTest();
#endif
  const WorkerKind kind_;
  std::mutex lock_;
  common::ThreadSlot thread_;
  common::EventSlot stopEvent_;
  std::atomic<bool> leftToEnd_{false};
  // From the start until the thread has run its end; it then only lets its owner go.
  std::atomic<bool> active_{false};
  WorkerProcedures procedures_{};
  void* owner_ = nullptr;
  // Under actLock_: the thread's acts, its end, and its giving up.
  std::mutex actLock_;
  bool givenUp_ = false;
  bool ended_ = false;
};

// The reference count of a buffer with worker threads. Each running worker holds
// the buffer too, so one left to end by itself never finds it gone: the last
// release stops the workers (Close), and the last of the references and the
// workers to let go destroys the buffer, on whichever thread that is.
template <class Interface>
class CThreadedBuffer : public Interface {
 public:
  CThreadedBuffer(const CThreadedBuffer&) = delete;
  CThreadedBuffer& operator=(const CThreadedBuffer&) = delete;

  int32_t AddRef() override { return references_.Increment(); }

  int32_t Release() override {
    const int32_t left = references_.Decrement();
    if (left > 0) return left;
    Close();
    LetGo();
    return 0;
  }

 protected:
  CThreadedBuffer() = default;
  // Runs once no worker holds the buffer; never waits for one.
  virtual ~CThreadedBuffer() = default;

  // Stops every worker, each as long as its stop waits, and lets go of what the
  // buffer holds of the game's own objects.
  virtual void Close() = 0;

  // Starts `(self->*Body)()` on the slot's thread, the slot's lock held, with a
  // hold on the buffer for as long as it runs; `(self->*End)()` is its end (see
  // CWorkerSlot).
  template <class Self, void (Self::*Body)(), void (Self::*End)()>
  bool StartWorker(CWorkerSlot& slot) {
    holds_.Increment();
    if (slot.StartLocked({&Call<Self, Body>, &Call<Self, End>, &LetGoOf}, this)) return true;
    LetGo();  // never the last: the caller holds a reference
    return false;
  }

 private:
  template <class Self, void (Self::*Member)()>
  static void Call(void* buffer) {
    (static_cast<Self*>(static_cast<CThreadedBuffer*>(buffer))->*Member)();
  }
  static void LetGoOf(void* buffer) { static_cast<CThreadedBuffer*>(buffer)->LetGo(); }

  void LetGo() {
    if (holds_.Decrement() <= 0) delete this;
  }

  thread::CRefCounter references_;
  thread::CRefCounter holds_;  // one for all the references, one per running worker
};

#ifdef ZORNA_TEST_HOOKS
// How the workers of a kind are held off their stop, waiting where they would look
// for it and doing nothing: not at all, until the stop that waits for them has given
// them up (an event, whatever the clock says), or for ever. Only a held worker is given up
// at the stop's wait in a test build: any other is waited for, as only a loaded machine
// makes it late (up to a bound that only a broken run reaches). Late holds none off its
// stop: each worker is woken late, as on a loaded machine, kLateMs at its start, before
// it lets go of its slot and before each pass end it steps, and kLateTurnMs each time it
// looks for its stop. A game started by a test takes its holds from
// ZORNA_TEST_HOLD_WORKERS ("music-play=given-up,sound-fade=for-ever,pass-end=late"; the
// kinds are music-play, music-fade, sound-fade and pass-end).
enum class WorkerHold : uint8_t { kNone, kUntilGivenUp, kForEver, kLate };
inline constexpr int32_t kLateMs = 100;
inline constexpr int32_t kLateTurnMs = 2;
void HoldWorkersForTest(WorkerKind kind, WorkerHold hold);
// Sleeps `ms` when the kind is late.
void SleepIfLateForTest(WorkerKind kind, int32_t ms);
// While set, a worker of the kind finds no memory (std::bad_alloc) where it looks for
// its stop, as a stream read can on its thread.
void StarveWorkersForTest(WorkerKind kind, bool starved);
// The workers of the kind whose thread has not yet come to its end, given up or not: 0
// once every one has, its slot then idle and its buffer let go.
int32_t LiveWorkersForTest(WorkerKind kind);
#endif

// A failed event is only logged: the buffer then refuses to start the thread.
void MakeAutoResetEvent(common::EventSlot& slot, const char* failure);

// The sound-effect formats the buffers accept, as the engine always has.
inline bool IsPlayableSoundFormat(const WaveFormatValues& f) {
  return (f.channels == 1 || f.channels == 2) && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
         (f.samplesPerSec == 22050 || f.samplesPerSec == 44100);
}

// The volume `elapsed` ms into a fade of `time` ms from `start` by `diff`.
inline int32_t FadeStepVolume(int32_t start, int32_t diff, uint32_t elapsed, int32_t time) {
  return diff != 0 && time != 0
             ? start + static_cast<int32_t>(static_cast<int64_t>(elapsed) * diff / time)
             : start;
}

}  // namespace pirra
