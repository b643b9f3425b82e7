#include "sound/sound_device.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "sound/message_texts.h"
#include "sound/music_buffer.h"
#include "sound/sound_buffer.h"

namespace pirra {

namespace {

namespace text = messages::sound;
namespace audio = platform::audio;

std::atomic<ITimer*> g_timer{nullptr};

// 0.4 s of the output format, silent and looping, so the output never idles.
constexpr uint32_t kKeepAliveBytes = 70560;

template <class Buffer, class Make>
Buffer* FindOrMake(SoundBufferMap<Buffer>& map, int32_t soundNumber, Make make) {
  if (soundNumber < 1) return nullptr;
  common::CScopedLock lock(map.lock);
  Buffer*& buffer = map.buffers[soundNumber];
  if (buffer == nullptr) buffer = make();
  return buffer;
}

template <class Buffer>
bool ReleaseFrom(SoundBufferMap<Buffer>& map, int32_t soundNumber) {
  common::CScopedLock lock(map.lock);
  const auto it = map.buffers.find(soundNumber);
  if (it != map.buffers.end()) {
    Buffer* buffer = it->second;
    map.buffers.erase(it);
    if (buffer != nullptr) buffer->Release();
  }
  return true;
}

template <class Buffer>
void ReleaseAll(SoundBufferMap<Buffer>& map) {
  common::CScopedLock lock(map.lock);
  for (auto& [number, buffer] : map.buffers) {
    if (buffer != nullptr) buffer->Release();
  }
  map.buffers.clear();
}

}  // namespace

void SetSoundTimer(ITimer* timer) {
  g_timer = timer;
}

int32_t GetSoundTime() {
  ITimer* timer = g_timer;
  return timer != nullptr ? static_cast<int32_t>(timer->GetTime()) : 0;
}

int32_t VolumeToDirectSoundLevel(int32_t volume) {
  if (volume <= 0) return audio::kVolumeMin;
  if (volume > 100) volume = 100;
  return static_cast<int32_t>(std::log10(volume / 100.0) * 20 * 100);
}

CDirectSound::~CDirectSound() {
  keepAlive_.reset();
  ReleaseAll(music_);
  ReleaseAll(sounds_);
  common::SafeRelease(decoder_);
  common::SafeRelease(bgi_);
  common::SafeRelease(wai_);
  common::SafeRelease(musicArchive_);
  common::SafeRelease(soundArchive_);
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
  common::ReplaceRef(soundArchive_, soundArchive);
  common::ReplaceRef(musicArchive_, musicArchive);
  common::ReplaceRef(wai_, wai);
  common::ReplaceRef(bgi_, bgi);
  common::ReplaceRef(decoder_, decoder);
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
  return FindOrMake(sounds_, soundNumber, [this]() -> ISoundBuffer* {
    return new CDirectSoundBuffer(&sounds_.deviceLostShown, output_, soundArchive_, wai_, decoder_);
  });
}

IMusicBuffer* CDirectSound::GetMusicBuffer(int32_t soundNumber) {
  return FindOrMake(music_, soundNumber, [this]() -> IMusicBuffer* {
    return new CDirectMusicBufer(&music_.deviceLostShown, output_, musicArchive_, bgi_);
  });
}

bool CDirectSound::ReleaseSoundBuffer(int32_t soundNumber) {
  return ReleaseFrom(sounds_, soundNumber);
}

bool CDirectSound::ReleaseMusicBuffer(int32_t soundNumber) {
  return ReleaseFrom(music_, soundNumber);
}

}  // namespace pirra
