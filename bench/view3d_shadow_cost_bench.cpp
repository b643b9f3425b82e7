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
#include "engine3d/core/engine_core.h"
#include "engine3d/resource/light_param_list.h"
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
  if (!game.Pack({{harroengine::MakePolFileName("box"), tools::WritePOL(benchsupport::CubeModel())},
                  {"box\\skin.tga", benchsupport::GreyTexture()}}))
    return state.SkipWithError(benchsupport::kGameNotWritten);
  const auto shader = static_cast<Shader>(state.range(0));
  if (shader == kCutInEveryCaster &&
      !game.ReplaceShader("ShadowMap/ps_shadowmap.fx",
                          "bench/data/ps_shadowmap_cut_in_every_caster.fx"))
    return state.SkipWithError("the older shadow map shader cannot be put in");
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

// Fog's own cost over shadows: the SSAO bench's scene (view3d_ssao_bench.cpp: the 8 x 8
// ground, which fills most of the view, and a cube over it, both casting and
// receiving) with shadow mode 2, drawn without fog and with linear fog (type 1) that
// takes part of the near ground and all of the far; fog's cost is the fogged row's
// less the other.
//
// Instructions of six frames after the start, counted alone (free of the start's
// compiles, whose waits on the compiler's process vary with the machine's load):
//   LP_NUM_THREADS=0 ZORNA_BENCH_EXTRA_FRAMES=6 valgrind --tool=callgrind
//     --toggle-collect='benchsupport::DrawExtraFrames*' --callgrind-out-file=/dev/null
//     zorna_bench --benchmark_filter='BM_FogOverShadowsFrame/1/640/' --benchmark_min_time=0
// Measured 2026-12-16, Release, in M instructions for the six frames (fog's own: the
// fogged row less the row without):
//                                          320 x 240                640 x 480
//   before the engine laid the fog          374.4 / 384.0 (9.6)      947.3 / 984.6 (37.3)
//   (the sample's shadow variants faded their own shadows)
//   the engine's fog from the game's Z map  302.3 / 372.9 (70.7)     826.7 / 1095.2 (268.4)
//   from the main pass's own depth          302.3 / 343.6 (41.4)     826.7 / 989.5 (162.7)
//   by the device, as the receivers draw    302.3 / 312.9 (10.6)     826.7 / 867.7 (41.0)
// From the main pass's depth, the Z map the fog drew was gone (about 106 M at 640 x
// 480) and the depth copy cost 4 M, but the fog's composite stayed: any shader in
// place of the fixed-function one (even one that only multiplies the shadow frame by
// its colour) costs about 21 M a frame at 640 x 480 on llvmpipe, which draws the
// fixed-function composite on a fast path of its own. Now the device weights each
// receiver's shadow as it draws it, at the view depth its vertex stage hands on (an
// affine sum there, so the pixel stage only clamps and multiplies: about 4 M), with no
// depth copy and the fixed-function composite; nearly all of fog's cost is the colour
// passes' own fog (about 37 M), as before the engine laid it.
enum Fog : int64_t { kNoFog = 0, kLinearFog = 1 };

void BM_FogOverShadowsFrame(benchmark::State& state) {
  platform::SetTranscriptToStderr(false);
  BenchGame game;
  if (!benchsupport::PackGroundAndBox(game))
    return state.SkipWithError(benchsupport::kGameNotWritten);
  tools::View3dOptions o = benchsupport::EffectViewOptions(game.path(), state.range(1));
  o.shadowMode = 2;
  o.hasShadowLightDirection = true;
  o.shadowLightDirection = {0.5f, -1.0f, 0.4f};
  o.instances.push_back({"ground", {0.0f, 0.0f, 0.0f}});
  o.instances.push_back({"box", {0.0f, 0.8f, 0.0f}});
  o.casters = {0, 1};
  const bool fog = state.range(0) == kLinearFog;
  benchsupport::TimeViewFrames(state, o, [fog](tools::View3dScene& view) {
    harroengine::CScene& scene = view.Engine().Scene();
    scene.fogMode = fog ? 1 : 0;
    scene.fogType = fog ? 1 : 0;
    // Colour (0.5, 0.55, 0.6) at full strength, all of it from a fifth of the far clip.
    const float params[][2] = {{0, 0.5f}, {1, 0.55f}, {2, 0.6f}, {3, 1.0f}, {4, 5.0f}, {5, 0.0f}};
    for (const auto& [index, value] : params) {
      scene.lightParams->values[static_cast<size_t>(index)] = value;
    }
  });
}
BENCHMARK(BM_FogOverShadowsFrame)
    ->ArgsProduct({{kNoFog, kLinearFog}, {320, 640}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
