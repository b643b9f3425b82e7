// Loading an SWF movie of 20 bitmaps of 512 x 512 against zlib inflating the same
// bitmap streams alone: the reader's own cost is what lies between the two. Then
// playing one frame that moves 100 display items, against the 16.7 ms of a frame.
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/parts_bench_world.h"
#include "common/compression.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "parts/contents/flash_sprite.h"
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

constexpr int32_t kItems = 100;

// The program's one set of engines, shared with every parts benchmark: a set made
// here would replace the surface factories the parts world's engines hold.
bool SpriteEngineReady() {
  return partsbench::TheWorld().ok;
}

// Frame 1 places a 32 x 32 bitmap at depths 1 to 100; each of the 60 frames after
// it moves all 100.
std::vector<uint8_t> MovingMovie() {
  std::vector<uint8_t> tags =
      tools::SwfDefineBitsLossless(1, 5, 32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xC0), true);
  const auto append = [&](const std::vector<uint8_t>& tag) {
    tags.insert(tags.end(), tag.begin(), tag.end());
  };
  append(tools::SwfDefineShape(2, {0, 640, 0, 640}, {{0x41, 1, 0, 0, 0}}));
  for (int frame = 0; frame <= 60; ++frame) {
    for (uint16_t depth = 1; depth <= kItems; ++depth) {
      tools::SwfPlacement place;
      place.depth = depth;
      if (frame == 0) place.character = 2;
      place.move = frame != 0;
      place.matrix = tools::SwfMatrixFields{};
      place.matrix->translateX = (depth * 97 + frame * 20) % 600 * 20;
      place.matrix->translateY = (depth * 31 + frame * 10) % 440 * 20;
      append(tools::SwfPlaceObject2(place));
    }
    append(tools::SwfShowFrame());
  }
  append(tools::SwfEnd());
  return tools::WriteSwf({}, tags, false);
}

void SwfPlayFrame(benchmark::State& state) {
  if (!SpriteEngineReady()) {
    state.SkipWithError("no sprite engine");
    return;
  }
  int32_t base = 20000;
  ISurfaceFactory* factory = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  IGraph* graph = graph::GetGraph();
  IDecompressor* decompressor = selk::CreateDecompressor();
  partsengine::PartsSoundPool pool;
  auto* flash =
      new partsengine::CFlashSprite({&base, &factory, &graph}, pool, nullptr, decompressor);
  if (!flash->LoadBytes("bench.swf", MovingMovie())) state.SkipWithError("load failed");
  flash->StepFrame();  // frame 1 places the items, untimed as after every rewind
  for (auto _ : state) {
    if (flash->IsEnded()) {
      state.PauseTiming();
      flash->Rewind();
      flash->StepFrame();  // frame 1 places the items
      state.ResumeTiming();
    }
    if (!flash->StepFrame()) state.SkipWithError("step failed");
    flash->Build(0, 0, 0, 1, 1, 0, 0, 0);
  }
  flash->Release();
  pool.Destroy();
  decompressor->Release();
  // How many such frames fit in one 60 Hz frame.
  state.counters["frames_per_16.7ms"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 0.0167, benchmark::Counter::kIsRate);
}
BENCHMARK(SwfPlayFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
