// What the buffers' play and fade threads share: the slot that starts and stops
// a worker, the workers' hold on their buffer, and the straight-line fade step.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/threads.h"
#include "sound/sound_data.h"

namespace pirra {

inline constexpr int32_t kThreadStopWaitMs = 5000;
inline constexpr int32_t kPollMs = 1;
inline constexpr int32_t kFadeStepMs = 30;

// The kinds of worker, as a test names them to hold them off their stop.
enum class WorkerKind : uint8_t { kMusicPlay, kMusicFade, kSoundFade };

// One worker thread of a buffer and the event that asks it to stop. A stop stands
// until the thread has taken it: a thread kept from it for a while (a machine with
// every core busy) still ends when it comes back. A stop waits up to
// kThreadStopWaitMs; a thread that has not ended by then is left to end by itself.
// It keeps its buffer until it does (CThreadedBuffer), later stops do not wait for it
// again, and the slot starts no other thread before it has ended.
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

  // A thread runs that has not been left to end by itself.
  bool IsRunning();
  bool IsRunningLocked() const;
  // No thread runs at all: one may start.
  bool IsIdleLocked() const;
  // False, starting nothing, when a thread still runs or none can start.
  bool StartLocked(common::ThreadProc procedure, void* argument);
  // Asks a running thread to stop and waits for its end. True when no thread is
  // left; false when it was left to end by itself (`timeoutText` is logged when
  // that happens).
  bool Stop(const char* timeoutText);
  bool StopLocked(const char* timeoutText);

  // The thread's look for its stop: true once asked (the request is then taken),
  // after waiting up to `ms` for it.
  bool StopAsked(int32_t ms);

 private:
#ifdef ZORNA_TEST_HOOKS
  void HoldOffForTest();
  std::atomic<uint64_t> stopAskedAtMs_{0};
#endif
  [[maybe_unused]] const WorkerKind kind_;
  std::mutex lock_;
  common::ThreadSlot thread_;
  common::EventSlot stopEvent_;
  bool leftToEnd_ = false;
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

  // Stops every worker, each as long as its stop waits.
  virtual void Close() = 0;

  // Starts `(self->*Body)()` on the slot's thread, the slot's lock held, with a
  // hold on the buffer for as long as it runs.
  template <class Self, void (Self::*Body)()>
  bool StartWorker(CWorkerSlot& slot) {
    holds_.Increment();
    if (slot.StartLocked(&RunWorker<Self, Body>, this)) return true;
    LetGo();  // never the last: the caller holds a reference
    return false;
  }

 private:
  template <class Self, void (Self::*Body)()>
  static uint32_t RunWorker(void* buffer) {
    auto* self = static_cast<Self*>(static_cast<CThreadedBuffer*>(buffer));
    (self->*Body)();
    self->LetGo();  // last: it may destroy the buffer
    return 0;
  }

  void LetGo() {
    if (holds_.Decrement() <= 0) delete this;
  }

  thread::CRefCounter references_;
  thread::CRefCounter holds_;  // one for all the references, one per running worker
};

#ifdef ZORNA_TEST_HOOKS
// Holds the workers of `kind` off their stop: while held, a worker waits where it
// would look for its stop, doing nothing, until `ms` of the process clock after a
// stop was asked of it (for ever when `ms` is negative); 0 lets them go. A game started by a test
// takes its holds from ZORNA_TEST_HOLD_WORKERS ("music-play=6000,sound-fade=-1"; the kinds are
// music-play, music-fade and sound-fade).
void HoldWorkersForTest(WorkerKind kind, int32_t ms);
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
