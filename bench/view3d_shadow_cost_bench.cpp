// What shadows cost on the offscreen OpenGL device (llvmpipe headless): the frame of
// an 8 x 8 ground with a cube over it at 320 x 240 and 640 x 480, drawn without
// shadows, with shadow mode 2 and the ps_shadowmap.fx that cut every caster in its
// shader (bench/data/ps_shadowmap_cut_in_every_caster.fx: no caster kept the device's
// early depth test) and with the tree's own, whose cut is a variant of its own that
// only alpha-tested casters get. Shadows' own cost is a row's less the row without.
//
// Instructions are counted by callgrind over the whole process with llvmpipe on the
// main thread, as the SSAO bench counts them (view3d_ssao_bench.cpp):
//   LP_NUM_THREADS=0 ZORNA_BENCH_EXTRA_FRAMES=10 valgrind --tool=callgrind
//     --callgrind-out-file=/dev/null zorna_bench
//     --benchmark_filter='BM_ShadowCostFrame/2/320/' --benchmark_min_time=0
// less the same with ZORNA_BENCH_EXTRA_FRAMES=0, over 10.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "bench/view3d_bench_game.h"
#include "engine3d/resource/resource_manager.h"
#include "platform/ui/message_box.h"
#include "tools/view3d_options.h"
#include "tools/view3d_scene.h"

namespace {

using benchsupport::BenchGame;

enum Shader : int64_t { kWithout = 0, kCutInEveryCaster = 1, kNow = 2 };

void BM_ShadowCostFrame(benchmark::State& state) {
  platform::SetTranscriptToStderr(false);
  BenchGame game;
  game.Pack({{harroengine::MakePolFileName("box"), tools::WritePOL(benchsupport::CubeModel())},
             {"box\\skin.tga", benchsupport::GreyTexture()}});
  const auto shader = static_cast<Shader>(state.range(0));
  if (shader == kCutInEveryCaster) {
    game.ReplaceShader("ShadowMap/ps_shadowmap.fx",
                       "bench/data/ps_shadowmap_cut_in_every_caster.fx");
  }
  tools::View3dOptions o = benchsupport::EffectViewOptions(game.path(), state.range(1));
  o.shadowMode = shader != kWithout ? 2 : 0;
  o.hasShadowLightDirection = true;
  o.shadowLightDirection = {0.5f, -1.0f, 0.4f};
  // Two boxes, one flattened into the ground: casters that receive.
  o.instances.push_back({"box", {0.0f, -0.45f, 0.0f}});
  o.instances.push_back({"box", {0.0f, 0.8f, 0.0f}});
  o.casters = {0, 1};
  benchsupport::TimeViewFrames(state, o);
}
BENCHMARK(BM_ShadowCostFrame)
    ->ArgsProduct({{kWithout, kCutInEveryCaster, kNow}, {320, 640}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
