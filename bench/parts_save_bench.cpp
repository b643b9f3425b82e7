// The script function Save of 2000 parts (the state image written, deflated at zlib's
// default level and packed into the array's words) beside zlib's own compress2 of
// the same image bytes: the difference is the image writer and the packing. Each
// part shows the 16 x 16 tile, with a position, an alpha and a parent every third.
// Load is measured against making the same parts by calls.
// Medians (Release, taskset -c 3 on a shared machine, +-15% from run to run), a
// 588 KB image: Save 5.0 to 5.3 ms against compress2 4.3 ms (1.2x); of that the
// image takes about 1.1 ms, the rest is the compressor. Written one append per
// field, Save took 6.3 ms (1.56x). Load takes 9.2 ms against 3.3 ms by calls,
// most of it allocating and freeing parts. It took 73 ms against 26 ms while the
// sprite engine's search for an unused sprite number walked the run of used
// numbers from 8000 for every new sprite (a load's new parts make theirs while
// the old parts still hold theirs); the sprite tables now keep their runs.
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/parts_bench_world.h"
#include "common/file_image.h"
#include "parts/contents/cg_sprite.h"
#include "parts/parts_engine.h"
#include "parts/parts_engine_library_internal.h"
#include "parts/parts_list.h"

namespace {

using namespace partsbench;

constexpr int32_t kParts = 2000;

bool BuildParts() {
  if (!TheWorld().ok) return false;
  partsengine::CPartsEngine& engine = *partsengine::GetPartsEngine();
  if (!engine.Init()) return false;
  partsengine::CPartsList& list = *engine.PartsList();
  for (int32_t n = 1; n <= kParts; ++n) {
    partsengine::CParts* part = list.GetParts(n);
    if (!part->GetCGSprite(1)->SetCG("tile", 0)) return false;
    part->SetPos(n % 600, n % 440);
    part->SetAlpha(200);
    if (n % 3 == 0) part->SetParentPartsNumber(n - 1);
  }
  engine.Update(16, false, true);
  return true;
}

std::vector<uint8_t> Image() {
  fileimage::CFileImageMaker maker;
  partsengine::GetPartsEngine()->Save(maker);
  return maker.bytes;
}

void PartsSave(benchmark::State& state) {
  if (!BuildParts()) {
    state.SkipWithError("set-up failed");
    return;
  }
  partsengine::CPartsEngine& engine = *partsengine::GetPartsEngine();
  std::vector<int32_t> words;
  for (auto _ : state) {
    if (!partsengine::library::PackStateImage(engine, true, words)) state.SkipWithError("save");
    benchmark::DoNotOptimize(words.data());
  }
  state.counters["image_bytes"] = static_cast<double>(Image().size());
}
BENCHMARK(PartsSave)->Unit(benchmark::kMicrosecond);

void Compress2SameImage(benchmark::State& state) {
  if (!BuildParts()) {
    state.SkipWithError("set-up failed");
    return;
  }
  const std::vector<uint8_t> image = Image();
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(image.size())));
  for (auto _ : state) {
    uLongf size = static_cast<uLongf>(out.size());
    compress2(out.data(), &size, image.data(), static_cast<uLong>(image.size()),
              Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(Compress2SameImage)->Unit(benchmark::kMicrosecond);

void PartsLoad(benchmark::State& state) {
  if (!BuildParts()) {
    state.SkipWithError("set-up failed");
    return;
  }
  partsengine::CPartsEngine& engine = *partsengine::GetPartsEngine();
  std::vector<int32_t> words;
  if (!partsengine::library::PackStateImage(engine, true, words)) {
    state.SkipWithError("save");
    return;
  }
  for (auto _ : state) {
    if (!partsengine::library::UnpackStateImage(engine, words.data(), words.size())) {
      state.SkipWithError("load");
    }
  }
}
BENCHMARK(PartsLoad)->Unit(benchmark::kMicrosecond);

// The same scene made by the calls a script would make, after releasing every part.
void PartsMadeByCalls(benchmark::State& state) {
  if (!BuildParts()) {
    state.SkipWithError("set-up failed");
    return;
  }
  partsengine::CPartsList& list = *partsengine::GetPartsEngine()->PartsList();
  for (auto _ : state) {
    list.ReleaseAllParts();
    for (int32_t n = 1; n <= kParts; ++n) {
      partsengine::CParts* part = list.GetParts(n);
      part->GetCGSprite(1)->SetCG("tile", 0);
      part->SetPos(n % 600, n % 440);
      part->SetAlpha(200);
      if (n % 3 == 0) part->SetParentPartsNumber(n - 1);
    }
  }
}
BENCHMARK(PartsMadeByCalls)->Unit(benchmark::kMicrosecond);

}  // namespace
