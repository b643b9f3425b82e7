// Loading an SWF movie of 20 bitmaps of 512 x 512 against zlib inflating the same
// bitmap streams alone: the reader's own cost is what lies between the two.
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/compression.h"
#include "parts/swf/swf_movie.h"
#include "tools/writers/swf_writer.h"

namespace {

constexpr int kBitmaps = 20;
constexpr int kSide = 512;
constexpr size_t kPixelBytes = size_t{kSide} * kSide * 4;

struct Fixture {
  std::vector<uint8_t> movie;
  std::vector<std::vector<uint8_t>> streams;  // each bitmap's zlib stream
};

// Pictures as drawn art is: gradients with some noise, so they pack about 3:1.
const Fixture& Movie() {
  static const Fixture fixture = [] {
    Fixture f;
    std::mt19937 rng(11);
    std::vector<uint8_t> tags;
    for (int i = 0; i < kBitmaps; ++i) {
      std::vector<uint8_t> argb(kPixelBytes);
      for (size_t p = 0; p < argb.size(); p += 4) {
        const size_t x = (p / 4) % kSide, y = (p / 4) / kSide;
        argb[p] = 0xFF;
        argb[p + 1] = static_cast<uint8_t>(x + i);
        argb[p + 2] = static_cast<uint8_t>(y + (rng() & 7));
        argb[p + 3] = static_cast<uint8_t>((x ^ y) >> 2);
      }
      const auto tag =
          tools::SwfDefineBitsLossless(static_cast<uint16_t>(i + 1), 5, kSide, kSide, argb, true);
      f.streams.emplace_back(tag.begin() + 6 + 7, tag.end());  // long header, then 7 bytes
      tags.insert(tags.end(), tag.begin(), tag.end());
    }
    const auto end = tools::SwfEnd();
    tags.insert(tags.end(), end.begin(), end.end());
    f.movie = tools::WriteSwf({}, tags, false);
    return f;
  }();
  return fixture;
}

void SwfLoadBitmaps(benchmark::State& state) {
  const Fixture& f = Movie();
  IDecompressor* decompressor = selk::CreateDecompressor();
  partsengine::SwfMovie movie(decompressor);
  for (auto _ : state) {
    if (!movie.Parse(f.movie.data(), f.movie.size())) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(movie.Tags().data());
  }
  movie.Reset();
  decompressor->Release();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBitmaps * kPixelBytes));
}
BENCHMARK(SwfLoadBitmaps)->Unit(benchmark::kMillisecond);

void ZlibInflateBitmaps(benchmark::State& state) {
  const Fixture& f = Movie();
  for (auto _ : state) {
    for (const auto& stream : f.streams) {
      std::vector<uint8_t> out(kPixelBytes);
      uLongf size = out.size();
      if (uncompress(out.data(), &size, stream.data(), stream.size()) != Z_OK)
        state.SkipWithError("inflate failed");
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBitmaps * kPixelBytes));
}
BENCHMARK(ZlibInflateBitmaps)->Unit(benchmark::kMillisecond);

}  // namespace
