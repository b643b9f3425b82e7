// An Ogg music streamed the way the music buffer reads it (the stream object of
// its entry, half a second of PCM per read, to the end) beside a plain ov_read
// loop over the same file into the same buffer. The music is 20 s of stereo
// 44.1 kHz made by oggenc when the benchmark starts.
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/temp_folder.h"
#include "common/interface.h"
#include "formats/sound/sound_data.h"
#include "platform/files/path_resolver.h"
#include "sound/sound_data.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 20;
constexpr uint32_t kHalfSecond = kRate * 4 / 2;  // bytes of 16-bit stereo

void Put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Two drifting tones, so the encoder has something to code, in a folder of the
// process's own (a folder kept between runs could hold another run's music). Empty, or
// what failed.
std::string MakeMusic(const benchsupport::TempFolder& folder) {
  if (!folder.ok()) return "no folder for the music";
  std::vector<uint8_t> wav;
  const uint32_t pcmBytes = kRate * kSeconds * 4;
  for (char c : std::string("RIFF")) wav.push_back(static_cast<uint8_t>(c));
  Put(wav, 36 + pcmBytes, 4);
  for (char c : std::string("WAVEfmt ")) wav.push_back(static_cast<uint8_t>(c));
  Put(wav, 16, 4);
  Put(wav, 1, 2);
  Put(wav, 2, 2);
  Put(wav, kRate, 4);
  Put(wav, kRate * 4, 4);
  Put(wav, 4, 2);
  Put(wav, 16, 2);
  for (char c : std::string("data")) wav.push_back(static_cast<uint8_t>(c));
  Put(wav, pcmBytes, 4);
  for (uint32_t i = 0; i < kRate * kSeconds; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double left = std::sin(t * (440 + 40 * std::sin(t)) * 6.2831853) * 12000;
    const double right = std::sin(t * (660 + 60 * std::sin(t * 0.7)) * 6.2831853) * 12000;
    Put(wav, static_cast<uint16_t>(static_cast<int16_t>(left)), 2);
    Put(wav, static_cast<uint16_t>(static_cast<int16_t>(right)), 2);
  }
  const std::filesystem::path source = folder.path() / "music.wav";
  if (!benchsupport::WriteFixture(source, wav)) return "the music's WAV cannot be written";
  const std::filesystem::path ogg = folder.path() / "music.ogg";
  const std::string command = "oggenc -Q -o '" + ogg.string() + "' '" + source.string() + "'";
  if (std::system(command.c_str()) != 0) return "oggenc could not make the music";
  return "";
}

struct Music {
  benchsupport::TempFolder folder{"sound-stream-bench"};
  std::string failure = MakeMusic(folder);
};

const Music& TheMusic() {
  static const Music music;
  return music;
}

void BM_MusicStream(benchmark::State& state) {
  const Music& music = TheMusic();
  if (!music.failure.empty()) return state.SkipWithError(music.failure.c_str());
  platform::Paths().SetBaseFolder(music.folder.path().string());
  std::vector<uint8_t> half(kHalfSecond);
  int64_t bytes = 0;
  for (auto _ : state) {
    ISoundData* data = pirra::CreateSoundData("music.ogg", 0, -1, nullptr);
    if (data == nullptr) {
      state.SkipWithError("the stream did not open");
      return;
    }
    int32_t got = 0;
    while (data->Read(half.data(), static_cast<int32_t>(half.size()), &got) && got > 0) {
      bytes += got;
      benchmark::DoNotOptimize(half.data());
    }
    data->Release();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_MusicStream)->Unit(benchmark::kMillisecond);

void BM_PlainOvRead(benchmark::State& state) {
  const Music& music = TheMusic();
  if (!music.failure.empty()) return state.SkipWithError(music.failure.c_str());
  const std::string path = (music.folder.path() / "music.ogg").string();
  std::vector<uint8_t> half(kHalfSecond);
  int64_t bytes = 0;
  for (auto _ : state) {
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
      state.SkipWithError("ov_fopen failed");
      return;
    }
    int section = 0;
    for (;;) {
      // One half second, filled by as many ov_read calls as it takes.
      uint32_t filled = 0;
      while (filled < half.size()) {
        const long n = ov_read(&file, reinterpret_cast<char*>(half.data()) + filled,
                               static_cast<int>(half.size() - filled), 0, 2, 1, &section);
        if (n <= 0) break;
        filled += static_cast<uint32_t>(n);
      }
      if (filled == 0) break;
      bytes += filled;
      benchmark::DoNotOptimize(half.data());
    }
    ov_clear(&file);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PlainOvRead)->Unit(benchmark::kMillisecond);

}  // namespace
