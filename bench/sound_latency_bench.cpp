// Sound effects through SDL's dummy driver (SDL_AUDIODRIVER=dummy): the time from
// a buffer's Play to its first mixed sample and the time Stop takes, and the CPU
// that 64 looping effects cost per second of sound through the engine's buffers
// beside the same 64 voices looping by themselves (the SDL callback's mixing
// alone; goal: within 3x). Reported as counters: cpu_ms_per_s is process CPU
// milliseconds per second of sound. And the cost of starting and stopping 1,000
// and 10,000 effects at once, per effect (the same at both counts).
//
// Release, the process on one core (taskset), same sitting, before -> after the
// per-effect play threads (1 ms polls) gave way to one waiter for pass ends:
//   64 looping effects: 393 -> 9.9 CPU ms/s; the voices alone 9.1 / 8.0 (43x -> 1.2x)
//   Play to first sample: 22.6 -> 22.8 ms (the dummy driver's block); Stop 0.30 -> 0.014 ms
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/main_system.h"
#include "platform/audio/audio.h"
#include "platform/clock.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"

namespace {

namespace audio = platform::audio;
using Steady = std::chrono::steady_clock;

constexpr int kEffects = 64;

class HostTimer final : public ITimer {
 public:
  void Nop() override {}
  uint32_t GetTime() override { return static_cast<uint32_t>(platform::NowMs()); }
};

// SDL's device, remembering the voices the engine makes so their cursors can be read.
class SeenDevice final : public audio::IAudioDevice {
 public:
  explicit SeenDevice(audio::IAudioDevice* sdl) : sdl_(sdl) {}
  const audio::WaveFormat& OutputFormat() const override { return sdl_->OutputFormat(); }
  std::unique_ptr<audio::IAudioBuffer> CreateBuffer(const audio::WaveFormat& format,
                                                    uint32_t bytes) override {
    auto voice = sdl_->CreateBuffer(format, bytes);
    std::lock_guard lock(mutex_);
    last_ = voice.get();
    return voice;
  }
  audio::IAudioBuffer* Last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  audio::IAudioDevice* sdl_;
  std::mutex mutex_;
  audio::IAudioBuffer* last_ = nullptr;
};

std::vector<uint8_t> Wave(uint32_t frames) {
  std::vector<uint8_t> b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t bytes = frames * 4;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put(36 + bytes, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4);
  put(1, 2);
  put(2, 2);
  put(44100, 4);
  put(44100 * 4, 4);
  put(4, 2);
  put(16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put(bytes, 4);
  for (uint32_t i = 0; i < frames * 2; ++i) put(static_cast<uint16_t>(1000 + (i % 700)), 2);
  return b;
}

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The SDL device and the engine's sound device over it, for one benchmark.
struct World {
  World() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string error;
    sdl = audio::OpenAudioDevice(audio::Backend::kSdl, &error);
    if (sdl == nullptr) return;
    seen = std::make_unique<SeenDevice>(sdl.get());
    audio::SetAudioDeviceOverride(seen.get());
    pirra::SetSoundTimer(&timer);
    device = new pirra::CDirectSound();
    if (!device->Bind(nullptr, nullptr, nullptr, nullptr, nullptr)) {
      device->Release();
      device = nullptr;
    }
  }
  ~World() {
    if (device != nullptr) device->Release();
    pirra::SetSoundTimer(nullptr);
    audio::SetAudioDeviceOverride(nullptr);
  }
  pirra::CDirectSoundBuffer* Buffer(int32_t number, const std::vector<uint8_t>& wave) {
    auto* buffer = dynamic_cast<pirra::CDirectSoundBuffer*>(device->GetSoundBuffer(number));
    if (buffer == nullptr ||
        !buffer->PrepareFromMemory(wave.data(), static_cast<int32_t>(wave.size())))
      return nullptr;
    return buffer;
  }

  HostTimer timer;
  std::unique_ptr<audio::IAudioDevice> sdl;
  std::unique_ptr<SeenDevice> seen;
  pirra::CDirectSound* device = nullptr;
};

uint32_t Cursor(audio::IAudioBuffer* voice) {
  uint32_t play = 0, write = 0;
  voice->GetCurrentPosition(&play, &write);
  return play;
}

// Play to the first mixed sample (the voice's cursor leaving 0), then Stop's own time.
void BM_PlayToFirstSampleAndStop(benchmark::State& state) {
  World world;
  if (world.device == nullptr) {
    state.SkipWithError("no SDL audio");
    return;
  }
  pirra::CDirectSoundBuffer* buffer = world.Buffer(1, Wave(44100));
  audio::IAudioBuffer* voice = world.seen->Last();
  if (buffer == nullptr || voice == nullptr) {
    state.SkipWithError("the effect does not prepare");
    return;
  }
  buffer->SetLoopCount(0);
  double stopMs = 0;
  for (auto _ : state) {
    const auto start = Steady::now();
    buffer->Play();
    while (Cursor(voice) == 0) {
      if (Steady::now() - start > std::chrono::seconds(5)) {
        state.SkipWithError("no sample was mixed");
        return;
      }
      std::this_thread::yield();
    }
    const auto first = Steady::now();
    buffer->Stop();
    const auto stopped = Steady::now();
    voice->SetCurrentPosition(0);
    state.SetIterationTime(std::chrono::duration<double>(first - start).count());
    stopMs += std::chrono::duration<double, std::milli>(stopped - first).count();
  }
  state.counters["stop_ms"] = benchmark::Counter(stopMs / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlayToFirstSampleAndStop)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

// 64 looping effects for one second of sound; arg 1: through their play threads,
// arg 0: the voices looping by themselves.
void BM_LoopingEffectsCpu(benchmark::State& state) {
  const bool threads = state.range(0) == 1;
  World world;
  if (world.device == nullptr) {
    state.SkipWithError("no SDL audio");
    return;
  }
  const std::vector<uint8_t> wave = Wave(4410);
  std::vector<pirra::CDirectSoundBuffer*> buffers;
  std::vector<audio::IAudioBuffer*> voices;
  for (int32_t n = 1; n <= kEffects; ++n) {
    pirra::CDirectSoundBuffer* buffer = world.Buffer(n, wave);
    if (buffer == nullptr) {
      state.SkipWithError("an effect does not prepare");
      return;
    }
    buffer->SetLoopCount(0);
    buffers.push_back(buffer);
    voices.push_back(world.seen->Last());
  }
  double cpuMs = 0, soundS = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < buffers.size(); ++i) {
      if (threads)
        buffers[i]->Play();
      else
        voices[i]->Play(true);
    }
    const double cpu0 = ProcessCpuMs();
    const auto start = Steady::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cpuMs += ProcessCpuMs() - cpu0;
    soundS += std::chrono::duration<double>(Steady::now() - start).count();
    for (size_t i = 0; i < buffers.size(); ++i) {
      if (threads)
        buffers[i]->Stop();
      else
        voices[i]->Stop();
    }
  }
  state.counters["cpu_ms_per_s"] = benchmark::Counter(cpuMs / soundS);
}
BENCHMARK(BM_LoopingEffectsCpu)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Every effect started, then every one stopped, as a frame might.
void BM_StartStopEffects(benchmark::State& state) {
  World world;
  if (world.device == nullptr) {
    state.SkipWithError("no SDL audio");
    return;
  }
  const std::vector<uint8_t> wave = Wave(441);
  std::vector<pirra::CDirectSoundBuffer*> buffers;
  for (int32_t n = 1; n <= state.range(0); ++n) {
    pirra::CDirectSoundBuffer* buffer = world.Buffer(n, wave);
    if (buffer == nullptr) {
      state.SkipWithError("an effect does not prepare");
      return;
    }
    buffers.push_back(buffer);
  }
  for (auto _ : state) {
    for (pirra::CDirectSoundBuffer* buffer : buffers) buffer->Play();
    for (pirra::CDirectSoundBuffer* buffer : buffers) buffer->Stop();
  }
  state.counters["ns_per_effect"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StartStopEffects)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
