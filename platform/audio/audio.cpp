// The devices share one mixer core with their buffers, so a buffer may outlive
// its device (it then simply never plays). Lock hands out a copy of the regions
// and Unlock writes it back under the lock: the mixer never reads bytes that a
// caller is writing.
#include "platform/audio/audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <utility>

#include "platform/address_space.h"
#include "platform/audio/audio_mixer.h"
#include "platform/backend.h"
#include "platform/debug_output.h"

namespace platform::audio {

namespace {

// One per device, shared with the buffers it creates. The two atomics are read and written without
// the mixer's lock; statusFails applies to every buffer of the device at once.
struct Core {
  Mixer mixer;
  std::atomic<bool> statusFails{false};
  std::atomic<uint64_t> statusReads{0};
};

WaveFormat OutputWaveFormat() {
  return WaveFormat{};
}

// Holds its samples in voice_, which the mixer reads through the pointer given to Attach. The
// methods that change the voice's playing state or its samples take the mixer's lock, so a change
// falls between two mixes.
class AudioBuffer final : public IAudioBuffer {
 public:
  AudioBuffer(std::shared_ptr<Core> core, const WaveFormat& format, uint32_t bytes)
      : core_(std::move(core)), size_(bytes) {
    voice_.format = format;
    // Rounded up to whole words, so an odd size has room for its last byte: 5 bytes take 3 words.
    voice_.words.assign((size_t{bytes} + 1) / 2, 0);
    // Rounds down: 10 bytes of 4-byte frames are 2 frames, and the 2 bytes left over can be locked
    // but belong to no frame.
    voice_.frames = bytes / format.blockAlign;
    // Source frames per output frame in 32.32 fixed point: a source at half the output rate steps
    // by 0x80000000, half a frame.
    voice_.step = (uint64_t{format.samplesPerSec} << 32) / kOutputRate;
    std::lock_guard lock(core_->mixer.Lock());
    core_->mixer.Attach(&voice_);
  }

  // The mixer holds a bare pointer to voice_, so it must be detached before the members go. The
  // guard is released at the end of this body, while core_ still keeps the mixer alive.
  ~AudioBuffer() override {
    std::lock_guard lock(core_->mixer.Lock());
    core_->mixer.Detach(&voice_);
  }

  bool Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1, void** region2,
            uint32_t* size2, bool entire) override {
    if (region1 == nullptr || size1 == nullptr || offset >= size_) return false;
    // The whole buffer from `offset` round to just before it; the caller's byte count is ignored.
    if (entire) bytes = size_;
    if (bytes == 0 || bytes > size_) return false;
    // A range past the end wraps to the start: in a buffer of 100 bytes, 50 from offset 80 give a
    // first region of 20 and a second of 30 at offset 0.
    const uint32_t first = std::min(bytes, size_ - offset);
    const uint32_t second = bytes - first;
    if (second != 0 && (region2 == nullptr || size2 == nullptr)) return false;
    // A lock that finds no memory fails, as DirectSound's does (an address-space limit).
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bytes]);
    if (copy == nullptr) return false;
    // Taken after the copy is allocated, so the audio thread does not wait for that allocation.
    std::lock_guard lock(core_->mixer.Lock());
    Pending* added = nullptr;
    try {
      // Several locks may be open at once, each with its own entry. If the entry finds no memory,
      // the copy is freed on return and nothing stays pending.
      added = &pending_.emplace_back();
    } catch (const std::bad_alloc&) {
      return false;
    }
    Pending& p = *added;
    p.offset = offset;
    p.size1 = first;
    p.size2 = second;
    p.copy = std::move(copy);
    std::memcpy(p.copy.get(), voice_.Bytes() + offset, first);
    std::memcpy(p.copy.get() + first, voice_.Bytes(), second);
    *region1 = p.copy.get();
    *size1 = first;
    if (region2 != nullptr) *region2 = second != 0 ? p.copy.get() + first : nullptr;
    if (size2 != nullptr) *size2 = second;
    return true;
  }

  bool Unlock(void* region1, uint32_t size1, void* region2, uint32_t size2) override {
    std::lock_guard lock(core_->mixer.Lock());
    // The first region's address identifies the lock, so locks may be released in any order; where
    // they overlap, the last one released wins.
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [&](const Pending& p) { return p.copy.get() == region1; });
    // Smaller sizes than were locked are fine and write back only that much. A refused call leaves
    // the entry pending, so it can be repeated with correct arguments.
    if (it == pending_.end() || size1 > it->size1 || size2 > it->size2) return false;
    if (size2 != 0 && region2 != it->copy.get() + it->size1) return false;
    std::memcpy(voice_.Bytes() + it->offset, it->copy.get(), size1);
    std::memcpy(voice_.Bytes(), it->copy.get() + it->size1, size2);
    pending_.erase(it);
    return true;
  }

  // Leaves the position alone: playback goes on from where the voice stands, and a rewind needs
  // SetCurrentPosition.
  bool Play(bool looping) override {
    std::lock_guard lock(core_->mixer.Lock());
    voice_.playing = true;
    voice_.looping = looping;
    return true;
  }

  bool Stop() override {
    std::lock_guard lock(core_->mixer.Lock());
    StopVoice(voice_);
    return true;
  }

  bool SetCurrentPosition(uint32_t byteOffset) override {
    // Rounds down to a frame start: byte 7 of 4-byte frames is frame 1. The check needs no lock
    // because format and frames are fixed after construction.
    const uint32_t frame = byteOffset / voice_.format.blockAlign;
    if (frame >= voice_.frames) return false;
    std::lock_guard lock(core_->mixer.Lock());
    // The frame goes in the upper 32 bits; the fraction starts again at zero.
    voice_.position = uint64_t{frame} << 32;
    return true;
  }

  bool GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) override {
    std::lock_guard lock(core_->mixer.Lock());
    // Every byte from the play cursor on is still to be mixed, so writing may start there.
    const auto cursor = static_cast<uint32_t>(voice_.position >> 32) * voice_.format.blockAlign;
    if (playCursor != nullptr) *playCursor = cursor;
    if (writeCursor != nullptr) *writeCursor = cursor;
    return true;
  }

  bool GetStatus(uint32_t* status) override {
    // Counted before the checks, so reads that fail count too.
    ++core_->statusReads;
    if (status == nullptr || core_->statusFails.load()) return false;
    std::lock_guard lock(core_->mixer.Lock());
    *status = voice_.playing ? kStatusPlaying | (voice_.looping ? kStatusLooping : 0) : 0;
    return true;
  }

  bool SetVolume(int32_t level) override {
    // A level out of range is refused, not clamped, and the old volume stays.
    if (level < kVolumeMin || level > kVolumeMax) return false;
    const int32_t gain = GainOfLevel(level);
    std::lock_guard lock(core_->mixer.Lock());
    voice_.level = level;
    voice_.gain = gain;
    return true;
  }

  bool GetVolume(int32_t* level) override {
    if (level == nullptr) return false;
    std::lock_guard lock(core_->mixer.Lock());
    *level = voice_.level;
    return true;
  }

  bool SetStopCallback(StopCallback callback) override {
    std::lock_guard lock(core_->mixer.Lock());
    voice_.onStop = std::move(callback);
    return true;
  }

  uint32_t Size() const override { return size_; }
  const WaveFormat& Format() const override { return voice_.format; }

 private:
  // An open lock. `copy` is one block with both regions back to back: size1 bytes for `offset`,
  // then size2 bytes for the start of the buffer.
  struct Pending {
    uint32_t offset = 0;
    uint32_t size1 = 0;
    uint32_t size2 = 0;
    std::unique_ptr<uint8_t[]> copy;
  };

  std::shared_ptr<Core> core_;
  const uint32_t size_;
  Voice voice_;                 // under the mixer's lock, format and frames aside
  std::list<Pending> pending_;  // under the mixer's lock
};

// Both devices create their buffers here. The checks come first because the constructor divides by
// blockAlign without looking at it.
std::unique_ptr<IAudioBuffer> MakeBuffer(const std::shared_ptr<Core>& core,
                                         const WaveFormat& format, uint32_t bytes) {
  // Less than one frame could never play.
  if (!IsSupportedFormat(format) || bytes < format.blockAlign) return nullptr;
  return std::make_unique<AudioBuffer>(core, format, bytes);
}

// Has no thread of its own: voices advance only when Render is called, by exactly the frames asked
// for.
class RecordingDevice final : public IRecordingAudioDevice {
 public:
  const WaveFormat& OutputFormat() const override { return output_; }

  std::unique_ptr<IAudioBuffer> CreateBuffer(const WaveFormat& format, uint32_t bytes) override {
    return MakeBuffer(core_, format, bytes);
  }

  void Render(int16_t* out, uint32_t frames) override {
    std::lock_guard lock(core_->mixer.Lock());
    core_->mixer.Mix(out, frames);
  }

  void SetStatusFailure(bool fail) override { core_->statusFails.store(fail); }
  uint64_t StatusReads() const override { return core_->statusReads.load(); }

 private:
  std::shared_ptr<Core> core_ = std::make_shared<Core>();
  WaveFormat output_ = OutputWaveFormat();
};

// SDL's audio thread and the sound server's client (PulseAudio's ends the process when
// an allocation fails): under an address-space limit the output is opened only with
// room for them.
constexpr int64_t kOutputBytes = int64_t{32} << 20;

class SdlDevice final : public IAudioDevice {
 public:
  // Also runs after a failed Open, so it undoes only the steps that were reached, the device
  // before the subsystem.
  ~SdlDevice() override {
    // Closing waits for a running callback, so the core is no longer in use after it.
    if (id_ != 0) SDL_CloseAudioDevice(id_);
    if (inited_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Open(std::string* error) {
    // The engine catches the end signals itself (see window.cpp).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool noDisplay =
        (display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0');
    // A driver named in the environment is kept. Otherwise, without a display, SDL's dummy driver
    // takes the sound at about real speed and discards it, so voices still advance. The hint must
    // be set before the subsystem starts, which is when SDL picks the driver.
    if (std::getenv("SDL_AUDIODRIVER") == nullptr && (IsHeadless() || noDisplay)) {
      SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    }
    if (!RoomInAddressSpace("sound output", kOutputBytes)) {
      if (error != nullptr) *error = "no room under the address-space limit";
      return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      if (error != nullptr) *error = SDL_GetError();
      return false;
    }
    inited_ = true;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // In frames: 1024 stereo 16-bit frames are 4096 bytes for each callback.
    want.samples = 1024;
    want.callback = &SdlDevice::Callback;
    // A bare pointer; core_ keeps it valid until the destructor has closed the device.
    want.userdata = core_.get();
    SDL_AudioSpec have{};
    // With no changes allowed (the last 0), SDL converts to whatever the hardware takes, so the
    // callback can count on the format asked for.
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id_ == 0) {
      if (error != nullptr) *error = SDL_GetError();
      return false;
    }
    // SDL opens devices paused; the callbacks start here.
    SDL_PauseAudioDevice(id_, 0);
    if (IsVerbose()) {
      const char* driver = SDL_GetCurrentAudioDriver();
      DebugOutput(std::string("audio: SDL driver ") + (driver != nullptr ? driver : "?"));
    }
    return true;
  }

  const WaveFormat& OutputFormat() const override { return output_; }

  std::unique_ptr<IAudioBuffer> CreateBuffer(const WaveFormat& format, uint32_t bytes) override {
    return MakeBuffer(core_, format, bytes);
  }

 private:
  // Runs on SDL's audio thread and holds the lock for the whole mix, so buffer calls on other
  // threads wait for it. `length` is in bytes, 4 to a stereo frame.
  static void Callback(void* user, Uint8* stream, int length) {
    auto* core = static_cast<Core*>(user);
    std::lock_guard lock(core->mixer.Lock());
    // SDL's buffers are allocated with SIMD alignment.
    core->mixer.Mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(length) / 4);
  }

  std::shared_ptr<Core> core_ = std::make_shared<Core>();
  WaveFormat output_ = OutputWaveFormat();
  SDL_AudioDeviceID id_ = 0;
  bool inited_ = false;
};

// Borrowed, never deleted here. OpenAudioDevice does not consult it; callers ask
// AudioDeviceOverride themselves.
std::atomic<IAudioDevice*> g_override{nullptr};

}  // namespace

// Null on failure, with the reason in `error` if one was passed; the half-opened device cleans up
// as it is destroyed.
std::unique_ptr<IAudioDevice> OpenAudioDevice(Backend backend, std::string* error) {
  if (backend == Backend::kRecording) return CreateRecordingAudioDevice();
  auto device = std::make_unique<SdlDevice>();
  if (!device->Open(error)) return nullptr;
  return device;
}

// Empty while SDL's audio subsystem is not running.
std::string SdlAudioDriverName() {
  const char* name = SDL_GetCurrentAudioDriver();
  return name != nullptr ? name : "";
}

std::unique_ptr<IRecordingAudioDevice> CreateRecordingAudioDevice() {
  return std::make_unique<RecordingDevice>();
}

// The device must outlive its use as the override; null takes the override away.
void SetAudioDeviceOverride(IAudioDevice* device) {
  g_override.store(device);
}

IAudioDevice* AudioDeviceOverride() {
  return g_override.load();
}

}  // namespace platform::audio
