// The mixer behind every audio device: voices of their own PCM format summed
// into 44100 Hz 16-bit stereo (the rules are in platform/audio/audio.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/audio/audio.h"

namespace platform::audio {

inline constexpr uint32_t kOutputRate = 44100;
inline constexpr int32_t kUnityGain = 1 << 15;  // Q15

// A voice's state; every field is read and written under the mixer's lock.
struct Voice {
  WaveFormat format;
  std::vector<int16_t> words;  // the bytes, kept as 16-bit samples for the mixer's loops
  uint32_t frames = 0;         // whole frames of `bytes`
  uint64_t position = 0;       // in the voice's frames, 32.32 fixed point
  uint64_t step = 0;           // source frames per output frame, 32.32
  bool playing = false;
  bool looping = false;
  int32_t level = 0;  // hundredths of a dB
  int32_t gain = kUnityGain;
  StopCallback onStop;
  size_t slot = 0;  // its place in the mixer's list, so leaving it costs the same at any count

  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(words.data()); }
};

// PCM 8/16 bit, 1/2 channels, 1..192000 Hz, a block of exactly one frame.
bool IsSupportedFormat(const WaveFormat& format);
// 10^(level / 2000) in Q15, rounded; level 0 gives exactly kUnityGain, the rest fit 16 bits.
int32_t GainOfLevel(int32_t level);
// Stops a playing voice and runs its stop callback (lock held).
void StopVoice(Voice& voice);

class Mixer {
 public:
  std::mutex& Lock() { return mutex_; }
  // Lock held for the three below. The sum is integer, so the order voices are
  // mixed in does not change it.
  void Attach(Voice* voice);
  void Detach(Voice* voice);
  // Writes `frames` interleaved stereo frames and advances every playing voice.
  void Mix(int16_t* out, uint32_t frames);

 private:
  std::mutex mutex_;
  std::vector<Voice*> voices_;
  std::vector<int32_t> sum_;
};

}  // namespace platform::audio
