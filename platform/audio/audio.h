// Sound output shaped like the DirectSound buffers the sound engine is written
// against: voices are byte buffers of their own PCM format that our mixer sums
// into one 44100 Hz 16-bit stereo stream. The real backend feeds SDL2's audio
// callback; the recording one renders on demand, so tests see exact samples.
//
// Mixing: 8-bit samples are unsigned ((s - 128) << 8); mono goes to both
// channels; other rates are resampled by linear interpolation between the two
// source frames around the voice's position (32.32 fixed point, advancing by
// rate / 44100 a frame, weighted by the top 15 bits of the fraction; a loop's last
// frame interpolates towards its first, a single pass's towards itself); the gain
// is 10^(level / 2000) rounded to 15-bit fixed point, level 0 being exactly 1 (and
// -10000 silence); the int32 sum is saturated to 16 bits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::audio {

struct WaveFormat {  // the fields of a PCM WAVEFORMATEX
  uint16_t formatTag = 1;
  uint16_t channels = 2;
  uint32_t samplesPerSec = 44100;
  uint32_t avgBytesPerSec = 176400;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
};

inline constexpr uint32_t kStatusPlaying = 1, kStatusLooping = 4;
inline constexpr int32_t kVolumeMin = -10000, kVolumeMax = 0;  // hundredths of a dB

// Called at every stop, on whichever thread stopped the voice (the mixer's
// included), with the device's lock held: it must only signal, never call the
// device back.
using StopCallback = std::function<void()>;

// One voice: a byte buffer of its own format, mixed into the output (a secondary buffer).
class IAudioBuffer {
 public:
  virtual ~IAudioBuffer() = default;
  // Up to two regions (wrap-around) of `bytes` from `offset`; entire = the whole buffer
  // (from `offset`). The regions are a copy that Unlock writes back, so the mixer never
  // reads half-written bytes; several locks may be open at once.
  virtual bool Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1,
                    void** region2, uint32_t* size2, bool entire) = 0;
  virtual bool Unlock(void* region1, uint32_t size1, void* region2, uint32_t size2) = 0;
  // From the current position. A single pass that reaches the end stops and rewinds to 0.
  virtual bool Play(bool looping) = 0;
  virtual bool Stop() = 0;  // keeps the position
  // Down to the start of its frame; an offset past the last frame is refused.
  virtual bool SetCurrentPosition(uint32_t byteOffset) = 0;
  // The play cursor is the next frame to be mixed, so the write cursor is the same.
  virtual bool GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) = 0;
  virtual bool GetStatus(uint32_t* status) = 0;  // a test hook can make it fail
  virtual bool SetVolume(int32_t level) = 0;     // kVolumeMin..kVolumeMax; positive refused
  virtual bool GetVolume(int32_t* level) = 0;
  // Runs at every stop: the end of a non-looping pass, or Stop() while playing.
  // Empty removes it; once this returns, the old one is never called again.
  virtual bool SetStopCallback(StopCallback callback) = 0;
  // Sets `event` at every stop (any type with Set(): the engine's auto-reset
  // event, which this layer cannot name). Borrowed; null removes it.
  template <class Event>
  bool SetStopNotification(Event* event) {
    if (event == nullptr) return SetStopCallback({});
    return SetStopCallback([event] { event->Set(); });
  }
  bool SetStopNotification(std::nullptr_t) { return SetStopCallback({}); }
  virtual uint32_t Size() const = 0;
  virtual const WaveFormat& Format() const = 0;
};

class IAudioDevice {
 public:
  virtual ~IAudioDevice() = default;
  virtual const WaveFormat& OutputFormat() const = 0;  // 44100 Hz 16-bit stereo
  // Null for an unsupported format (PCM 8/16 bit, 1/2 channels, any rate 1..192000, block
  // align of one frame) or fewer bytes than one frame.
  virtual std::unique_ptr<IAudioBuffer> CreateBuffer(const WaveFormat& format, uint32_t bytes) = 0;
};

enum class Backend { kSdl, kRecording };

// Opens the output. kSdl: SDL2 audio (headless: SDL_AUDIODRIVER defaults to "dummy"; "disk"
// writes SDL_DISKAUDIOFILE). Null with `error` filled when it cannot open.
std::unique_ptr<IAudioDevice> OpenAudioDevice(Backend backend, std::string* error);
// The SDL driver an open kSdl device plays through ("dummy", "disk", "pulseaudio", ...);
// empty while none is open.
std::string SdlAudioDriverName();

// The recording device: tests render the exact mix, frame by frame.
class IRecordingAudioDevice : public IAudioDevice {
 public:
  // Mixes `frames` output frames (interleaved stereo int16) and advances every voice.
  virtual void Render(int16_t* out, uint32_t frames) = 0;
  virtual void SetStatusFailure(bool fail) = 0;  // the stall hook: GetStatus fails while set
  // How often a voice's status was asked for: a test waits for the player to look.
  virtual uint64_t StatusReads() const = 0;
};

std::unique_ptr<IRecordingAudioDevice> CreateRecordingAudioDevice();

// The process-wide choice for code that opens the device itself (the sound engine, tools):
// tests and `--out` set a recording device here; null means "open SDL".
void SetAudioDeviceOverride(IAudioDevice* device);  // borrowed
IAudioDevice* AudioDeviceOverride();

}  // namespace platform::audio
