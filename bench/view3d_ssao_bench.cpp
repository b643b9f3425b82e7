// SSAO's cost on the offscreen OpenGL device (llvmpipe headless): the frame of
// zorna-tool view3d's SSAO scene (an 8 x 8 ground and a cube floating over it, the
// camera of the edge reproductions) drawn without SSAO, with the ps_ssao.fx of the
// tree before the edge work (bench/data/ps_ssao_before_edges.fx: pairs off the frame
// left out, nothing carried past the edge) and with the tree's own, at 320 x 240 and
// 640 x 480. The engine is this tree's for all three (the Z map's guard band and the
// occlusion's blur margin included): the rows set the shaders' cost side by side;
// SSAO's own cost is a row's less the row without SSAO.
//
// Instructions are counted by callgrind over the whole process with llvmpipe on the
// main thread (LP_NUM_THREADS=0: the counts repeat to the instruction), each row run
// alone with ZORNA_BENCH_EXTRA_FRAMES=0 and =10 and --benchmark_min_time=0 (one timed
// frame); a frame's count is the difference over 10:
//   LP_NUM_THREADS=0 ZORNA_BENCH_EXTRA_FRAMES=10 valgrind --tool=callgrind
//     --callgrind-out-file=/dev/null zorna_bench --benchmark_filter='BM_SsaoFrame/2/320/'
//     --benchmark_min_time=0
// Measured 2026-12-16, Release, in M instructions a frame (SSAO's own: the row less
// the row without SSAO):
//   320 x 240   without 7.7    before 118.6 (own 110.9)   now 123.2 (own 115.4): 1.04x
//   640 x 480   without 28.8   before 460.2 (own 431.4)   now 478.0 (own 449.2): 1.04x
// The whole trees, zorna-tool view3d at 320 x 240 and 640 x 480 (the sample's ground
// and totem, camera -1.5,3.2,-4.2,-15,-33, projection 0.5,50,60), one frame and the
// start with --ssao less the same without (callgrind, llvmpipe's own threads, each
// the second of two runs with the shader cache warm), SSAO's own cost in M:
//   the tree before the edge work   168.7 / 557.4
//   the tree with it                266.3 / 934.4   (1.58x / 1.68x)
//   this tree                       183.0 / 603.1   (1.08x / 1.08x)
// This tree's ps_ssao.fx costs 4% over the one before; the rest of its 8% is the Z
// map's guard band (at 320 x 240 40 pixels a side: 400 x 320 texels for 320 x 240) and
// the occlusion's blur margin.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/view3d_bench_game.h"
#include "engine3d/resource/resource_manager.h"
#include "platform/ui/message_box.h"
#include "tools/view3d_options.h"
#include "tools/view3d_scene.h"

namespace {

using benchsupport::BenchGame;

enum Shader : int64_t { kWithout = 0, kBeforeEdgeWork = 1, kNow = 2 };

void BM_SsaoFrame(benchmark::State& state) {
  platform::SetTranscriptToStderr(false);
  BenchGame game;
  if (!benchsupport::PackGroundAndBox(game))
    return state.SkipWithError(benchsupport::kGameNotWritten);
  const auto shader = static_cast<Shader>(state.range(0));
  if (shader == kBeforeEdgeWork &&
      !game.ReplaceShader("Filter/ps_ssao.fx", "bench/data/ps_ssao_before_edges.fx"))
    return state.SkipWithError("the older SSAO shader cannot be put in");
  tools::View3dOptions o = benchsupport::EffectViewOptions(game.path(), state.range(1));
  o.ssao = shader != kWithout;
  o.instances.push_back({"ground", {0.0f, 0.0f, 0.0f}});
  o.instances.push_back({"box", {0.0f, 0.8f, 0.0f}});
  benchsupport::TimeViewFrames(state, o);
}
BENCHMARK(BM_SsaoFrame)
    ->ArgsProduct({{kWithout, kBeforeEdgeWork, kNow}, {320, 640}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
