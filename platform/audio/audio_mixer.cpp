#include "platform/audio/audio_mixer.h"

#include <algorithm>
#include <cmath>

namespace platform::audio {

namespace {

constexpr uint64_t kUnitStep = uint64_t{1} << 32;

// Sample `k` (counted over all channels) of a voice, as 16 bits.
template <int Bits>
struct Samples {
  const uint8_t* bytes;
  const int16_t* words;
  int32_t operator[](size_t k) const {
    if constexpr (Bits == 8) {
      return (static_cast<int32_t>(bytes[k]) - 128) * 256;
    } else {
      return words[k];
    }
  }
};

template <int Bits>
Samples<Bits> SamplesOf(const Voice& v) {
  return {v.Bytes(), v.words.data()};
}

template <bool Unity>
int32_t Scale(int32_t sample, int32_t gain) {
  if constexpr (Unity) {
    return sample;
  } else {
    // Both fit 16 bits (samples and the points between them; gains below unity), which
    // lets the compiler use 16-bit multiplies.
    const int32_t product = int32_t{static_cast<int16_t>(sample)} * static_cast<int16_t>(gain);
    return (product + 0x4000) >> 15;
  }
}

// Output frame `i` of a stereo sum gets `value` on channel `c`, or on both for mono.
template <int Channels>
void Add(int32_t* acc, size_t i, int c, int32_t value) {
  if constexpr (Channels == 1) {
    acc[2 * i] += value;
    acc[2 * i + 1] += value;
  } else {
    acc[2 * i + c] += value;
  }
}

// The loops below mix `n` output frames from `position` without passing the
// voice's end. The voice at the output rate: one source frame a frame.
template <int Bits, int Channels, bool Unity>
void MixDirect(const Voice& v, uint64_t position, int32_t* acc, uint32_t n) {
  const Samples<Bits> src = SamplesOf<Bits>(v);
  const size_t first = (position >> 32) * Channels;
  const int32_t gain = v.gain;
  if constexpr (Channels == 2) {
    for (size_t k = 0; k < size_t{n} * 2; ++k) acc[k] += Scale<Unity>(src[first + k], gain);
  } else {
    for (size_t i = 0; i < n; ++i) Add<1>(acc, i, 0, Scale<Unity>(src[first + i], gain));
  }
}

// Each output sample lies between the source frame at the position and the next
// one (the first again for a loop, itself at the end of a single pass), weighted
// by the top 15 bits of the position's fraction.
template <int Bits, int Channels, bool Unity>
void MixInterpolated(const Voice& v, uint64_t position, int32_t* acc, uint32_t n) {
  const Samples<Bits> src = SamplesOf<Bits>(v);
  const uint32_t last = v.frames - 1;
  const uint32_t wrapTo = v.looping ? 0 : last;
  const int32_t gain = v.gain;
  const uint64_t step = v.step;
  for (size_t i = 0; i < n; ++i, position += step) {
    const auto index = static_cast<uint32_t>(position >> 32);
    const auto weight = static_cast<int32_t>((position >> 17) & 0x7FFF);
    const size_t a = size_t{index} * Channels;
    const size_t b = size_t{index < last ? index + 1 : wrapTo} * Channels;
    for (int c = 0; c < Channels; ++c) {
      const int32_t s0 = src[a + c];
      Add<Channels>(acc, i, c, Scale<Unity>(s0 + (((src[b + c] - s0) * weight) >> 15), gain));
    }
  }
}

// `count` source frames from `index` (each with a next one), K output frames each.
template <int Bits, int Channels, bool Unity, uint32_t K>
void MixWholeFrames(Samples<Bits> src, size_t index, int32_t* acc, size_t count, int32_t gain) {
  for (size_t f = 0; f < count; ++f) {
    for (int c = 0; c < Channels; ++c) {
      const int32_t s0 = src[(index + f) * Channels + c];
      const int32_t d = src[(index + f + 1) * Channels + c] - s0;
      for (uint32_t j = 0; j < K; ++j) {
        const auto weight = static_cast<int32_t>(j * (32768 / K));
        Add<Channels>(acc, f * K + j, c, Scale<Unity>(s0 + ((d * weight) >> 15), gain));
      }
    }
  }
}

// The same rule for a rate of 44100 / K when the position sits on a step: every
// source frame gives K output frames at weights 0, 1/K, ... (the usual 22050 Hz).
template <int Bits, int Channels, bool Unity, uint32_t K>
void MixUpsampled(const Voice& v, uint64_t position, int32_t* acc, uint32_t n) {
  const Samples<Bits> src = SamplesOf<Bits>(v);
  const uint32_t last = v.frames - 1;
  const uint32_t wrapTo = v.looping ? 0 : last;
  const int32_t gain = v.gain;
  auto index = static_cast<uint32_t>(position >> 32);
  auto phase = static_cast<uint32_t>(static_cast<uint32_t>(position) / v.step);
  size_t i = 0;
  const auto single = [&] {
    const size_t a = size_t{index} * Channels;
    const size_t b = size_t{index < last ? index + 1 : wrapTo} * Channels;
    const auto weight = static_cast<int32_t>(phase * (32768 / K));
    for (int c = 0; c < Channels; ++c) {
      const int32_t s0 = src[a + c];
      Add<Channels>(acc, i, c, Scale<Unity>(s0 + (((src[b + c] - s0) * weight) >> 15), gain));
    }
    ++i;
    if (++phase == K) {
      phase = 0;
      ++index;
    }
  };
  // A partial source frame left by the last block, then whole ones with the end of
  // the buffer kept out of the hot loop, then what is left one at a time.
  while (i < n && phase != 0) single();
  const size_t whole = std::min<size_t>((n - i) / K, last - std::min(index, last));
  MixWholeFrames<Bits, Channels, Unity, K>(src, index, acc + 2 * i, whole, gain);
  i += whole * K;
  index += static_cast<uint32_t>(whole);
  while (i < n) single();
}

template <int Bits, int Channels, bool Unity>
void MixSpan(const Voice& v, uint64_t position, int32_t* acc, uint32_t n) {
  // Positions are set on whole frames, so the fraction stays a multiple of the step.
  const auto onStep = [&] { return static_cast<uint32_t>(position) % v.step == 0; };
  if (v.step == kUnitStep) {
    MixDirect<Bits, Channels, Unity>(v, position, acc, n);
  } else if (v.step == kUnitStep / 2 && onStep()) {
    MixUpsampled<Bits, Channels, Unity, 2>(v, position, acc, n);
  } else if (v.step == kUnitStep / 4 && onStep()) {
    MixUpsampled<Bits, Channels, Unity, 4>(v, position, acc, n);
  } else {
    MixInterpolated<Bits, Channels, Unity>(v, position, acc, n);
  }
}

template <int Bits, int Channels>
void MixVoice(Voice& v, int32_t* acc, uint32_t frames) {
  const uint64_t end = uint64_t{v.frames} << 32;
  uint64_t position = v.position;
  uint32_t done = 0;
  while (done < frames) {
    const uint64_t left = (end - position + v.step - 1) / v.step;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, frames - done));
    if (v.gain == kUnityGain) {
      MixSpan<Bits, Channels, true>(v, position, acc + 2 * done, n);
    } else {
      MixSpan<Bits, Channels, false>(v, position, acc + 2 * done, n);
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

void StopVoice(Voice& voice) {
  if (!voice.playing) return;
  voice.playing = false;
  voice.looping = false;
  if (voice.onStop) voice.onStop();
}

void Mixer::Attach(Voice* voice) {
  voice->slot = voices_.size();
  voices_.push_back(voice);
}

void Mixer::Detach(Voice* voice) {
  if (voice->slot >= voices_.size() || voices_[voice->slot] != voice) return;
  Voice* last = voices_.back();
  voices_[voice->slot] = last;
  last->slot = voice->slot;
  voices_.pop_back();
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
  for (size_t i = 0; i < sum_.size(); ++i) {
    out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
  }
}

}  // namespace platform::audio
