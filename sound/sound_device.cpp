#include "sound/sound_device.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "common/messages.h"
#include "sound/message_texts.h"
#include "sound/music_buffer.h"
#include "sound/sound_buffer.h"

namespace pirra {

namespace {

namespace text = messages::sound;
namespace audio = platform::audio;

// Read under the shared lock, replaced under the exclusive one: once SetSoundTimer
// has returned, no thread reads the timer it replaced (a worker left to end by itself
// may outlive the main system that owns it). Never destroyed, for the same reason.
std::shared_mutex& TimerLock() {
  static auto* lock = new std::shared_mutex();
  return *lock;
}
ITimer* g_timer = nullptr;

// 0.4 s of the output format, silent and looping, so the output never idles.
constexpr uint32_t kKeepAliveBytes = 70560;

}  // namespace

void SetSoundTimer(ITimer* timer) {
  std::unique_lock<std::shared_mutex> lock(TimerLock());
  g_timer = timer;
}

int32_t GetSoundTime() {
  std::shared_lock<std::shared_mutex> lock(TimerLock());
  return g_timer != nullptr ? static_cast<int32_t>(g_timer->GetTime()) : 0;
}

void SoundSources::Hold(IQRDFile* sounds, IQRDFile* music, CPLOVWAI* waiTable, CPLOVBGI* bgiTable,
                        ISoundDecoder* oggDecoder) {
  common::ReplaceRef(soundArchive, sounds);
  common::ReplaceRef(musicArchive, music);
  common::ReplaceRef(wai, waiTable);
  common::ReplaceRef(bgi, bgiTable);
  common::ReplaceRef(decoder, oggDecoder);
}

void SoundSources::Release() {
  common::SafeRelease(decoder);
  common::SafeRelease(bgi);
  common::SafeRelease(wai);
  common::SafeRelease(musicArchive);
  common::SafeRelease(soundArchive);
}

int32_t VolumeToDirectSoundLevel(int32_t volume) {
  if (volume <= 0) return audio::kVolumeMin;
  if (volume > 100) volume = 100;
  return static_cast<int32_t>(std::log10(volume / 100.0) * 20 * 100);
}

CDirectSound::~CDirectSound() {
  keepAlive_.reset();
  music_.ReleaseAll();
  sounds_.ReleaseAll();
  sources_.Release();
  output_ = nullptr;
  ownedOutput_.reset();
}

bool CDirectSound::Open() {
  keepAlive_.reset();
  output_ = nullptr;
  ownedOutput_.reset();
  audio::IAudioDevice* output = audio::AudioDeviceOverride();
  if (output == nullptr) {
    std::string error;
    ownedOutput_ = audio::OpenAudioDevice(audio::Backend::kSdl, &error);
    output = ownedOutput_.get();
  }
  if (output == nullptr) {
    if (!openMessageShown_) {
      openMessageShown_ = true;
      common::ShowMessageBox("%s", text::kDeviceOpenFailed);
    }
    return false;
  }
  output_ = output;
  // The mixer's format stands in for the primary buffer's; another one is
  // only worth a line, as a missing primary buffer was.
  const audio::WaveFormat& format = output_->OutputFormat();
  if (format.samplesPerSec != 44100 || format.bitsPerSample != 16 || format.channels != 2) {
    common::PrintLog("%s", text::kNoPrimaryBuffer);
  }
  return true;
}

bool CDirectSound::Bind(IQRDFile* soundArchive, IQRDFile* musicArchive, CPLOVWAI* wai,
                        CPLOVBGI* bgi, ISoundDecoder* decoder) {
  if (!Open()) return false;
  sources_.Hold(soundArchive, musicArchive, wai, bgi, decoder);
  StartKeepAliveBuffer();
  if (keepAlive_ != nullptr) keepAlive_->Play(true);
  return true;
}

void CDirectSound::StartKeepAliveBuffer() {
  keepAlive_ = output_->CreateBuffer(audio::WaveFormat{}, kKeepAliveBytes);
  if (keepAlive_ == nullptr) return;
  void* region1 = nullptr;
  void* region2 = nullptr;
  uint32_t size1 = 0;
  uint32_t size2 = 0;
  if (!keepAlive_->Lock(0, 0, &region1, &size1, &region2, &size2, true)) return;
  if (size1 > 0) std::memset(region1, 0, size1);
  if (size2 > 0) std::memset(region2, 0, size2);
  keepAlive_->Unlock(region1, size1, region2, size2);
}

ISoundBuffer* CDirectSound::GetSoundBuffer(int32_t soundNumber) {
  return sounds_.FindOrMake(soundNumber, [this]() -> ISoundBuffer* {
    if (waiter_ == nullptr) waiter_ = std::make_shared<CPassEndWaiter>();
    return new CDirectSoundBuffer(&sounds_.deviceLostShown, output_, waiter_, sources_.soundArchive,
                                  sources_.wai, sources_.decoder);
  });
}

IMusicBuffer* CDirectSound::GetMusicBuffer(int32_t soundNumber) {
  return music_.FindOrMake(soundNumber, [this]() -> IMusicBuffer* {
    return new CDirectMusicBufer(&music_.deviceLostShown, output_, sources_.musicArchive,
                                 sources_.bgi);
  });
}

bool CDirectSound::ReleaseSoundBuffer(int32_t soundNumber) {
  return sounds_.Release(soundNumber);
}

bool CDirectSound::ReleaseMusicBuffer(int32_t soundNumber) {
  return music_.Release(soundNumber);
}

}  // namespace pirra
