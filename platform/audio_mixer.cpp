/*
 * Sums the playing voices into interleaved 16-bit stereo. Mix clears a 32-bit accumulator, picks
 * the MixVoice instance for each voice's sample size and channel count, and saturates the totals
 * once at the end. MixVoice cuts the block wherever a voice reaches its end, so the inner loops
 * never step past it. Each voice carries its position from one call to the next. Nothing here
 * takes a lock, so callers must serialise mixing, attaching, detaching and changes to a voice.
 */
#include "platform/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::audio {

namespace {

constexpr uint64_t kUnitStep = uint64_t{1} << 32;

template <int Bits>
int32_t SampleAt(const uint8_t* p) {
  if constexpr (Bits == 8) {
    // Unsigned 8-bit silence is 128: 128 gives 0, 0 gives -32768 and 255 gives 32512.
    return (static_cast<int32_t>(*p) - 128) * 256;
  } else {
    int16_t s;
    // Copied because a byte pointer carries no promise of int16_t alignment.
    std::memcpy(&s, p, sizeof s);
    return s;
  }
}

inline int32_t Scale(int32_t sample, int32_t gain) {
  // |sample| <= 32768 and gain <= 65536: the product fits in 32 bits.
  return (sample * gain + 0x8000) >> 16;
}

// Mixes `n` output frames from `position` without reaching the voice's end.
template <int Bits, int Channels>
void MixDirect(const Voice& v, uint64_t position, int32_t* acc, uint32_t n) {
  constexpr uint32_t kFrame = Bits / 8 * Channels;
  const uint8_t* p = v.bytes.data() + (position >> 32) * kFrame;
  const int32_t gain = v.gain;
  for (uint32_t i = 0; i < n; ++i, p += kFrame, acc += 2) {
    if constexpr (Channels == 1) {
      const int32_t s = Scale(SampleAt<Bits>(p), gain);
      acc[0] += s;
      acc[1] += s;
    } else {
      acc[0] += Scale(SampleAt<Bits>(p), gain);
      acc[1] += Scale(SampleAt<Bits>(p + Bits / 8), gain);
    }
  }
}

// The same, resampling: each output sample lies between the source frame at the
// position and the next one, weighted by the top 15 bits of the fraction.
template <int Bits, int Channels>
void MixInterpolated(const Voice& v, uint64_t position, int32_t* acc, uint32_t n) {
  constexpr uint32_t kFrame = Bits / 8 * Channels;
  const uint8_t* data = v.bytes.data();
  const uint32_t last = v.frames - 1;
  const uint32_t wrapTo = v.looping ? 0 : last;
  const int32_t gain = v.gain;
  const uint64_t step = v.step;
  for (uint32_t i = 0; i < n; ++i, position += step, acc += 2) {
    const uint32_t index = static_cast<uint32_t>(position >> 32);
    const int32_t weight = static_cast<int32_t>((position >> 17) & 0x7FFF);
    const uint8_t* a = data + index * kFrame;
    const uint8_t* b = data + (index < last ? index + 1 : wrapTo) * kFrame;
    for (int c = 0; c < Channels; ++c) {
      const int32_t s0 = SampleAt<Bits>(a + c * (Bits / 8));
      const int32_t s1 = SampleAt<Bits>(b + c * (Bits / 8));
      // Halfway between 100 and 200 the weight is 16384, giving 100 + ((100 * 16384) >> 15) = 150.
      // Even a full swing of 65535 times 32767 fits in 32 bits.
      const int32_t s = Scale(s0 + (((s1 - s0) * weight) >> 15), gain);
      acc[c] += s;
      if constexpr (Channels == 1) acc[1] += s;
    }
  }
}

template <int Bits, int Channels>
void MixVoice(Voice& v, int32_t* acc, uint32_t frames) {
  const uint64_t end = uint64_t{v.frames} << 32;
  uint64_t position = v.position;
  uint32_t done = 0;
  while (done < frames) {
    // Output frames that still start before the end, rounded up: 1.5 source frames left at a step
    // of 1 give 2. The step must not be zero.
    const uint64_t left = (end - position + v.step - 1) / v.step;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, frames - done));
    if (v.step == kUnitStep) {
      MixDirect<Bits, Channels>(v, position, acc + 2 * done, n);
    } else {
      MixInterpolated<Bits, Channels>(v, position, acc + 2 * done, n);
    }
    position += n * v.step;
    done += n;
    if (position >= end) {
      if (!v.looping) {
        // A pass that ends rewinds, so the next Play starts from the beginning.
        v.position = 0;
        StopVoice(v);
        return;
      }
      // Keeps the overshoot so a loop stays in time. A step can exceed a short buffer: one frame
      // at a step of 2.5 lands on 0.5.
      position %= end;
    }
  }
  v.position = position;
}

}  // namespace

bool IsSupportedFormat(const WaveFormat& f) {
  return f.formatTag == 1 && (f.channels == 1 || f.channels == 2) &&
         (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.samplesPerSec >= 1 &&
         f.samplesPerSec <= 192000 && f.blockAlign == f.channels * f.bitsPerSample / 8;
}

int32_t GainOfLevel(int32_t level) {
  if (level >= 0) return kUnityGain;
  return static_cast<int32_t>(std::lround(kUnityGain * std::pow(10.0, level / 2000.0)));
}

// The flags drop before the callback runs, and a voice already stopped does not call it again. The
// position is left alone. During a mix this runs inside the walk over voices_, so the callback
// must not attach or detach.
void StopVoice(Voice& voice) {
  if (!voice.playing) return;
  voice.playing = false;
  voice.looping = false;
  if (voice.onStop) voice.onStop();
}

void Mixer::Attach(Voice* voice) {
  // Only the pointer is kept: the voice must stay alive until Detach.
  voices_.push_back(voice);
}

void Mixer::Detach(Voice* voice) {
  std::erase(voices_, voice);
}

void Mixer::Mix(int16_t* out, uint32_t frames) {
  sum_.assign(size_t{frames} * 2, 0);
  int32_t* acc = sum_.data();
  for (Voice* v : voices_) {
    if (!v->playing || v->frames == 0) continue;
    const int kind = v->format.bitsPerSample * 4 + v->format.channels;
    switch (kind) {
      case 8 * 4 + 1:
        MixVoice<8, 1>(*v, acc, frames);
        break;
      case 8 * 4 + 2:
        MixVoice<8, 2>(*v, acc, frames);
        break;
      case 16 * 4 + 1:
        MixVoice<16, 1>(*v, acc, frames);
        break;
      default:
        MixVoice<16, 2>(*v, acc, frames);
        break;
    }
  }
  // Clamping waits for the full sum: 30000 + 10000 - 15000 gives 25000, where clamping after each
  // voice would give 17767.
  for (size_t i = 0; i < sum_.size(); ++i) {
    out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
  }
}

}  // namespace platform::audio
