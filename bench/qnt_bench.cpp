// QNT decode of a 1920 x 1080 picture against zlib's uncompress of the same planes.
// Ours / zlib, medians of 5 (Release, shared machine):
//   BEFORE: RGB 54.3 / 28.3 ms = 1.92x, RGBA 62.9 / 33.7 ms = 1.87x
//   one pass per plane into the surface: RGB 42.2 / 28.1 = 1.50x, RGBA 49.2 / 35.4 = 1.39x
//   colour rows unpredicted in SSE2: RGB 30.9 / 28.4 = 1.09x, RGBA 43.1 / 34.3 = 1.26x
//   AFTER, alpha in the colour pass's fourth lane: RGB 33.4 / 29.7 = 1.12x,
//   RGBA 38.7 / 36.5 = 1.06x (noisy: RGB 1.09-1.17x, RGBA 1.01-1.09x over runs)
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/base_engines.h"
#include "tools/writers/cg_writers.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Smooth gradients with a little noise: planes that pack like drawn pictures,
// not like noise, so inflate does not dominate either side.
const std::vector<uint8_t>& File(bool alpha) {
  static const auto make = [](bool withAlpha) {
    tools::ImagePixels image{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight * 4)};
    std::mt19937 random(5);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        uint8_t* p = image.bgra.data() + (size_t{static_cast<uint32_t>(y)} * kWidth + x) * 4;
        const uint32_t noise = random() & 7;
        p[0] = static_cast<uint8_t>(x / 8 + noise);
        p[1] = static_cast<uint8_t>(y / 5 + noise);
        p[2] = static_cast<uint8_t>((x + y) / 12 + noise);
        p[3] = static_cast<uint8_t>(x < kWidth / 2 ? 255 : y / 5 + noise);
      }
    }
    tools::QntOptions options;
    options.alpha = withAlpha;
    options.level = 6;
    return tools::WriteQNT(image, options);
  };
  static const std::vector<uint8_t> rgb = make(false);
  static const std::vector<uint8_t> rgba = make(true);
  return alpha ? rgba : rgb;
}

int32_t Field(const std::vector<uint8_t>& file, size_t at) {
  return static_cast<int32_t>(uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 |
                              uint32_t{file[at + 2]} << 16 | uint32_t{file[at + 3]} << 24);
}

void BM_Qnt_Ours(benchmark::State& state) {
  const auto& file = File(state.range(0) != 0);
  benchsupport::DecodeEachIteration(state, file);
}
BENCHMARK(BM_Qnt_Ours)->Arg(0)->Arg(1)->ArgName("alpha")->Unit(benchmark::kMillisecond);

// The planes' packed bytes inflated into buffers made, not zero-filled, for each
// picture, as a decoder must.
void BM_Qnt_ZlibUncompress(benchmark::State& state) {
  const auto& file = File(state.range(0) != 0);
  const size_t header = static_cast<size_t>(Field(file, 8));
  const auto colourSize = static_cast<size_t>(Field(file, 36));
  const auto alphaSize = static_cast<size_t>(Field(file, 40));
  const size_t plane = size_t{kWidth} * kHeight;
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> colour(new uint8_t[plane * 3]);
    uLongf length = plane * 3;
    uncompress(colour.get(), &length, file.data() + header, static_cast<uLong>(colourSize));
    benchmark::DoNotOptimize(colour.get());
    if (alphaSize > 0) {
      std::unique_ptr<uint8_t[]> alpha(new uint8_t[plane]);
      length = plane;
      uncompress(alpha.get(), &length, file.data() + header + colourSize,
                 static_cast<uLong>(alphaSize));
      benchmark::DoNotOptimize(alpha.get());
    }
  }
}
BENCHMARK(BM_Qnt_ZlibUncompress)->Arg(0)->Arg(1)->ArgName("alpha")->Unit(benchmark::kMillisecond);

}  // namespace
