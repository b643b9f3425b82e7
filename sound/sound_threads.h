// What the buffers' play and fade threads share: the waits, the stop of a
// thread slot under its own lock, and the straight-line fade step.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/messages.h"
#include "common/threads.h"
#include "sound/sound_data.h"

namespace pirra {

inline constexpr int32_t kThreadStopWaitMs = 5000;
inline constexpr int32_t kPollMs = 1;
inline constexpr int32_t kFadeStepMs = 30;

inline bool IsThreadRunning(const common::ThreadSlot& slot) {
  return slot != nullptr && !slot->Wait(0);
}

inline bool IsSlotRunning(std::mutex& slotLock, const common::ThreadSlot& slot) {
  std::lock_guard<std::mutex> lock(slotLock);
  return IsThreadRunning(slot);
}

// A failed event is only logged: the buffer then refuses to start the thread.
inline void MakeAutoResetEvent(common::EventSlot& slot, const char* failure) {
  if (!common::CreateAutoResetEvent(slot)) common::PrintLog("%s", failure);
}

// Signals a running thread and waits for it, logging `timeoutText` when it
// does not end in time; the slot is joined either way.
inline void StopSlotThread(std::mutex& slotLock, common::ThreadSlot& slot,
                           common::EventSlot& stopEvent, const char* timeoutText) {
  std::lock_guard<std::mutex> lock(slotLock);
  if (IsThreadRunning(slot)) {
    stopEvent->Set();
    if (!slot->Wait(kThreadStopWaitMs)) common::PrintLog("%s", timeoutText);
    stopEvent->Reset();
  }
  common::JoinThread(slot);
}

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
