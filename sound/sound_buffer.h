// A sound-effect buffer: one whole decoded sound in an output voice, played
// once, a counted number of times or endlessly. Play starts the first pass at
// once; the voice loops an endless sound by itself, and the ends of counted
// passes reach the device's pass-end waiter, which counts them and starts the
// next. A fade thread moves the volume over time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/threads.h"
#include "platform/audio/audio.h"
#include "sound/pass_end_waiter.h"
#include "sound/sound_device.h"
#include "sound/sound_threads.h"

namespace pirra {

class CDirectSoundBuffer final : public CThreadedBuffer<ISoundBuffer>,
                                 private CPassEndWaiter::CClient {
 public:
  // `deviceLostShown` is the flag of the map that makes the buffer; the output
  // is borrowed from the device. The archive, table and decoder are held, and
  // the waiter is shared with the device.
  CDirectSoundBuffer(bool* deviceLostShown, platform::audio::IAudioDevice* output,
                     std::shared_ptr<CPassEndWaiter> waiter, IQRDFile* archive, CPLOVWAI* wai,
                     ISoundDecoder* decoder);

  void* QueryInterface(const common::GUID*) override { return nullptr; }
  bool Prepare(int32_t dataNumber) override;
  bool Unprepare() override;
  bool Play() override;
  bool Stop() override;
  bool IsPlay() override;
  int32_t GetDataNumber() override { return dataNumber_; }
  int32_t GetVolume() override { return currentVolume_; }
  int32_t GetPlayTime() override;
  int32_t GetTimeLength() override { return length_; }
  bool PrepareFromMemory(const void* bytes, int32_t size) override;
  bool Fade(int32_t time, int32_t volume, bool stop) override;
  bool IsFade() override;
  bool StopFade() override;

  // Passes of the next Play (0 endless); Prepare sets it from the .wai table.
  void SetLoopCount(int32_t count) { loopCount_ = count; }
  int32_t GetLoopCount() const { return loopCount_; }

 private:
  ~CDirectSoundBuffer() override;
  void Close() override;

  // The waiter's step after a voice stopped (lock_ taken here).
  void OnPassEnd() override;
  // Rewinds the voice, starts the clock and plays the first pass (lock_ held).
  bool StartPass(bool looping);
  void StopVoice();
  // The stall hook, read when the play time is asked and at each pass's end:
  // true while the voice's status cannot be read, the play clock standing
  // still meanwhile; the next end after a stall is not counted.
  bool TrackStall();
  bool BuildFromBlock(const void* bytes, uint32_t size);
  bool SetStopNotification();
  void ReleaseVoice();
  void SetLevel(int32_t volume);
  void ShowDeviceLost();
  void RunFade();
  // The fade's end, run once: by its thread, or by the stop that gave the thread up.
  void EndFade();

  std::atomic<int32_t> dataNumber_{-1};
  std::atomic<int32_t> currentVolume_{0};
  bool* deviceLostShown_;
  platform::audio::IAudioDevice* output_;
  std::unique_ptr<platform::audio::IAudioBuffer> voice_;  // under lock_
  IQRDFile* archive_ = nullptr;
  CPLOVWAI* wai_ = nullptr;
  ISoundDecoder* decoder_ = nullptr;
  std::atomic<int32_t> loopCount_{1};
  std::atomic<int32_t> fadeTime_{0};
  std::atomic<int32_t> fadeTarget_{0};
  std::atomic<bool> fadeStop_{false};
  std::atomic<int32_t> playStart_{0};
  std::atomic<int32_t> stallStart_{0};
  std::atomic<int32_t> length_{0};
  // The play state, written under lock_. `playing_` holds from Play until the
  // last counted pass ends or Stop; each Play and Stop starts a new generation,
  // and a voice's stop counts as a pass end only in the generation it ended in
  // (a Stop's own stop, or one from before the last Play, is not a pass end).
  // The waiter takes each end once: a post that comes while the waiter already
  // runs the buffer's step finds nothing left (0: none).
  std::atomic<bool> playing_{false};
  std::atomic<uint64_t> generation_{1};
  std::atomic<uint64_t> endedGeneration_{0};
  int32_t passes_ = 0;
  bool stalled_ = false;
  std::shared_ptr<CPassEndWaiter> waiter_;
  CWorkerSlot fadeThread_;
  common::CCriticalSection* lock_;
  std::string errorText_;
};

}  // namespace pirra
