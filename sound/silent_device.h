// The device the engine binds when the output cannot open. It makes no sound
// but keeps the timing a script can see: sounds still decode (so format errors
// and lengths are the same), playing lasts as long as the sound and its loops
// would, music positions advance by the clock through loops, pauses and
// seeks, and fades move the volume values over time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/threads.h"
#include "sound/effect_ticker.h"
#include "sound/music_buffer.h"
#include "sound/sound_device.h"

namespace pirra {

// Its passes are timed by the device's ticker.
class CDummySoundBuffer final : public CThreadedBuffer<ISoundBuffer>,
                                private CEffectTicker::CClient {
 public:
  CDummySoundBuffer(std::shared_ptr<CEffectTicker> ticker, IQRDFile* archive, CPLOVWAI* wai,
                    ISoundDecoder* decoder);

  void* QueryInterface(const common::GUID*) override { return nullptr; }
  bool Prepare(int32_t dataNumber) override;
  bool Unprepare() override;
  bool Play() override;
  bool Stop() override;
  bool IsPlay() override;
  int32_t GetDataNumber() override { return dataNumber_; }
  int32_t GetVolume() override { return currentVolume_; }
  // The time of the current pass.
  int32_t GetPlayTime() override;
  int32_t GetTimeLength() override { return length_; }
  bool PrepareFromMemory(const void* bytes, int32_t size) override;
  bool Fade(int32_t time, int32_t volume, bool stop) override;
  bool IsFade() override;
  bool StopFade() override;

 private:
  ~CDummySoundBuffer() override;
  void Close() override;

  bool OnTick() override;
  void RunFade();
  void EndFade();  // see CDirectSoundBuffer::EndFade
  // Decodes only to learn the length and to refuse what the output would.
  bool Measure(const void* bytes, uint32_t size);
  void Reset();

  std::atomic<int32_t> dataNumber_{-1};
  std::atomic<int32_t> currentVolume_{0};
  IQRDFile* archive_ = nullptr;
  CPLOVWAI* wai_ = nullptr;
  ISoundDecoder* decoder_ = nullptr;
  std::atomic<int32_t> loopCount_{1};
  std::atomic<int32_t> fadeTime_{0};
  std::atomic<int32_t> fadeTarget_{0};
  std::atomic<bool> fadeStop_{false};
  std::atomic<int32_t> fadeStartTime_{0};
  std::atomic<int32_t> playStart_{0};  // 0 also means not running
  std::atomic<int32_t> length_{0};
  // Play and Stop hold playLock_; the ticks between them alone touch the pass
  // state (the ticker's lock orders them).
  std::mutex playLock_;
  std::atomic<bool> playing_{false};
  int32_t passes_ = 0;
  bool passEnded_ = false;  // seen at one tick, counted at the next
  std::shared_ptr<CEffectTicker> ticker_;
  CWorkerSlot fadeThread_;
  std::string errorText_;
};

// The stream is still read, into the scratch area, so that loop counting and
// read errors end the music as they would with an output; the play cursor
// runs through a one-second buffer by the sound clock.
class CDummyMusicBuffer final : public CMusicBufferCore {
 public:
  CDummyMusicBuffer(IQRDFile* archive, CPLOVBGI* bgi);

 private:
  ~CDummyMusicBuffer() override;

  bool CanPlay() override { return true; }
  bool OpenOutput() override { return true; }
  void ReleaseOutput() override {}
  bool HasOutput() override { return true; }
  bool WriteRegion(uint32_t, const uint8_t*, uint32_t) override { return true; }
  bool StartOutput() override { return true; }
  bool ReadCursor(uint32_t* cursor) override;
  bool OnPauseEvent() override { return true; }
  void StopOutput() override {}
  void ApplyLevel(double fraction) override;
  void OnPlay() override;
  void OnRestart() override;
};

class CDummySoundDevice final : public common::CRefCounted<ISoundDevice> {
 public:
  CDummySoundDevice() = default;

  // Holds the five objects; never fails.
  bool Bind(IQRDFile* soundArchive, IQRDFile* musicArchive, CPLOVWAI* wai, CPLOVBGI* bgi,
            ISoundDecoder* decoder);

  void* QueryInterface(const common::GUID*) override { return nullptr; }
  ISoundBuffer* GetSoundBuffer(int32_t soundNumber) override;
  IMusicBuffer* GetMusicBuffer(int32_t soundNumber) override;
  bool ReleaseSoundBuffer(int32_t soundNumber) override;
  bool ReleaseMusicBuffer(int32_t soundNumber) override;

 private:
  ~CDummySoundDevice() override;

  SoundSources sources_;
  std::shared_ptr<CEffectTicker> ticker_;  // made with the first effect, under sounds_'s lock
  SoundBufferMap<ISoundBuffer> sounds_;
  SoundBufferMap<IMusicBuffer> music_;
};

}  // namespace pirra
