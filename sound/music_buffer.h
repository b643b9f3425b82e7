// Music buffers: a music entry is never decoded whole. It is opened as a
// stream and read, half a second at a time, into a one-second output that
// plays looping; a play thread refills whichever half the play cursor has just
// left, looping the stream between the loop points and counting the passes,
// and answers pause, restart and seek through events. A fade thread moves the
// volume over time.
//
// The stream work is shared by the output buffer and the silent device's
// twin (sound/silent_device.h); they differ only in where the bytes go and
// where the play cursor comes from.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/threads.h"
#include "platform/audio/audio.h"
#include "sound/sound_data.h"
#include "sound/sound_device.h"
#include "sound/sound_threads.h"

namespace pirra {

// The log lines that name the class that writes them.
struct MusicBufferTexts {
  const char* stopTimeout;
  const char* stopFadeTimeout;
  const char* stopEventFailed;
  const char* pauseEventFailed;
  const char* seekEventFailed;
  const char* fadeEventFailed;
};

// A volume fraction as an output level: 0 and below give the minimum, as does
// anything quieter.
int32_t MusicLevel(double fraction);
// A volume fraction as the percent the buffers answer (truncated).
int32_t LevelToPercent(double fraction);

class CMusicBufferCore : public CThreadedBuffer<IMusicBuffer> {
 public:
  void* QueryInterface(const common::GUID*) override { return nullptr; }
  bool Prepare(int32_t dataNumber) override;
  bool Unprepare() override;
  bool Play() override;
  bool Stop() override;
  bool IsPlay() override;
  int32_t GetDataNumber() override { return dataNumber_; }
  int32_t GetVolume() override { return currentVolume_; }
  int32_t GetPos() override;
  int32_t GetLength() override;
  void SetLoopCount(int32_t count) override;
  int32_t GetLoopCount() override { return loopCount_; }
  bool Pause() override;
  bool Restart() override;
  bool IsPause() override { return paused_; }
  bool Fade(int32_t time, int32_t volume, bool stop) override;
  bool IsFade() override;
  bool StopFade() override;
  bool Seek(int32_t ms) override;

  uint32_t MillisecondsToBytes(int32_t ms) const;
  int32_t BytesToMilliseconds(uint32_t bytes) const;

 protected:
  CMusicBufferCore(IQRDFile* archive, CPLOVBGI* bgi, const MusicBufferTexts& texts);
  ~CMusicBufferCore() override;
  void Close() override;

  // Play's precondition (false logs nothing here; the subclass logs).
  virtual bool CanPlay() = 0;
  // Made once the stream is open and its format and the buffer size known.
  virtual bool OpenOutput() = 0;
  virtual void ReleaseOutput() = 0;
  virtual bool HasOutput() = 0;
  // Writes the bytes read from the stream for [offset, offset + length) of the output.
  virtual bool WriteRegion(uint32_t offset, const uint8_t* bytes, uint32_t length) = 0;
  // Rewinds the output and plays it looping; starts the play clock.
  virtual bool StartOutput() = 0;
  virtual bool ReadCursor(uint32_t* cursor) = 0;
  // The pause event: stop or resume the output after the paused flag.
  virtual bool OnPauseEvent() = 0;
  virtual void StopOutput() = 0;
  virtual void ApplyLevel(double fraction) = 0;
  // Runs at Play before the thread starts (the silent twin starts its clock).
  virtual void OnPlay() {}
  virtual void OnRestart() {}

  uint32_t bufferSize_ = 1;
  std::atomic<int32_t> currentVolume_{0};
  std::atomic<int32_t> playStart_{0};
  std::atomic<int32_t> pauseStart_{0};
  std::atomic<int32_t> pauseTime_{0};
  std::atomic<bool> paused_{false};  // set by Pause under the seek lock
  WaveFormatValues format_;

 private:
  // The play thread. The stream and the scratch area are its own while it runs:
  // nothing replaces them before it has ended. What it writes to the output and
  // every state it shares with the calls are its acts (CWorkerSlot::Act).
  void Stream();
  // Its end: the output stops, however the thread ends.
  void EndStream();
  // Reads n bytes of the stream looped between the loop points. After the
  // last pass, or a read that comes up short, the rest is silence.
  void ReadLooped(uint8_t* destination, uint32_t n);
  // No play thread runs, not even one given up: the stream and the output may change.
  bool IsPlayIdle();
  // A given-up thread of either kind has not ended: nothing new plays until it has.
  bool IsWorkerLeft() const;
  // Drops the stream, the output and the scratch area (no play thread runs).
  void ReleaseStream();
  void RunFade();
  // The fade's end: a fade that was to stop the music stops it, stopped or not.
  void EndFade();
  bool OnSeekEvent(uint32_t loopEnd);
  // Loop points in bytes, the end kept within the data.
  uint32_t LoopStartBytes() const;
  uint32_t LoopEndBytes() const;
  uint32_t FrameSize() const;
  uint32_t Rate() const;
  void SetLevel(double fraction);

  MusicBufferTexts texts_;
  std::atomic<int32_t> dataNumber_{-1};
  IQRDFile* archive_ = nullptr;
  CPLOVBGI* bgi_ = nullptr;
  ISoundData* data_ = nullptr;  // under dataLock_ while the thread runs
  std::atomic<int32_t> loopCount_{0};
  int32_t loopsDone_ = 0;         // under dataLock_
  bool streamEnded_ = false;      // under dataLock_: the rest reads as silence
  std::vector<uint8_t> scratch_;  // the larger half of the output
  // An Unprepare made while a given-up play thread still read the stream: the stream
  // and the output go once it has ended, before anything plays.
  std::atomic<bool> releasePending_{false};
  int32_t loopStart_ = 0;  // sample frames
  int32_t loopEnd_ = 0;
  uint32_t loopStartBytes_ = 0;  // the thread's copies, under dataLock_
  uint32_t loopEndBytes_ = 0;
  uint32_t reportedPos_ = 0;  // under seekLock_
  uint32_t seekTarget_ = 0;
  bool seeking_ = false;
  std::atomic<bool> fadeStop_{false};
  std::atomic<int32_t> fadeTime_{0};
  std::atomic<int32_t> fadeStartTime_{0};
  std::atomic<double> currentLevel_{0.0};
  std::atomic<double> fadeTarget_{0.0};
  std::atomic<int32_t> length_{0};
  // The fade thread stops the play thread when its fade was to stop the music;
  // neither thread takes its own slot's lock.
  CWorkerSlot playThread_;
  CWorkerSlot fadeThread_;
  common::EventSlot pauseEvent_;
  common::EventSlot seekEvent_;
  common::CCriticalSection* seekLock_;
  common::CCriticalSection* dataLock_;
};

class CDirectMusicBufer final : public CMusicBufferCore {
 public:
  // `deviceLostShown` is the flag of the device's music map; the output is
  // borrowed from the device. The archive and table are held.
  CDirectMusicBufer(bool* deviceLostShown, platform::audio::IAudioDevice* output, IQRDFile* archive,
                    CPLOVBGI* bgi);

 private:
  ~CDirectMusicBufer() override;

  bool CanPlay() override;
  bool OpenOutput() override;
  void ReleaseOutput() override;
  bool HasOutput() override;
  bool WriteRegion(uint32_t offset, const uint8_t* bytes, uint32_t length) override;
  bool StartOutput() override;
  bool ReadCursor(uint32_t* cursor) override;
  bool OnPauseEvent() override;
  void StopOutput() override;
  void ApplyLevel(double fraction) override;

  bool* deviceLostShown_;
  platform::audio::IAudioDevice* output_;
  std::unique_ptr<platform::audio::IAudioBuffer> voice_;  // under deviceLock_
  common::CCriticalSection* deviceLock_;
};

}  // namespace pirra
