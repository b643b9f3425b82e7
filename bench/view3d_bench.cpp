// A 3D view's frame (model build, view build, draw through the material shaders)
// on llvmpipe against a hand-written OpenGL loop drawing the same picture with one
// program; the device calls of that frame on the recording device; and CPU
// skinning on the pool (vertex blend 1) and on the card (2) against the main
// thread (0) on one 50k-key model. Medians, Release, cores 0-1 of a shared machine,
// 320 x 240: the frame took about 1.1x the hand-written loop with 1 cube, 1.8x with
// 100 and 1.9x with 1000 (2.0x before the cubes shared one buffer pair; the machine's
// load moves these by 0.3x); two device calls a cube: 75, 273, 2073 calls a frame;
// vertex blend 1 takes 1.0x mode 0's wall time (0.66x its main-thread time), mode 2
// 0.89x. GL calls a frame (gl_calls): 16, 314, 3014 since a draw sends only the
// uniforms its program last had other values of and no unchanged binding (23, 716,
// 7016 before; hand-written loop: 7, 205, 2005); the 1000-cube ratio did not move.
//
// Until 2026-12-14 the hand-written loop drew less than the engine: 60 degrees up
// and down where the engine's angle is across, the cubes turned the other way and no
// half-pixel offset, so it lit 37.8k pixels to the engine's 64.0k.
// BM_View3dPictureDifference now finds no pixel that differs. 1000 cubes, medians of
// 5 in three interleaved rounds at load 11-12, engine / loop wall time: 2.2x against
// the old loop, 1.7x against the fair one (6.6-10.1 / 4.0-4.3 ms); process CPU 1.6x;
// main thread 3.5-5.9 / 1.5-2.4 ms (main_thread_us). Asking each drawable its depth
// and passes once a frame, one walk for the views' draw settings and drawables, no
// shadow bounds without shadows and the white attributes from a mask left the frame
// within the noise (pooled medians of six: 9.5 / 9.5 ms, main thread 5.6 / 5.4 ms).
// Where the rest goes: the material variant's GLSL is already folded to the lit,
// textured formula, the loop's own plus the vertex colour and the uv scale; about
// 40% of the engine's main thread is its own per-instance work, spread thin over a
// dozen walks of the instances, views, objects, meshes and material copies (separate
// heap objects, so each walk misses the cache); the rest is Mesa's per-draw work,
// somewhat more than the loop's (indexed draws, four vertex attributes to three);
// llvmpipe's threads take about 1.4x the loop's CPU for the same pixels.
// Gathering the draw settings and drawables in the build walk, state tables in place
// of maps, a draw after a draw with only new constants sending them alone, poly
// objects keeping their matrices while nothing moved, and the draw walks fetching
// drawables ahead: 1000 cubes, medians of 5 in seven interleaved rounds on a loaded
// machine (another process on the timing cores), engine / loop wall time 1.59x to
// 1.47x (round ratios 1.53-1.69 before, 1.32-1.74 after); process CPU 1.55x to 1.42x;
// main thread 1.89x to 1.69x; GL calls a frame unchanged (3014). About half of the
// engine's main thread is Mesa's, near the loop's own; most of the rest waits on
// memory in the per-instance objects.
// The shaders taking the poly objects' kept world-view products and constants-only
// draws skipping glGetError: GL calls a frame 3014 to 2015 (the loop's 2005: one
// glUniform4fv of registers 0-11 and one draw a cube; world-view, unread without
// environment mapping, sits between world and world-view-projection, so leaving it
// out saves no call). Eleven interleaved rounds against the previous build, heavily
// loaded machine (round ratios spread 0.4x): wall 1.63x to 1.54x, process CPU 1.51x
// to 1.47x, main thread 1.93x to 1.80x; on a quieter moment the previous build ran
// at 1.26x wall. Mesa's extra main-thread work over the loop's is mostly the indexed
// path (llvmpipe clears and fills a vertex cache every indexed draw, which
// glDrawArrays skips); no state the engine sets reaches GL between the cubes' draws.
// Meshes skipping their unchanged clamps, colour op and depth states with one check
// of the state cache's generation, and constants-only draws comparing only the
// registers written since: twelve interleaved rounds against the previous build,
// loaded machine, engine / loop medians: wall 1.50x to 1.44x, process CPU 1.40x to
// 1.40x, main thread 1.70x to 1.60x (engine main thread 2.82 to 2.63 ms); per-round
// new/old ratios of those ratios 0.95, 0.98 and 0.96 (ranges 0.70-1.41, 0.80-1.15,
// 0.68-1.96). Device and GL calls a frame unchanged (2073, 2015); no pixel differs.
// Meshes drawing passes 0 and 1 from one flat per-frame array of draw records
// filled in the build walk (parameters, world and camera products, texture records,
// buffers and ranges) instead of their mesh, model, materials and object: eight
// interleaved rounds against the previous build (medians of 7 each), loaded machine,
// engine / loop medians: wall 1.41x to 1.43x (ranges 1.29-1.92, 1.24-1.50), process
// CPU 1.33x to 1.36x, main thread 1.62x to 1.53x (engine main thread 2.88 to 2.65
// ms); per-round new/old ratios 0.96 wall, 0.92 main thread. The draw walk's own
// part of the main thread fell from about 16% to 8%, the build walk's rose by about
// 3 points. On the null device (BM_View3dFrameEngineNullDevice, the engine's own
// work alone) 351 to 258 us, per-round ratios 0.69-1.09. Of the main thread about
// 68% is now Mesa's indexed draw (the loop's whole main thread is near that), and
// llvmpipe's threads take about 1.6x the loop's CPU for the same pixels: the wall
// ratio rests on those two more than on the engine's own walks.
// The material vertex shader's constant array was declared 256 registers long (the
// bone palette's end) while the unskinned variant reads c0-c28; Mesa already counts
// 29 active, yet llvmpipe's per-draw work grows with the declared length. Declaring
// it only as long as the highest register read (a computed index keeps the whole
// array): the same build with the old and the new compiler in turn, engine alone,
// medians of 5, eight rounds: wall 6.18 to 5.75 ms, main thread 3.44 to 3.13 ms,
// per-round new/old 0.98 wall (0.85-1.08), 0.97 main thread (0.86-1.05); another
// sitting 0.93 and 0.88. With the loop beside it (six rounds) engine / loop wall
// 1.44x to 1.39x, main thread 1.57x to 1.54x. GL calls unchanged (2015); no pixel
// differs. Without the flat draw records (same compiler) the engine ran 1.04x
// the wall and 0.97x the main thread of the build with them: within the noise.
// Two hand-written loops now: BM_View3dFrameHandWrittenGL (its own small program,
// three float attributes, glDrawArrays of 36 corners, one glUniformMatrix4fv of the
// world a cube) and BM_View3dFrameHandWrittenEngineDraws, the engine's own GL draw
// taken from one steady engine frame and sent again in the engine's context: the
// material variant's compiled program, the mesh format's vertex array (position,
// normal, colour bytes, uv: four attributes enabled) and 16-bit index buffer, the
// engine's texture, sampler, states and target, and per cube only the glUniform4fv
// the engine sent (its changed registers, 9 a cube) and glDrawElementsBaseVertex;
// per frame a clear and glFinish (2002 GL calls to the engine's 2015). It draws the
// engine's picture exactly (BM_View3dEngineDrawsPictureDifference: 0 of 64.0k drawn
// pixels differ). It is the least any GL program sends for this picture from the
// engine's data, so engine / it is the engine's own cost over that least. 1000
// cubes, seven rounds of medians of 7 with the three rows randomly interleaved, load
// 9-10 on the timing cores' machine; medians of the round ratios (ranges): engine /
// old loop wall 1.48x (1.25-2.09), process CPU 1.44x (1.33-2.08), main thread 1.67x
// (1.29-2.54); engine / the engine's draws by hand wall 1.31x (1.00-1.33), process
// CPU 1.19x (1.14-1.30), main thread 1.37x (1.17-1.49); that loop / the old loop
// 1.17x wall, 1.21x process CPU, 1.16x main thread (the indexed path, four
// attributes and the material program's cost in Mesa and llvmpipe). Pooled medians,
// ms: wall 8.17 / 6.32 / 5.28, main thread 4.55 / 3.26 / 2.74 (engine / its draws /
// old loop).
// Where the draws' replay / loop gap lies, counted in instructions a frame (callgrind,
// frames 0 and 8 past the warm ones, steady to 0.5%; timings on this machine spread
// more than the effects): main thread / llvmpipe's threads 15.6M / 27.1M for the
// replay, 15.0M / 21.0M for the loop. The draw path costs Mesa no more than the
// loop's: glDrawRangeElementsBaseVertex with the true range 15.65M / 27.1M, the same
// triangles non-indexed 16.3M / 27.1M (36 vertex shader runs a cube to 24), the
// colour from a constant attribute instead of a fourth array 15.5M / 27.1M, and GLSL
// hand-trimmed to the inputs and outputs the pair reads changes nothing (Mesa's
// linker already drops them). The gap is the material formula's pixel work: without the vertex
// colour product 14.9M / 25.8M, and the uv scale too 14.9M / 24.7M; the three light
// colours as uniforms where the loop has constants cost 5.7M of llvmpipe's threads
// (the formula with constant colours 21.4M). The loop's own pixel formula on the
// engine's draws: 14.9M / 18.8M (the loop filters linearly, the engine's sampler
// picks the nearest texel). In the engine's own frame Mesa's glDrawElementsBaseVertex
// takes 15.0k instructions a draw, as in the replay, the device's DrawIndexedPrimitive
// about 40 around it and PrepareDraw 0.69k (the constants' upload with it); the rest
// of the engine's 18.9M a frame on the main thread is its own. Seven interleaved
// rounds of medians of 5, load 2-3: engine / loop wall 1.20x (round ratios
// 0.86-1.75), process CPU 1.14x, main thread 1.24x; engine / its draws by hand 1.24x
// wall, 1.16x process CPU, 1.41x main thread (medians, ms: wall 5.35 / 4.32 / 4.33,
// main thread 2.80 / 1.84 / 2.15).
// Prefetching in the build and sync walks: engine main thread 3.17 to 2.70 ms, wall
// 5.51 to 5.22 ms, engine / loop wall 1.318x to 1.293x (rounds 1.08-1.45), engine /
// its draws by hand main thread 1.52x to 1.32x; the build walk alone, A/B in one
// process, 0.93-0.95x main thread.
// The device's wrapper around Mesa's indexed draw (callgrind, six frames of 1000
// cubes, the first frame's program and attribute setup left out): a draw after a
// draw with only new constants sending the registers written since as one run after
// one compare (no viewport, alpha test or texture factor checks, no search for the
// changed ends, which the engine's own per-register check leaves none to find) and
// the set index buffer kept instead of looked up: 817 to 711 instructions a draw
// (PrepareDraw 708 to 625, of which Mesa's glUniform4fv 373 both), the device's own
// part 444 to 337; about 0.1M of the main thread's 18.9M a frame. GL calls a frame
// unchanged (2015), no pixel differs. Timed old and new in turn, four rounds of
// medians of 5, loaded machine: engine wall 6.90 to 6.40 ms, main thread 3.61 to
// 3.37 ms (per-round new/old 0.86-1.06 wall, 0.82-1.09 main thread: within the noise,
// as 0.6% of the instructions must be).
// The meshes now give their sampler stages the scene's texture filter mode (1 by
// default: linear, with a linear filter between mip levels), as the renderer's
// sampler setting asks, where before they drew with the device's point sampling:
// 1000 cubes took 1.28x the previous build's wall time (three rounds, 1.22-1.30),
// engine / loop 1.57x wall and 1.76x process CPU against 1.46x and 1.52x before.
// All of it is the filtering: forced to point sampling the engine runs the previous
// build's instructions (callgrind, 14 timed frames: 1215M to its 1214M; linear
// without mip levels 1262M, the mode's filtering 1368M). It is the work asked for,
// so the hand-written loop filters the same way now (mip levels by glGenerateMipmap,
// linear between them; the engine's draws by hand take the engine's own sampler).
// Eight interleaved rounds of medians of 5 against the build before, load 7-24:
// engine / loop wall 1.57x to 1.33x (rounds 1.12-1.63; 1.37x in the five at load
// 7-9), process CPU 1.76x to 1.27x (1.11-1.36), main thread 1.52x to 1.37x. Setting
// every state a pass and a mesh rely on (blending, alpha test, depth, colour mask,
// fill, culling) left the GL calls a frame at 2015; the device calls went from 2099
// to 2105 (the passes' first settings after the frame's reset); no pixel differs.
// 2026-12-15, in instructions a frame of 1000 cubes (callgrind, 12 timed frames
// against 2, each run with an empty shader cache; perf has no hardware counters on
// this machine): engine main thread / llvmpipe's threads 19.18M / 35.28M, the
// engine's draws by hand 15.28M / 35.28M, the loop 15.22M / 27.07M. The threads'
// 8.2M over the loop are all the material program's JIT code (setup and the pixel
// formula: vertex colour, uv scale, three light colours); Mesa's own functions count
// the same for both. Of the engine's main thread 15.4M is Mesa's, as in the replay
// (the frame's 13 other GL calls: two clears, scissors, a flush, add about 0.1M),
// and 3.58M its own, about 3.6k a cube spread over the build and draw walks. Meshes
// giving their passes as one mask, where the build walk asked the filter of each of
// the eight passes (373 instructions a cube to 21): the engine's own 3.58M to 3.21M,
// main thread 18.94M to 18.55M (leaving out llvmpipe's compiles, which fall
// differently between runs); engine / loop main thread 1.24x to 1.22x, process
// 1.29x to 1.27x; GL calls unchanged (2015), no pixel differs. Timed, ten
// interleaved rounds of medians of 5 at load 4-13, old to new, it is within the
// noise: engine / loop wall 1.41x to 1.45x (rounds 1.30-1.79), process CPU 1.41x to
// 1.40x, main thread 1.59x to 1.71x. The engine's main thread takes 1.5-1.7x the
// loop's time for 1.22x its instructions: the walks wait on memory.
// 2026-12-15, the material pair's varyings: the vertex stage writes nine (the vertex
// colour, texture coordinates 0-7) where this variant's pixel stage reads three, and
// of coordinate 0 only .xy. The engine's draws by hand with the pair's GLSL as
// compiled, with the six unread outputs and inputs left out, and with coordinate 0
// passed as a vec2 too (callgrind, LP_NUM_THREADS=2, 12 timed frames against 2, each
// run with an empty shader cache): llvmpipe's threads 35.2766M instructions a frame
// in all three (within 25 instructions), the vertex stage's JIT code on the main
// thread 3.6453M and Mesa's own 10.67M in all three; the main threads' totals
// (15.28M, 15.57M, 15.20M) differ only in malloc, as the compiles leave the heap.
// No pixel differs. Mesa's linker drops unread varyings and unread components
// itself, so the engine links the pair's text as compiled.
// 2026-12-15, the shader set-up of a draw: the set keeping the variant keys of the
// last request with the three context fields they are made from (fog, precision and
// debug modes), so a draw asking what the one before asked skips the field rules and
// key packing (SelectVariant 209 to 83 instructions a draw), and the world matrices
// turned four rows at a time in SSE registers (SetWorldMatrices 389 to 343). Main
// thread, one steady frame of 1000 cubes inside DrawFrame (callgrind, a dump a
// frame): 18.37M to 18.20M instructions, CShaderSet::Begin 1.30M to 1.13M, the
// engine's own about 3.2M to 3.0M; GL calls (2015) and device calls (2107) a frame
// unchanged, no pixel differs. Six interleaved rounds of medians of 5 on cores 6-7
// at load 5-13, old to new: engine wall 6.27 to 5.97 ms, main thread 2.27 to 2.10 ms,
// but engine / loop wall 1.38x to 1.42x (rounds 1.26-1.54, 1.36-1.65), process CPU
// 1.37x to 1.41x, main thread 1.60x to 1.65x; per-round new/old of those ratios 1.05,
// 1.00 and 0.99 (0.92-1.27): 1% of the main thread's instructions is below the noise.
// 2026-12-15, a third hand-written loop, BM_View3dFrameHandWrittenGLMaterialFormula:
// the loop's draws (glDrawArrays of 36 corners, one glUniformMatrix4fv a cube) through
// a program with the material formula written out: a white colour byte per corner
// times a multiply colour plus an add colour, clamped, as a varying; uv scroll and
// scale; the light, ambient and back colours as uniforms. It draws the engine's
// picture exactly (BM_View3dMaterialFormulaPictureDifference: 0 of 64.0k pixels
// differ, largest difference 0). Callgrind, LP_NUM_THREADS=2, 14 timed frames
// against 2, empty shader caches: llvmpipe's threads 35.22M instructions a frame for
// it, 35.28M for the engine's draws by hand (the loop's 27.07M above); main thread
// 16.22M and 15.48M. The threads' whole gap over the loop is the formula, none of it
// the engine's data, indexed draws or sampler. Timed on cores 6-7, five interleaved
// rounds of medians of 5, load 21-28, medians of the round ratios (ranges): engine /
// loop wall 1.05x (0.80-1.19), process CPU 1.13x; engine / formula loop wall 0.77x
// (0.68-0.88), process CPU 0.81x; formula loop / loop wall 1.35x (1.18-1.54),
// process CPU 1.31x; engine / its draws by hand wall 1.05x. A second set at load
// 8-27 spread too far to read (formula loop / loop wall 1.01x, rounds 0.80-3.05). In
// both the hand-written loops' main thread took 1.4-2x the replay's time for about
// its instructions. Quieter (load 1.7-6, cores 4-5, six rounds of medians of 5, the
// medians of the round ratios): engine / formula loop wall 1.21x (0.95-1.50), process
// CPU 1.12x (0.95-1.30); engine / loop wall 1.39x (1.23-1.66), CPU 1.34x (1.21-1.56);
// formula loop / loop wall 1.15x; engine / its draws by hand wall 1.17x. In
// instructions (main thread and llvmpipe's threads) the engine's frame is 1.04x the
// formula loop's and 1.26x the loop's.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/gl_bench_support.h"
#include "bench/view3d_bench_game.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/scene/instance.h"
#include "platform/files/host_files.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl_context.h"
#include "platform/gpu/null_device.h"
#include "platform/gpu/recording_device.h"
#include "platform/ui/message_box.h"
#include "tools/view3d_scene.h"
#include "tools/writers/eqx_writer.h"
#include "tools/writers/image_writers.h"
#include "tools/writers/mot_writer.h"
#include "tools/writers/pol_writer.h"

namespace {

constexpr int kViewWidth = 320;
constexpr int kViewHeight = 240;
constexpr float kInch = benchsupport::kBenchInch;
constexpr int kCubeTriangles = 12;

using benchsupport::BenchGame;

using benchsupport::CubeModel;
using benchsupport::GreyTexture;
using benchsupport::TexturedMesh;

// n cubes in rows of 40 facing a camera 40 units back.
tools::View3dOptions CubeScene(const BenchGame& game, int n) {
  tools::View3dOptions o;
  o.game = game.path();
  o.width = kViewWidth;
  o.height = kViewHeight;
  o.cameraPosition = {0.0f, 0.0f, -40.0f};
  o.nearClip = 1.0f;
  o.farClip = 200.0f;
  o.fieldOfView = 60.0f;
  o.heading = 30.0f;
  o.pitch = 20.0f;
  for (int i = 0; i < n; ++i) {
    tools::View3dInstance instance;
    instance.name = "box";
    instance.position = {(i % 40 - 20) * 1.2f, (i / 40 - 12) * 1.2f, 0.0f};
    o.instances.push_back(instance);
  }
  return o;
}

bool PackCube(const BenchGame& game) {
  return game.Pack({{harroengine::MakePolFileName("box"), tools::WritePOL(CubeModel())},
                    {"box\\skin.tga", GreyTexture()}});
}

// CPU time of the calling thread: the frame's main-thread part, without llvmpipe's
// rasterising threads that the process time adds.
double ThreadCpuMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The frame's main-thread counters over the timed loop, per frame.
template <typename Loop>
void CountMainThread(benchmark::State& state, const Loop& loop) {
  const double started = ThreadCpuMicroseconds();
  loop();
  state.counters["main_thread_us"] =
      benchmark::Counter(ThreadCpuMicroseconds() - started, benchmark::Counter::kAvgIterations);
}

using benchsupport::Warm;

void BM_View3dFrameEngine(benchmark::State& state) {
  platform::SetTranscriptToStderr(false);
  BenchGame game;
  if (!PackCube(game)) return state.SkipWithError(benchsupport::kGameNotWritten);
  tools::View3dScene scene;
  if (scene.Start(CubeScene(game, static_cast<int>(state.range(0)))) != 0 || !Warm(scene)) {
    state.SkipWithError("the view cannot start");
    return;
  }
  state.counters["gl_calls"] = benchsupport::SteadyFrameGlCalls([&] { scene.DrawFrame(); });
  CountMainThread(state, [&] {
    for (auto _ : state) {
      if (scene.DrawFrame() != 0) {
        state.SkipWithError("the frame fails");
        break;
      }
      glFinish();
    }
  });
  state.counters["triangles"] = static_cast<double>(state.range(0) * kCubeTriangles);
}
BENCHMARK(BM_View3dFrameEngine)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The engine's frame on the null device, which checks each call and draws nothing:
// the engine's own main-thread work, without a driver's (no timing goal).
void BM_View3dFrameEngineNullDevice(benchmark::State& state) {
  platform::SetTranscriptToStderr(false);
  platform::gpu::SetAdapterFactory([] {
    return platform::gpu::CreateNullAdapter(std::make_shared<platform::gpu::NullAnswers>());
  });
  {
    BenchGame game;
    tools::View3dScene scene;
    if (!PackCube(game)) {
      state.SkipWithError(benchsupport::kGameNotWritten);
    } else if (scene.Start(CubeScene(game, static_cast<int>(state.range(0)))) != 0 ||
               scene.DrawFrame() != 0) {
      state.SkipWithError("the view cannot start on the null device");
    } else {
      for (auto _ : state) {
        if (scene.DrawFrame() != 0) {
          state.SkipWithError("the frame fails");
          break;
        }
      }
    }
  }
  platform::gpu::SetAdapterFactory(nullptr);
}
BENCHMARK(BM_View3dFrameEngineNullDevice)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The material program's formula written out: the vertex colour times a multiply
// colour plus an add colour, clamped; texture coordinates scrolled, then scaled; the
// three light colours as uniforms.
constexpr const char* kFormulaVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTexCoord;
layout(location = 3) in vec4 aColour;
uniform mat4 uWorld;
uniform mat4 uViewProjection;
uniform vec2 uHalfPixel;
uniform vec4 uMultiplyColour;
uniform vec4 uAddColour;
uniform vec2 uUvScroll;
out vec3 vNormal;
out vec2 vTexCoord;
out vec4 vColour;
void main() {
  gl_Position = uViewProjection * (uWorld * vec4(aPosition, 1.0));
  gl_Position.xy += uHalfPixel * gl_Position.w;
  vNormal = mat3(uWorld) * aNormal;
  vTexCoord = aTexCoord + uUvScroll;
  vColour = clamp(aColour * uMultiplyColour + uAddColour, vec4(0.0), vec4(1.0));
})";
constexpr const char* kFormulaFragmentShader = R"(#version 330 core
in vec3 vNormal;
in vec2 vTexCoord;
in vec4 vColour;
uniform sampler2D uTexture;
uniform vec2 uUvScale;
uniform vec3 uToLight;
uniform vec3 uLightColour;
uniform vec3 uAmbientColour;
uniform vec3 uBackColour;
layout(location = 0) out vec4 oColor;
void main() {
  vec3 n = normalize(vNormal);
  vec4 b = vColour * texture(uTexture, vTexCoord * uUvScale);
  float d = dot(n, uToLight);
  vec3 light = uAmbientColour + uLightColour * clamp(d, 0.0, 1.0) +
               uBackColour * clamp(-d, 0.0, 1.0);
  oColor = vec4(b.rgb * light, b.a);
})";

// The same cubes by hand: one lit, textured program, one static buffer, a world
// matrix and a draw per cube, into a framebuffer with a 16-bit depth buffer. The
// loop's program has the light's weights as constants; the material formula's
// takes what the material program takes, and a white colour byte per corner.
class HandWrittenCubes {
 public:
  enum class Program { kLoop, kMaterialFormula };

  explicit HandWrittenCubes(int n, Program kind = Program::kLoop) : n_(n) {
    context_ = platform::gpu::GlContext::Create(nullptr);
    if (context_ == nullptr || !context_->MakeCurrent()) {
      context_.reset();
      return;
    }
    const bool formula = kind == Program::kMaterialFormula;
    vs_ = benchsupport::CompileGl(GL_VERTEX_SHADER,
                                  formula ? kFormulaVertexShader : R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTexCoord;
uniform mat4 uWorld;
uniform mat4 uViewProjection;
uniform vec2 uHalfPixel;
out vec3 vNormal;
out vec2 vTexCoord;
void main() {
  gl_Position = uViewProjection * (uWorld * vec4(aPosition, 1.0));
  // Half a pixel right and down, where Direct3D 9 puts pixel centres.
  gl_Position.xy += uHalfPixel * gl_Position.w;
  vNormal = mat3(uWorld) * aNormal;
  vTexCoord = aTexCoord;
})");
    fs_ = benchsupport::CompileGl(GL_FRAGMENT_SHADER,
                                  formula ? kFormulaFragmentShader : R"(#version 330 core
in vec3 vNormal;
in vec2 vTexCoord;
uniform sampler2D uTexture;
uniform vec3 uToLight;
layout(location = 0) out vec4 oColor;
void main() {
  float d = dot(normalize(vNormal), uToLight);
  vec4 base = texture(uTexture, vTexCoord);
  oColor = vec4(base.rgb * (0.5 + 1.2 * max(d, 0.0) + 0.3 * max(-d, 0.0)), base.a);
})");
    program_ = glCreateProgram();
    glAttachShader(program_, vs_);
    glAttachShader(program_, fs_);
    glLinkProgram(program_);

    glGenTextures(1, &colour_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kViewWidth, kViewHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 nullptr);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kViewWidth, kViewHeight);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);

    const std::vector<uint8_t> texels(8 * 8 * 4, 0xA0);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    // The engine's filter mode 1: linear between linearly filtered mip levels.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // Position, normal, uv per corner (and for the formula a white colour as four
    // bytes, as the engine's mesh format has it): the cube's 36 corners.
    std::vector<float> cube;
    const tools::PolWriterModel model = CubeModel();
    const tools::PolWriterMesh& mesh = *model.meshes[0];
    for (const tools::PolWriterPolygon& p : mesh.polygons) {
      for (int k = 0; k < 3; ++k) {
        const tools::PolWriterVertex& v = mesh.vertices[p.vertex[k]];
        const tools::PolWriterUV& uv = mesh.uv_blocks[0][p.uv[0][k]];
        cube.insert(cube.end(), {v.x / kInch, v.y / kInch, v.z / kInch, p.normal[k][0],
                                 p.normal[k][1], p.normal[k][2], uv.u, uv.v});
        if (formula) {
          constexpr uint32_t kWhite = 0xFFFFFFFFu;
          float bytes = 0;
          std::memcpy(&bytes, &kWhite, sizeof bytes);
          cube.push_back(bytes);
        }
      }
    }
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(cube.size() * sizeof(float)), cube.data(),
                 GL_STATIC_DRAW);
    const GLsizei stride = (formula ? 9 : 8) * sizeof(float);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(3 * sizeof(float)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(6 * sizeof(float)));
    if (formula) {
      glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                            reinterpret_cast<void*>(8 * sizeof(float)));
    }
    for (GLuint i = 0; i < (formula ? 4u : 3u); ++i) glEnableVertexAttribArray(i);

    // Column-major: a perspective of 60 degrees across (the engine's angle is the
    // horizontal one), the camera 40 back.
    const float t = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f);
    const float aspect = static_cast<float>(kViewWidth) / kViewHeight;
    const float nearClip = 1.0f, farClip = 200.0f;
    const float viewProjection[16] = {t,
                                      0,
                                      0,
                                      0,
                                      0,
                                      t * aspect,
                                      0,
                                      0,
                                      0,
                                      0,
                                      (farClip + nearClip) / (farClip - nearClip),
                                      1,
                                      0,
                                      0,
                                      40.0f * (farClip + nearClip) / (farClip - nearClip) -
                                          2.0f * farClip * nearClip / (farClip - nearClip),
                                      40.0f};
    glViewport(0, 0, kViewWidth, kViewHeight);
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "uTexture"), 0);
    glUniform3f(glGetUniformLocation(program_, "uToLight"), 0.577f, 0.577f, -0.577f);
    glUniformMatrix4fv(glGetUniformLocation(program_, "uViewProjection"), 1, GL_FALSE,
                       viewProjection);
    glUniform2f(glGetUniformLocation(program_, "uHalfPixel"), 1.0f / kViewWidth,
                -1.0f / kViewHeight);
    world_ = glGetUniformLocation(program_, "uWorld");
    if (formula) {
      // The values the engine's view gives the material program: a white multiply
      // colour, no add colour, no scroll, a uv scale of 1 and the default light.
      glUniform4f(glGetUniformLocation(program_, "uMultiplyColour"), 1, 1, 1, 1);
      glUniform4f(glGetUniformLocation(program_, "uAddColour"), 0, 0, 0, 0);
      glUniform2f(glGetUniformLocation(program_, "uUvScroll"), 0, 0);
      glUniform2f(glGetUniformLocation(program_, "uUvScale"), 1, 1);
      glUniform3f(glGetUniformLocation(program_, "uLightColour"), 1.2f, 1.2f, 1.2f);
      glUniform3f(glGetUniformLocation(program_, "uAmbientColour"), 0.5f, 0.5f, 0.5f);
      glUniform3f(glGetUniformLocation(program_, "uBackColour"), 0.3f, 0.3f, 0.3f);
    }
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
  }

  ~HandWrittenCubes() {
    if (context_ == nullptr) return;
    glDeleteBuffers(1, &vbo_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteTextures(1, &texture_);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteRenderbuffers(1, &depth_);
    glDeleteTextures(1, &colour_);
    glDeleteProgram(program_);
    glDeleteShader(vs_);
    glDeleteShader(fs_);
  }
  HandWrittenCubes(const HandWrittenCubes&) = delete;
  HandWrittenCubes& operator=(const HandWrittenCubes&) = delete;

  bool ready() const { return context_ != nullptr; }

  void Frame() const {
    // Rotations as the scene's heading 30 and pitch 20.
    const float ch = std::cos(0.5236f), sh = std::sin(0.5236f);
    const float cp = std::cos(0.3491f), sp = std::sin(0.3491f);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindTexture(GL_TEXTURE_2D, texture_);
    for (int i = 0; i < n_; ++i) {
      const float m[16] = {ch,
                           sh * sp,
                           -sh * cp,
                           0,
                           0,
                           cp,
                           sp,
                           0,
                           sh,
                           -ch * sp,
                           ch * cp,
                           0,
                           (i % 40 - 20) * 1.2f,
                           (i / 40 - 12) * 1.2f,
                           0,
                           1};
      glUniformMatrix4fv(world_, 1, GL_FALSE, m);
      glDrawArrays(GL_TRIANGLES, 0, 36);
    }
    glFinish();
  }

  // Blue, green, red, rows top first, as View3dScene::ReadFrame gives them.
  std::vector<uint8_t> ReadFrame() const {
    std::vector<uint8_t> bgra(static_cast<size_t>(kViewWidth) * kViewHeight * 4);
    glReadPixels(0, 0, kViewWidth, kViewHeight, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    std::vector<uint8_t> bgr;
    bgr.reserve(static_cast<size_t>(kViewWidth) * kViewHeight * 3);
    for (int y = kViewHeight - 1; y >= 0; --y) {
      const uint8_t* pixel = &bgra[static_cast<size_t>(y) * kViewWidth * 4];
      for (int x = 0; x < kViewWidth; ++x, pixel += 4) bgr.insert(bgr.end(), pixel, pixel + 3);
    }
    return bgr;
  }

 private:
  int n_;
  std::unique_ptr<platform::gpu::GlContext> context_;
  GLuint vs_ = 0, fs_ = 0, program_ = 0;
  GLuint colour_ = 0, depth_ = 0, framebuffer_ = 0, texture_ = 0, vao_ = 0, vbo_ = 0;
  GLint world_ = -1;
};

// A hand-written loop's frames, timed with their GL calls and main-thread time.
template <typename Frame>
void TimeHandWrittenFrames(benchmark::State& state, const Frame& frame) {
  // The driver compiles its programs at the first draws.
  for (int i = 0; i < 3; ++i) frame();
  state.counters["gl_calls"] = benchsupport::SteadyFrameGlCalls(frame);
  CountMainThread(state, [&] {
    for (auto _ : state) frame();
  });
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("OpenGL error");
  state.counters["triangles"] = static_cast<double>(state.range(0) * kCubeTriangles);
}

void TimeHandWrittenCubes(benchmark::State& state, HandWrittenCubes::Program program) {
  const HandWrittenCubes cubes(static_cast<int>(state.range(0)), program);
  if (!cubes.ready()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  TimeHandWrittenFrames(state, [&] { cubes.Frame(); });
}

void BM_View3dFrameHandWrittenGL(benchmark::State& state) {
  TimeHandWrittenCubes(state, HandWrittenCubes::Program::kLoop);
}
BENCHMARK(BM_View3dFrameHandWrittenGL)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The loop with the material program's formula in place of its own: what the
// formula costs over the loop's, without the engine's data or indexed draws.
void BM_View3dFrameHandWrittenGLMaterialFormula(benchmark::State& state) {
  TimeHandWrittenCubes(state, HandWrittenCubes::Program::kMaterialFormula);
}
BENCHMARK(BM_View3dFrameHandWrittenGLMaterialFormula)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The engine's own GL draw of the cubes, captured from one steady frame and sent
// again by hand: the engine's program (the material variant's compiled GLSL), its
// vertex array (the mesh format's attributes), index buffer, texture and
// target, and per cube exactly the glUniform4fv of registers and the indexed draw
// the engine sent. Per frame only a clear, those two calls a cube and glFinish.
class EngineDrawCapture {
 public:
  struct Uniform {
    GLint location;
    std::vector<float> values;
  };
  struct Draw {
    std::vector<Uniform> uniforms;
    GLenum mode;
    GLsizei count;
    GLenum type;
    const void* indices;
    GLint baseVertex;
  };
  // The state the first draw of the frame met, set once before the replay.
  struct State {
    GLint framebuffer = 0, program = 0, vertexArray = 0, activeTexture = 0;
    GLint viewport[4] = {};
    GLfloat clearColour[4] = {};
    GLfloat clearDepth = 1.0f;
    GLint depthFunc = 0, cullMode = 0, frontFace = 0;
    GLboolean depthMask = GL_TRUE;
    GLboolean colourMask[4] = {};
    std::vector<std::pair<GLenum, GLboolean>> enabled;
    std::vector<std::pair<GLint, GLint>> textures;  // 2D texture and sampler per unit
  };

  // Runs `frame` with the two calls hooked; false if its draws are not indexed cubes.
  template <typename Frame>
  bool Capture(const Frame& frame, int cubes) {
    active_ = this;
    uniform_ = epoxy_glUniform4fv;
    draw_ = epoxy_glDrawElementsBaseVertex;
    epoxy_glUniform4fv = &HookUniform;
    epoxy_glDrawElementsBaseVertex = &HookDraw;
    frame();
    epoxy_glUniform4fv = uniform_;
    epoxy_glDrawElementsBaseVertex = draw_;
    active_ = nullptr;
    return static_cast<int>(draws_.size()) == cubes && taken_;
  }

  void SetState() const {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(state_.framebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(state_.framebuffer));
    glViewport(state_.viewport[0], state_.viewport[1], state_.viewport[2], state_.viewport[3]);
    for (const auto& [cap, on] : state_.enabled) on ? glEnable(cap) : glDisable(cap);
    glDepthFunc(static_cast<GLenum>(state_.depthFunc));
    glDepthMask(state_.depthMask);
    glCullFace(static_cast<GLenum>(state_.cullMode));
    glFrontFace(static_cast<GLenum>(state_.frontFace));
    glColorMask(state_.colourMask[0], state_.colourMask[1], state_.colourMask[2],
                state_.colourMask[3]);
    glClearColor(state_.clearColour[0], state_.clearColour[1], state_.clearColour[2],
                 state_.clearColour[3]);
    glClearDepth(state_.clearDepth);
    for (size_t unit = 0; unit < state_.textures.size(); ++unit) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(state_.textures[unit].first));
      glBindSampler(static_cast<GLuint>(unit), static_cast<GLuint>(state_.textures[unit].second));
    }
    glActiveTexture(static_cast<GLenum>(state_.activeTexture));
    glUseProgram(static_cast<GLuint>(state_.program));
    glBindVertexArray(static_cast<GLuint>(state_.vertexArray));
  }

  void Frame() const {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const Draw& d : draws_) {
      for (const Uniform& u : d.uniforms) {
        glUniform4fv(u.location, static_cast<GLsizei>(u.values.size() / 4), u.values.data());
      }
      glDrawElementsBaseVertex(d.mode, d.count, d.type, d.indices, d.baseVertex);
    }
    glFinish();
  }

  size_t uniformCalls() const {
    size_t calls = 0;
    for (const Draw& d : draws_) calls += d.uniforms.size();
    return calls;
  }
  size_t uniformRegisters() const {
    size_t registers = 0;
    for (const Draw& d : draws_) {
      for (const Uniform& u : d.uniforms) registers += u.values.size() / 4;
    }
    return registers;
  }

 private:
  // epoxy's pointer may still be its resolving stub, which stores the real function
  // in the pointer: the original goes back in for the call.
  static void HookUniform(GLint location, GLsizei count, const GLfloat* values) {
    active_->pending_.push_back({location, std::vector<float>(values, values + count * 4)});
    epoxy_glUniform4fv = active_->uniform_;
    active_->uniform_(location, count, values);
    active_->uniform_ = epoxy_glUniform4fv;
    epoxy_glUniform4fv = &HookUniform;
  }
  static void HookDraw(GLenum mode, GLsizei count, GLenum type, const void* indices,
                       GLint baseVertex) {
    EngineDrawCapture& c = *active_;
    if (!c.taken_) c.TakeState();
    c.draws_.push_back({std::move(c.pending_), mode, count, type, indices, baseVertex});
    c.pending_.clear();
    epoxy_glDrawElementsBaseVertex = c.draw_;
    c.draw_(mode, count, type, indices, baseVertex);
    c.draw_ = epoxy_glDrawElementsBaseVertex;
    epoxy_glDrawElementsBaseVertex = &HookDraw;
  }

  void TakeState() {
    taken_ = true;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &state_.framebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &state_.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &state_.vertexArray);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &state_.activeTexture);
    glGetIntegerv(GL_VIEWPORT, state_.viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, state_.clearColour);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &state_.clearDepth);
    glGetIntegerv(GL_DEPTH_FUNC, &state_.depthFunc);
    glGetIntegerv(GL_CULL_FACE_MODE, &state_.cullMode);
    glGetIntegerv(GL_FRONT_FACE, &state_.frontFace);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &state_.depthMask);
    glGetBooleanv(GL_COLOR_WRITEMASK, state_.colourMask);
    for (const GLenum cap : {GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_SCISSOR_TEST,
                             GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
                             GL_FRAMEBUFFER_SRGB, GL_MULTISAMPLE}) {
      state_.enabled.emplace_back(cap, glIsEnabled(cap));
    }
    for (GLenum unit = 0; unit < 4; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      GLint texture = 0, sampler = 0;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
      glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
      state_.textures.emplace_back(texture, sampler);
    }
    glActiveTexture(static_cast<GLenum>(state_.activeTexture));
  }

  static inline EngineDrawCapture* active_ = nullptr;
  PFNGLUNIFORM4FVPROC uniform_ = nullptr;
  PFNGLDRAWELEMENTSBASEVERTEXPROC draw_ = nullptr;
  std::vector<Uniform> pending_;
  std::vector<Draw> draws_;
  State state_;
  bool taken_ = false;
};

// The engine's view warmed and its cube draws captured, in the engine's context.
struct CapturedCubes {
  BenchGame game;
  tools::View3dScene scene;
  EngineDrawCapture capture;

  bool Start(int n) {
    platform::SetTranscriptToStderr(false);
    if (!PackCube(game) || scene.Start(CubeScene(game, n)) != 0 || !Warm(scene)) return false;
    bool drawn = false;
    if (!capture.Capture([&] { drawn = scene.DrawFrame() == 0; }, n) || !drawn) return false;
    glFinish();
    capture.SetState();
    return glGetError() == GL_NO_ERROR;
  }
};

void BM_View3dFrameHandWrittenEngineDraws(benchmark::State& state) {
  CapturedCubes cubes;
  if (!cubes.Start(static_cast<int>(state.range(0)))) {
    state.SkipWithError("the engine's draws cannot be captured");
    return;
  }
  TimeHandWrittenFrames(state, [&] { cubes.capture.Frame(); });
  state.counters["uniform_calls"] = static_cast<double>(cubes.capture.uniformCalls());
  state.counters["uniform_registers"] = static_cast<double>(cubes.capture.uniformRegisters());
}
BENCHMARK(BM_View3dFrameHandWrittenEngineDraws)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// Pixels drawn (not the black clear colour) on each side and pixels whose channels
// differ by more than 2 of 255, as counters.
void ComparePictures(benchmark::State& state, const std::vector<uint8_t>& engine,
                     const std::vector<uint8_t>& hand) {
  double engineDrawn = 0, handDrawn = 0, differing = 0, largest = 0;
  for (size_t i = 0; i + 2 < engine.size() && i + 2 < hand.size(); i += 3) {
    int worst = 0;
    bool e = false, h = false;
    for (size_t c = 0; c < 3; ++c) {
      worst = std::max(worst, std::abs(engine[i + c] - hand[i + c]));
      e = e || engine[i + c] != 0;
      h = h || hand[i + c] != 0;
    }
    engineDrawn += e ? 1 : 0;
    handDrawn += h ? 1 : 0;
    differing += worst > 2 ? 1 : 0;
    largest = std::max(largest, static_cast<double>(worst));
  }
  for (auto _ : state) {
  }
  state.counters["engine_drawn"] = engineDrawn;
  state.counters["hand_drawn"] = handDrawn;
  state.counters["differing"] = differing;
  state.counters["largest_difference"] = largest;
}

// The engine's picture against a hand-written program's, pixel by pixel.
void CompareWithHandWritten(benchmark::State& state, HandWrittenCubes::Program kind) {
  platform::SetTranscriptToStderr(false);
  const int n = static_cast<int>(state.range(0));
  std::vector<uint8_t> engine;
  {
    BenchGame game;
    if (!PackCube(game)) return state.SkipWithError(benchsupport::kGameNotWritten);
    tools::View3dScene scene;
    if (scene.Start(CubeScene(game, n)) != 0 || !Warm(scene) || scene.ReadFrame(engine) != 0) {
      state.SkipWithError("the view cannot start");
      return;
    }
  }
  const HandWrittenCubes cubes(n, kind);
  if (!cubes.ready()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  cubes.Frame();
  ComparePictures(state, engine, cubes.ReadFrame());
}

// Both sides' pictures of the 1000 cubes, pixel by pixel (no timing goal): pixels
// drawn (not the black clear colour) on each side and pixels whose channels differ
// by more than 2 of 255.
void BM_View3dPictureDifference(benchmark::State& state) {
  CompareWithHandWritten(state, HandWrittenCubes::Program::kLoop);
}
BENCHMARK(BM_View3dPictureDifference)->Arg(1000)->Iterations(1);

// The same with the loop drawing through the material formula's program.
void BM_View3dMaterialFormulaPictureDifference(benchmark::State& state) {
  CompareWithHandWritten(state, HandWrittenCubes::Program::kMaterialFormula);
}
BENCHMARK(BM_View3dMaterialFormulaPictureDifference)->Arg(1000)->Iterations(1);

// The engine's picture against its captured draws sent again by hand (no timing
// goal), both read back through the engine's target.
void BM_View3dEngineDrawsPictureDifference(benchmark::State& state) {
  CapturedCubes cubes;
  std::vector<uint8_t> engine, hand;
  if (!cubes.Start(static_cast<int>(state.range(0)))) {
    state.SkipWithError("the engine's draws cannot be captured");
    return;
  }
  if (cubes.scene.ReadFrame(engine) != 0) {
    state.SkipWithError("the engine's picture cannot be read");
    return;
  }
  // A frame of another colour first, so a replay that draws nothing shows.
  cubes.capture.SetState();
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  cubes.capture.SetState();
  cubes.capture.Frame();
  if (cubes.scene.ReadFrame(hand) != 0) {
    state.SkipWithError("the replayed picture cannot be read");
    return;
  }
  ComparePictures(state, engine, hand);
}
BENCHMARK(BM_View3dEngineDrawsPictureDifference)->Arg(1000)->Iterations(1);

// The device calls of one steady frame, on the recording device (no timing goal).
void BM_View3dDeviceCalls(benchmark::State& state) {
  platform::SetTranscriptToStderr(false);
  platform::gpu::SetAdapterFactory(
      static_cast<platform::gpu::AdapterFactory>(&platform::gpu::CreateRecordingAdapter));
  {
    BenchGame game;
    tools::View3dScene scene;
    // Two frames before the timing: the second after the start still cost 2.6-70x a
    // steady one.
    if (!PackCube(game)) {
      state.SkipWithError(benchsupport::kGameNotWritten);
    } else if (scene.Start(CubeScene(game, static_cast<int>(state.range(0)))) != 0 ||
               scene.DrawFrame() != 0 || scene.DrawFrame() != 0) {
      state.SkipWithError("the view cannot start on the recording device");
    } else {
      platform::gpu::RecordingLog& log = platform::gpu::SharedRecordingLog();
      size_t calls = 0;
      for (auto _ : state) {
        log.Clear();
        scene.DrawFrame();
        calls = log.calls.size();
      }
      state.counters["device_calls"] = static_cast<double>(calls);
    }
  }
  platform::gpu::SetAdapterFactory(nullptr);
}
BENCHMARK(BM_View3dDeviceCalls)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A 224 x 224 grid of corners (50176 keys), each on two bones half and half, the
// second bone turned by a looping motion.
bool PackSkinnedGrid(const BenchGame& game) {
  constexpr int kSide = 224;
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"skin", {{"skin.tga", 1}}, 0, {}}};
  model.bones = {{"root", 1, 0xFFFFFFFFu, 0, 0, 0}, {"arm", 2, 1, 0, 0, 0}};
  tools::PolWriterMesh mesh = TexturedMesh("grid");
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const float u = static_cast<float>(x) / (kSide - 1), v = static_cast<float>(y) / (kSide - 1);
      mesh.vertices.push_back(
          {(u * 8 - 4) * kInch, (v * 6 - 3) * kInch, 0, {{1, 0.5f}, {2, 0.5f}}});
      mesh.uv_blocks[0].push_back({u, v});
    }
  }
  for (int y = 0; y + 1 < kSide; ++y) {
    for (int x = 0; x + 1 < kSide; ++x) {
      const auto at = [](int cx, int cy) { return static_cast<uint32_t>(cy * kSide + cx); };
      const uint32_t quads[2][3] = {{at(x, y), at(x + 1, y), at(x + 1, y + 1)},
                                    {at(x, y), at(x + 1, y + 1), at(x, y + 1)}};
      for (const auto& corners : quads) {
        tools::PolWriterPolygon p;
        for (int k = 0; k < 3; ++k) {
          p.vertex[k] = p.uv[0][k] = corners[k];
          p.normal[k][2] = -1.0f;
        }
        mesh.polygons.push_back(p);
      }
    }
  }
  model.meshes.push_back(mesh);
  tools::MotWriterImage motion;
  for (int b = 0; b < 2; ++b) {
    tools::MotWriterBone bone{b == 0 ? "root" : "arm", b + 1, b == 0 ? -1 : 1, {}};
    for (int f = 0; f < 30; ++f) {
      tools::MotWriterKey key;
      const float half = b == 1 ? 0.5f * f * 3.14159265f / 30.0f : 0.0f;
      key.qz = std::sin(half);
      key.qw = std::cos(half);
      bone.keys.push_back(key);
    }
    motion.bones.push_back(bone);
  }
  return game.Pack({{harroengine::MakePolFileName("grid"), tools::WritePOL(model)},
                    {"grid\\skin.tga", GreyTexture()},
                    {harroengine::MakeMotionFileName("grid", "turn"), tools::WriteMot(motion)}});
}

void BM_View3dVertexBlend(benchmark::State& state) {
  platform::SetTranscriptToStderr(false);
  BenchGame game;
  if (!PackSkinnedGrid(game)) return state.SkipWithError(benchsupport::kGameNotWritten);
  tools::View3dOptions o;
  o.game = game.path();
  o.width = kViewWidth;
  o.height = kViewHeight;
  o.cameraPosition = {0.0f, 0.0f, -20.0f};
  o.type = 2;
  o.motion = "turn";
  o.vertexBlendMode = static_cast<int32_t>(state.range(0));
  o.instances = {{"grid", {0.0f, 0.0f, 0.0f}}};
  tools::View3dScene scene;
  if (scene.Start(o) != 0 || !Warm(scene)) {
    state.SkipWithError("the view cannot start");
    return;
  }
  for (auto _ : state) {
    // A new pose every frame, so every mode skins anew.
    scene.Engine().Scene().instances[0]->motionTimer.frame =
        static_cast<float>(state.iterations() % 29);
    if (scene.DrawFrame() != 0) {
      state.SkipWithError("the frame fails");
      break;
    }
    glFinish();
  }
}
BENCHMARK(BM_View3dVertexBlend)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
