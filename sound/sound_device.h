// The sound device: the engine's link to the audio output. It keeps a silent
// voice looping so the output never idles and hands out one buffer object per
// sound number, sound effects and music each in a map of its own under its own
// lock. Buffer pointers it answers are borrowed: the map keeps the only
// reference until the number is released.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <system_error>

#include "common/interface.h"
#include "common/main_system.h"
#include "common/threads.h"
#include "formats/archive/qrd.h"
#include "formats/sound/sound_data.h"
#include "platform/audio/audio.h"
#include "sound/pass_end_waiter.h"
#include "sound/sound_tables.h"

namespace pirra {

// The process-wide clock of every play and fade thread (the main system's
// timer; borrowed until it is replaced: the call waits for the reads of the old one).
// GetSoundTime answers 0 while none is set.
void SetSoundTimer(ITimer* timer);
int32_t GetSoundTime();

// A volume in percent as an output level in hundredths of a decibel: 0 and
// below give the minimum, above 100 counts as 100.
int32_t VolumeToDirectSoundLevel(int32_t volume);

// ORDER: the slot order is the interface contract.
class ISoundBuffer : public IInterface {
 public:
  virtual void* QueryInterface(const common::GUID* guid) = 0;  // answers null
  // The sound of a data number of the sound archive.
  virtual bool Prepare(int32_t dataNumber) = 0;
  virtual bool Unprepare() = 0;
  // A playing buffer is left as it is.
  virtual bool Play() = 0;
  virtual bool Stop() = 0;
  virtual bool IsPlay() = 0;
  virtual int32_t GetDataNumber() = 0;  // -1 before the first successful Prepare
  virtual int32_t GetVolume() = 0;      // percent
  // Milliseconds since Play started the sound, stalls left out; 0 when not playing.
  virtual int32_t GetPlayTime() = 0;
  virtual int32_t GetTimeLength() = 0;
  virtual bool PrepareFromMemory(const void* bytes, int32_t size) = 0;
  // Moves the volume to a target over `time` ms (0 or less: at once), stopping
  // the sound at the end when `stop` is set.
  virtual bool Fade(int32_t time, int32_t volume, bool stop) = 0;
  virtual bool IsFade() = 0;
  virtual bool StopFade() = 0;

 protected:
  ~ISoundBuffer() = default;
};

// ORDER: the slot order is the interface contract.
class IMusicBuffer : public IInterface {
 public:
  virtual void* QueryInterface(const common::GUID* guid) = 0;  // answers null
  virtual bool Prepare(int32_t dataNumber) = 0;
  virtual bool Unprepare() = 0;
  virtual bool Play() = 0;
  virtual bool Stop() = 0;
  virtual bool IsPlay() = 0;
  virtual int32_t GetDataNumber() = 0;
  virtual int32_t GetVolume() = 0;
  virtual int32_t GetPos() = 0;
  virtual int32_t GetLength() = 0;
  virtual void SetLoopCount(int32_t count) = 0;
  virtual int32_t GetLoopCount() = 0;
  virtual bool Pause() = 0;
  virtual bool Restart() = 0;
  virtual bool IsPause() = 0;
  virtual bool Fade(int32_t time, int32_t volume, bool stop) = 0;
  virtual bool IsFade() = 0;
  virtual bool StopFade() = 0;
  virtual bool Seek(int32_t ms) = 0;

 protected:
  ~IMusicBuffer() = default;
};

// ORDER: the slot order is the interface contract.
class ISoundDevice : public IInterface {
 public:
  virtual void* QueryInterface(const common::GUID* guid) = 0;  // answers null
  // Made when missing; null below 1.
  virtual ISoundBuffer* GetSoundBuffer(int32_t soundNumber) = 0;
  virtual IMusicBuffer* GetMusicBuffer(int32_t soundNumber) = 0;
  // Releases and forgets the number's buffer; true also when there is none.
  virtual bool ReleaseSoundBuffer(int32_t soundNumber) = 0;
  virtual bool ReleaseMusicBuffer(int32_t soundNumber) = 0;

 protected:
  ~ISoundDevice() = default;
};

// The buffers of one kind by sound number. The flag makes the device-lost
// message show once for all of them.
template <class Buffer>
struct SoundBufferMap {
  SoundBufferMap() : lock(common::CreateCriticalSection()) {}
  ~SoundBufferMap() { common::DestroyCriticalSection(lock); }
  SoundBufferMap(const SoundBufferMap&) = delete;
  SoundBufferMap& operator=(const SoundBufferMap&) = delete;

  // The number's buffer, made by `make` when missing; null below 1, and when there is
  // no memory for it or no thread for its device (an address-space limit reached).
  template <class Make>
  Buffer* FindOrMake(int32_t soundNumber, Make make) {
    if (soundNumber < 1) return nullptr;
    common::CScopedLock scoped(lock);
    try {
      Buffer*& buffer = buffers[soundNumber];
      if (buffer == nullptr) buffer = make();
      return buffer;
    } catch (const std::bad_alloc&) {
      return nullptr;
    } catch (const std::system_error&) {
      return nullptr;
    }
  }

  // True also when there is none.
  bool Release(int32_t soundNumber) {
    common::CScopedLock scoped(lock);
    const auto it = buffers.find(soundNumber);
    if (it != buffers.end()) {
      Buffer* buffer = it->second;
      buffers.erase(it);
      if (buffer != nullptr) buffer->Release();
    }
    return true;
  }

  void ReleaseAll() {
    common::CScopedLock scoped(lock);
    for (auto& [number, buffer] : buffers) {
      if (buffer != nullptr) buffer->Release();
    }
    buffers.clear();
  }

  common::CCriticalSection* lock;
  bool deviceLostShown = false;
  std::map<int32_t, Buffer*> buffers;  // one owned reference each
};

// The archives, tables and decoder a device hands its buffers, one reference
// held on each.
struct SoundSources {
  SoundSources() = default;
  ~SoundSources() { Release(); }
  SoundSources(const SoundSources&) = delete;
  SoundSources& operator=(const SoundSources&) = delete;

  void Hold(IQRDFile* sounds, IQRDFile* music, CPLOVWAI* waiTable, CPLOVBGI* bgiTable,
            ISoundDecoder* oggDecoder);
  void Release();

  IQRDFile* soundArchive = nullptr;
  IQRDFile* musicArchive = nullptr;
  CPLOVWAI* wai = nullptr;
  CPLOVBGI* bgi = nullptr;
  ISoundDecoder* decoder = nullptr;
};

class CDirectSound final : public common::CRefCounted<ISoundDevice> {
 public:
  CDirectSound() = default;

  // Opens the output and holds the five objects; false, with the open failure's
  // message shown once per device, when the output cannot open.
  bool Bind(IQRDFile* soundArchive, IQRDFile* musicArchive, CPLOVWAI* wai, CPLOVBGI* bgi,
            ISoundDecoder* decoder);

  void* QueryInterface(const common::GUID*) override { return nullptr; }
  ISoundBuffer* GetSoundBuffer(int32_t soundNumber) override;
  IMusicBuffer* GetMusicBuffer(int32_t soundNumber) override;
  bool ReleaseSoundBuffer(int32_t soundNumber) override;
  bool ReleaseMusicBuffer(int32_t soundNumber) override;

 private:
  ~CDirectSound() override;
  // The audio override when one is set, else SDL.
  bool Open();
  void StartKeepAliveBuffer();

  bool openMessageShown_ = false;
  std::unique_ptr<platform::audio::IAudioDevice> ownedOutput_;
  platform::audio::IAudioDevice* output_ = nullptr;
  SoundSources sources_;
  std::unique_ptr<platform::audio::IAudioBuffer> keepAlive_;
  std::shared_ptr<CPassEndWaiter> waiter_;  // made with the first effect, under sounds_'s lock
  SoundBufferMap<ISoundBuffer> sounds_;
  SoundBufferMap<IMusicBuffer> music_;
};

}  // namespace pirra
