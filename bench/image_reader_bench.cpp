// The CG decoder's readers of uncompressed pictures, 1920 x 1080, through the decoder
// as a game asks for them: TGA (type 2 and run-length type 10) beside BMP, whose reader
// does the same work a row at a time. Every reader asks whether the game is ending as
// a row begins (every 64 rows).
// ReadTGA's instructions a pixel (callgrind, Release; the surface's zero fill of 4 a
// pixel included), 24 / 32 bits, type 2 and type 10, with BMP's beside them:
//   before the end was asked for: type 2 25.0 / 21.0, type 10 49.9 / 45.9
//   asked at every pixel:         type 2 29.0 / 25.0, type 10 50.8 / 46.8 (1.16-1.19x)
//   AFTER, asked as a row begins, a row's stretch copied at a time:
//                                 type 2 15.0 / 10.0, type 10 42.7 / 39.9 (0.48-0.87x)
//   BMP                           15.1 / 19.1
// Medians of 3: type 2 2.0 / 1.3 ms, type 10 13.6 / 13.3 ms, BMP 2.7 / 2.0 ms.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/base_engines.h"
#include "tools/writers/image_writers.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Runs of 1 to 8 equal pixels: run-length packets of both kinds, as a drawn picture
// packs.
const tools::ImagePixels& Picture() {
  static const tools::ImagePixels image = [] {
    tools::ImagePixels made{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight * 4)};
    std::mt19937 random(11);
    uint32_t value = 0;
    int run = 0;
    for (size_t at = 0; at < made.bgra.size(); at += 4) {
      if (run-- <= 0) {
        value = static_cast<uint32_t>(random());
        run = static_cast<int>(random() % 8);
      }
      for (int c = 0; c < 4; ++c) made.bgra[at + c] = static_cast<uint8_t>(value >> (8 * c));
    }
    return made;
  }();
  return image;
}

enum Kind : int64_t { kTga, kTgaRunLength, kBmp };

std::vector<uint8_t> File(int64_t kind, int32_t depth) {
  switch (kind) {
    case kTga:
      return tools::WriteTGA(Picture(), {depth, false, true});
    case kTgaRunLength:
      return tools::WriteTGA(Picture(), {depth, true, true});
    default:
      return tools::WriteBMP(Picture(), {depth});
  }
}

void BM_ImageReader(benchmark::State& state) {
  const std::vector<uint8_t> file = File(state.range(0), static_cast<int32_t>(state.range(1)));
  benchsupport::DecodeEachIteration(state, file);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ImageReader)
    ->ArgsProduct({{kTga, kTgaRunLength, kBmp}, {24, 32}})
    ->ArgNames({"kind", "depth"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
