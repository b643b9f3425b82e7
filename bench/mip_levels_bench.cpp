// A texture's mip levels below its first, 8-bit BGRA, side 256 / 1024 / 2048: the
// CPU averaging the OpenGL device does on unlock, beside glGenerateMipmap on the same
// (llvmpipe) context once its internal shaders are compiled. The driver's first call
// in a process also compiles those shaders (first_call_ms), at every start, as Mesa
// caches none of them: what moved the levels to the CPU.
// 2026-12-15, Release, cores 0-1, load 3-6, medians of 3: CPU 0.08 / 1.28 / 5.5 ms,
// driver 0.59 / 2.7 / 9.1 ms (wall; it draws on its own threads) with a first call
// of 69 / 73 / 148 ms.
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/gl_bench_support.h"
#include "platform/gpu/device.h"
#include "platform/gpu/mip_levels.h"

namespace {

using namespace platform::gpu;

std::vector<uint8_t> RandomTexels(uint32_t side) {
  std::vector<uint8_t> bytes(size_t{side} * side * 4);
  std::mt19937 random(side);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

void BM_MipLevelsOnCpu(benchmark::State& state) {
  const auto side = static_cast<uint32_t>(state.range(0));
  std::vector<std::vector<uint8_t>> chain{RandomTexels(side)};
  for (uint32_t s = side; s > 1; s = HalvedSide(s))
    chain.emplace_back(size_t{HalvedSide(s)} * HalvedSide(s) * 4);
  for (auto _ : state) {
    uint32_t s = side;
    for (size_t level = 1; level < chain.size(); ++level, s = HalvedSide(s)) {
      HalveRegion(MipTexels::kUnorm8, 4, chain[level - 1].data(), s, s, chain[level].data(),
                  {0, 0, HalvedSide(s), HalvedSide(s)});
    }
    benchmark::DoNotOptimize(chain.back().data());
  }
}
BENCHMARK(BM_MipLevelsOnCpu)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_MipLevelsByDriver(benchmark::State& state) {
  benchsupport::CBenchOptions options;
  graphengine::CGraphEngine* engine = benchsupport::StartEngine(options);
  if (engine == nullptr) return state.SkipWithError("no OpenGL device");
  const auto side = static_cast<GLsizei>(state.range(0));
  const std::vector<uint8_t> texels = RandomTexels(static_cast<uint32_t>(side));
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
  const auto start = std::chrono::steady_clock::now();
  glGenerateMipmap(GL_TEXTURE_2D);
  glFinish();
  state.counters["first_call_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (auto _ : state) {
    glGenerateMipmap(GL_TEXTURE_2D);
    glFinish();
  }
  glDeleteTextures(1, &texture);
  benchsupport::StopEngine(engine);
}
BENCHMARK(BM_MipLevelsByDriver)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
