// A sound-effect buffer: one whole decoded sound in an output voice. A play
// thread plays it once, a counted number of times or endlessly, counting the
// voice's stop notifications; a fade thread moves its volume over time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/threads.h"
#include "platform/audio.h"
#include "sound/sound_device.h"

namespace pirra {

class CDirectSoundBuffer final : public common::CRefCounted<ISoundBuffer> {
 public:
  // `deviceLostShown` is the flag of the map that makes the buffer; the output
  // is borrowed from the device. The archive, table and decoder are held.
  CDirectSoundBuffer(bool* deviceLostShown, platform::audio::IAudioDevice* output,
                     IQRDFile* archive, CPLOVWAI* wai, ISoundDecoder* decoder);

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

  static uint32_t PlayThread(void* self);
  static uint32_t FadeThread(void* self);
  void PlayCounted();
  void PlayEndless();
  bool StartPass(bool looping);
  void StopVoice();
  // The stall hook: true while the voice's status cannot be read, the play
  // clock standing still meanwhile.
  bool TrackStall();
  bool BuildFromBlock(const void* bytes, uint32_t size);
  bool SetStopNotification();
  void ReleaseVoice();
  void SetLevel(int32_t volume);
  void ShowDeviceLost();
  void RunFade();

  std::atomic<int32_t> dataNumber_{-1};
  std::atomic<int32_t> currentVolume_{0};
  bool* deviceLostShown_;
  platform::audio::IAudioDevice* output_;
  std::unique_ptr<platform::audio::IAudioBuffer> voice_;  // under lock_
  IQRDFile* archive_ = nullptr;
  CPLOVWAI* wai_ = nullptr;
  ISoundDecoder* decoder_ = nullptr;
  std::atomic<int32_t> loopCount_{1};
  bool playCounted_ = true;  // set before the play thread starts, read only by it
  std::atomic<int32_t> fadeTime_{0};
  std::atomic<int32_t> fadeTarget_{0};
  std::atomic<bool> fadeStop_{false};
  std::atomic<int32_t> playStart_{0};
  std::atomic<int32_t> stallStart_{0};
  std::atomic<int32_t> length_{0};
  // Each thread slot has a lock of its own, held while the slot is started,
  // tested or waited for: Play and Stop (the fade thread's among them) race
  // otherwise. Neither thread takes its own slot's lock, so the waits are safe.
  std::mutex playSlotLock_;
  common::ThreadSlot playThread_;
  common::EventSlot stopEvent_;
  common::EventSlot notifyEvent_;
  std::mutex fadeSlotLock_;
  common::ThreadSlot fadeThread_;
  common::EventSlot fadeStopEvent_;
  common::CCriticalSection* lock_;
  std::string errorText_;
};

}  // namespace pirra
