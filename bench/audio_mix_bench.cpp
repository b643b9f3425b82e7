// One 10 ms block (441 frames) of 64 looping voices through the audio mixer,
// beside a plain int32 summing loop over 64 ready-made output-format streams
// and SDL_MixAudioFormat over the same streams.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/audio/audio.h"

namespace {

constexpr uint32_t kBlockFrames = 441;
constexpr int kVoices = 64;

using platform::audio::WaveFormat;

WaveFormat Format(uint32_t rate, uint16_t bits, uint16_t channels) {
  WaveFormat f;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = bits;
  f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.avgBytesPerSec = rate * f.blockAlign;
  return f;
}

std::vector<uint8_t> Noise(uint32_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(bytes);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// 64 voices of one second each. state.range(0): 0 keeps every voice in the output
// format at level 0; 1 mixes the formats the sound engine plays (44100 and 22050 Hz,
// 8 and 16 bits, mono and stereo) at levels below 0; 2 adds rates that take the
// general interpolation (48000, 32000, 11025 Hz).
void MixerBlock(benchmark::State& state) {
  const WaveFormat engine[] = {Format(44100, 16, 2), Format(22050, 16, 2), Format(22050, 8, 1),
                               Format(44100, 8, 1),  Format(22050, 16, 1), Format(44100, 8, 2)};
  const WaveFormat odd[] = {Format(48000, 16, 2), Format(32000, 16, 1), Format(11025, 8, 1),
                            Format(44100, 16, 2), Format(22050, 16, 2), Format(22050, 8, 1)};
  const auto kinds = state.range(0) == 2 ? odd : engine;
  const bool mixed = state.range(0) != 0;
  auto device = platform::audio::CreateRecordingAudioDevice();
  std::vector<std::unique_ptr<platform::audio::IAudioBuffer>> voices;
  for (int i = 0; i < kVoices; ++i) {
    const WaveFormat& format = mixed ? kinds[i % 6] : kinds[0];
    const std::vector<uint8_t> bytes = Noise(format.avgBytesPerSec, i);
    auto voice = device->CreateBuffer(format, format.avgBytesPerSec);
    void* r1 = nullptr;
    uint32_t s1 = 0;
    voice->Lock(0, 0, &r1, &s1, nullptr, nullptr, true);
    std::memcpy(r1, bytes.data(), s1);
    voice->Unlock(r1, s1, nullptr, 0);
    voice->SetVolume(mixed ? -(i * 37 % 1200) : 0);
    voice->Play(true);
    voices.push_back(std::move(voice));
  }
  std::vector<int16_t> out(kBlockFrames * 2);
  for (auto _ : state) {
    device->Render(out.data(), kBlockFrames);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlockFrames * kVoices));
}
BENCHMARK(MixerBlock)->Arg(0)->Arg(1)->Arg(2);

// One second of output-format sound per voice, read a block further each time as the
// mixer reads its voices, so both sides move the same bytes.
struct Streams {
  std::vector<std::vector<int16_t>> data;
  uint32_t frame = 0;

  Streams() {
    for (int i = 0; i < kVoices; ++i) {
      const std::vector<uint8_t> bytes = Noise(44100 * 4, i);
      std::vector<int16_t> s(44100 * 2);
      std::memcpy(s.data(), bytes.data(), bytes.size());
      data.push_back(std::move(s));
    }
  }
  size_t Next() {
    const size_t at = size_t{frame} * 2;
    frame = frame + kBlockFrames > 44100 - kBlockFrames ? 0 : frame + kBlockFrames;
    return at;
  }
};

void PlainInt32Sum(benchmark::State& state) {
  Streams streams;
  std::vector<int32_t> sum(kBlockFrames * 2);
  std::vector<int16_t> out(kBlockFrames * 2);
  for (auto _ : state) {
    const size_t at = streams.Next();
    std::fill(sum.begin(), sum.end(), 0);
    for (const auto& s : streams.data) {
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += s[at + i];
    }
    for (size_t i = 0; i < sum.size(); ++i) {
      out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlockFrames * kVoices));
}
BENCHMARK(PlainInt32Sum);

void SdlMixAudioFormat(benchmark::State& state) {
  Streams streams;
  std::vector<int16_t> out(kBlockFrames * 2);
  for (auto _ : state) {
    const size_t at = streams.Next();
    std::fill(out.begin(), out.end(), 0);
    for (const auto& s : streams.data) {
      SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()),
                         reinterpret_cast<const Uint8*>(s.data() + at), AUDIO_S16SYS,
                         kBlockFrames * 4, SDL_MIX_MAXVOLUME);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlockFrames * kVoices));
}
BENCHMARK(SdlMixAudioFormat);

}  // namespace
