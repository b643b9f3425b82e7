// One material variant of the reference sources compiled as the 3D engine's shader
// manager does (files read, header built, glslang's HLSL front end, SPIR-V with its
// legalisation passes, SPIRV-Cross to GLSL, the container), the compile cache
// emptied each time, beside glslang's front end alone (parse and link) on the same
// text (goal: under 2x); the cache's answer for the same request beside it.
// Release, one core, three runs, with glslang's own legalisation list: compiled
// 6.6-9.4 ms (vertex and pixel alike), the front end alone 0.37-0.68 ms: 11-19x.
// Of a compile's samples the SPIR-V legalisation passes (spirv-opt, with the
// allocations they make) took about two thirds, the front end about a sixth,
// SPIRV-Cross under a tenth.
// 2026-12-14, medians of 5 under heavy load, with our own five passes (inlining,
// dead functions, scalar replacement, SSA, dead code), minutes after the old
// list: vertex 7.0 ms / 0.87 ms front end (8.1x; old list 8.4 / 0.77, 11x), pixel
// 5.7 / 0.66 (8.7x; old list 9.8 / 0.64, 15x). Samples now: spirv-tools ~30% plus
// its allocations, SPIRV-Cross ~15%, glslang ~17%. The goal is out of reach: the
// front end, its SPIR-V and SPIRV-Cross alone are ~3x the front end, and any pass
// at all first builds spirv-tools' module and def-use tables. HLSL cannot do
// without inlining and SSA (textures and samplers pass through functions and
// locals), so the answer stays the cache: a variant asked for again costs
// 0.05-0.07 ms.
// Legalising now runs only for SPIR-V that holds a texture or sampler in a local,
// a parameter copy, a static or a result (here: the shadow-receiving pixel
// shader). 2026-12-14, load 11-20 on 8 cores, medians of 5, old and new binaries
// side by side (two sittings): vertex 4.3-5.1 -> 2.1-2.2 ms against a 0.45-0.48 ms
// front end (9-11x -> 4.5-4.6x); pixel 3.3-3.9 -> 3.6-3.8 ms against 0.37-0.40 ms
// (9-10x, still legalised). A vertex compile now spends about half in SPIRV-Cross,
// the rest in glslang's front end and its SPIR-V output.
// A texture handed to a helper function (the shadow taps) no longer needs
// legalising: SPIRV-Cross writes it as a sampler parameter. 2026-12-14, load ~28 on
// 8 cores, medians of 5, old and new binaries in turn: pixel 4.9 -> 2.0 ms against
// a 0.39-0.66 ms front end (13x -> 3.0-3.4x); vertex unchanged at 2.7-2.9 ms
// against 0.64-0.76 ms (3.5-4.5x). Per compile now (vertex): front end ~1.1 ms in
// this path (colder caches than alone), its SPIR-V output 0.4 ms, SPIRV-Cross
// 1.3 ms, of which its GLSL pass 1.1 ms.
// Branches decided by the header's statics are now dropped from glslang's tree
// before SPIR-V (the skinning function, the fog and soft-shadow paths), and the
// tables hold only what the entry point reaches. 2026-12-14, load 7-15 on 8 cores,
// medians of 5 interleaved, old and new binaries in turn, four rounds: vertex
// 2.0-2.8 -> 1.4-2.1 ms against a 0.43-0.71 ms front end (4.0-4.9x -> 3.0-3.3x),
// pixel 1.3-1.9 -> 1.1-1.5 ms against 0.37-0.57 ms (3.0-3.9x -> 2.6-3.0x). Of a
// vertex compile now: glslang's parse ~42% (slower than alone: colder caches),
// SPIRV-Cross ~30% (its GLSL pass alone 0.3-0.6 ms for ~330
// SPIR-V instructions, spread over its meta lookups and allocations, one pass, no
// recompiles), the SPIR-V output ~10%, reading the two source files ~4%.
// SPIRV-Cross did write every material vertex shader twice: the narrowed world
// matrix (`(float3x3)g_world`, one load read for three columns) made it hold that
// load in a temporary, found only while writing. Such loads now go into a local
// first; and the entry function reads its inputs in place instead of through
// glslang's struct copy and parameter. 2026-12-14, load 9-11 on 8 cores, wall
// times too noisy to compare (medians of 5 moved 1.5-2.5x between sittings of the
// same binary), so counted under callgrind (instructions a compile, steady state,
// the difference of a 1-iteration and a ~300-iteration run): vertex 8.66M ->
// 7.74M against a 4.07M front end (2.13x -> 1.90x), pixel 6.10M -> 5.98M against
// 3.54M (1.72x -> 1.69x); SPIRV-Cross's share 2.61M -> 1.51M (vertex), 1.06M ->
// 0.85M (pixel). Wall time stays 2.6-4.6x: the same parse (3.73M instructions
// here and alone) runs 1.3-1.9x slower here in per-phase timings, with colder
// caches after SPIRV-Cross.
// The entry function now also writes its outputs in place (no struct result, no
// temporary and member copies in main), and structs nothing reads any more are
// not declared. 2026-12-14, callgrind as above: vertex 7.74M -> 7.32M against the
// 4.07M front end (1.90x -> 1.80x; SPIRV-Cross's GLSL pass 1.51M -> 1.03M, its
// parse 0.27M -> 0.20M), pixel 5.97M -> 5.96M (1.69x; its output is no struct,
// the dropped input struct pays for the scans). Wall, load 2-3.5, medians of 7,
// old and new in turn, three rounds: vertex 1.16-1.52 -> 1.06-1.19 ms against a
// 0.36-0.62 ms front end, pixel 0.93-1.32 -> 0.91-0.96 ms against 0.29-0.49 ms:
// still 2.6-3.2x. Of the remaining instructions the parse is 3.73M (as alone),
// glslang's SPIR-V output 1.10M, SPIRV-Cross 1.4M, our SPIR-V scans 0.5M; malloc
// and free ~1.3M spread over all of them.
// Reading the two source files: a path without links is now checked with one
// openat2 (realpath read the link of each of six components) and the open keeps
// O_NONBLOCK (two fcntl calls fewer): 12 system calls a file -> 6. glslang's shader
// and program now go before the SPIR-V passes. 2026-12-14, load 3-4 on 8 cores,
// medians of 7, old and new binaries in turn, three rounds: vertex 1.49-1.66 ->
// 1.09-1.47 ms, pixel 1.25-1.40 -> 0.92-1.25 ms, against a front end of 0.41-0.66
// / 0.34-0.53 ms in the same runs; callgrind unchanged (7.32M / 5.96M). A table
// store kept between passes and compiles did not pay (7.34M): malloc_consolidate
// (0.18M) merges the small blocks glslang frees and runs at whichever large request
// comes next, ours or not. Under a cache model with a 1 MB L2 the parse here misses
// L2 7.5K times a compile (code 2.9K, writes 3.4K), alone 0.6K: the same
// instructions and L1 misses, its code and fresh pool pages evicted by SPIRV-Cross
// and the SPIR-V output in between.
// Why, counted: callgrind's cache model (1 MB last level, a dump after each
// compile, medians of ~90), 2026-12-14. A compile misses it 15.7K times (vertex;
// code 9.3K, reads 1.8K, writes 4.6K) and 12.2K (pixel); the front end alone 0.3K
// and 0.05K. With a 2 MB level the compile misses 0.24K, 1.5 MB 3.6K, 768 KB
// 19.7K: one compile touches ~1.3-1.5 MB, and each stage evicts the next. Code
// misses: glslang's front end 3.5K, SPIRV-Cross 2.6K, the SPIR-V output 1.1K, ours
// 0.6K. Skipping SPIRV-Cross (a measurement only) leaves 7.0K (vertex) and 3.9K
// (pixel); skipping our SPIR-V scans too, 5.6K. At 40-50 cycles a miss that is
// 0.2-0.35 ms of the ~0.4 ms by which wall time exceeds the instructions' share
// (1.80x / 1.69x). Tried, none kept: one glslang pool per thread serving every
// compile (a mark pushed and popped): -29K instructions, +1.2K misses (writes
// 4.6K -> 5.5K: its pages are no longer the ones SPIRV-Cross has just freed and
// touched), wall 1.06-1.09 -> 1.03-1.07 ms, within noise; pool pages of 4, 32 or
// 64 KB: -21K to +29K instructions, -0.4K to +0.9K misses; the SPIR-V vector
// reserved: no change; one SPIRV-Cross context per thread, its allocations
// released after each compile: +7K instructions, misses unchanged; our code at -O2
// or -Os (54 or 33 KB of text, not 68 KB): -0.05K to -0.37K misses for +24K to
// +347K instructions; main taking the source entry function's body (one function
// fewer for SPIRV-Cross): +11K to +20K instructions. glibc's switches (no tcache:
// -1.5K misses, +270K instructions) are the program's, not the compiler's. Wall,
// load 3-4, medians of 7, three runs: vertex 1.06-1.12 ms against 0.38-0.39 ms
// (2.8-2.9x), pixel 0.91-0.94 ms against 0.31-0.33 ms (2.9-3.0x). SPIRV-Cross
// skipped, same sittings: vertex 0.75 ms against 0.39-0.41 ms (1.85-1.9x), pixel
// 0.61-0.63 ms against 0.32-0.33 ms (1.9-2.0x). So SPIRV-Cross is ~0.3 ms of a
// compile (1.45M instructions and 8.7K misses for ~250 SPIR-V instructions), and
// even a GLSL writer costing nothing would leave ~1.9x: under 2x needs a stage
// fewer and the SPIR-V output and our scans cheaper too.
// The shader cache folder's answer, as a later run finds it (the manager's third
// argument 2: source files read and the header built as for a compile, then the
// entry read): 2026-12-15, load ~25 on 8 cores, medians of 3: vertex 0.060 ms, pixel
// 0.056 ms, against 1.24 / 1.09 ms compiled and 0.048 / 0.034 ms from memory.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>
// The installed glslang is built with its HLSL front end; this exposes its switches.
#define ENABLE_HLSL 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include "bench/temp_folder.h"
#include "bench/warm_up.h"
#include "engine3d/shader/shader_header.h"
#include "engine3d/shader/shader_manager.h"
#include "engine3d/shader/shader_source_compiler.h"
#include "platform/backend.h"
#include "platform/debug_output.h"
#include "platform/files/path_resolver.h"

namespace {

namespace fs = std::filesystem;
using harroengine::ShaderKind;

// A lit, textured, fogged material with one directional light and a hard shadow.
constexpr uint32_t kMaterialKey = (3u << 27) | harroengine::kShaderKeyFullPrecision | (1u << 22) |
                                  (1u << 20) | (1u << 13) | (1u << 7) | (1u << 4);

// The tree's reference sources as a game folder of the benchmark's own.
class BenchGame {
 public:
  BenchGame() {
    const fs::path sources = fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader";
    std::error_code ec;
    ready = folder_.ok() && fs::create_directory(folder_.path() / "Data", ec);
    if (ready) {
      fs::copy(sources, folder_.path() / "Data/Shader", fs::copy_options::recursive, ec);
      ready = !ec;
    }
    platform::SelectHeadless(true);
    platform::Paths().Reset();
    platform::Paths().SetBaseFolder(folder_.path().string());
  }
  ~BenchGame() { platform::Paths().Reset(); }
  BenchGame(const BenchGame&) = delete;
  BenchGame& operator=(const BenchGame&) = delete;

  bool ready = false;

 private:
  benchsupport::TempFolder folder_{"shader-bench"};
};

ShaderKind Kind(const benchmark::State& state) {
  return state.range(0) == 0 ? ShaderKind::kVertex : ShaderKind::kPixel;
}

uint32_t Key(ShaderKind kind) {
  return kind == ShaderKind::kPixel ? kMaterialKey | harroengine::kShaderKeyPixel : kMaterialKey;
}

// The user's shader cache for the scope: a fresh folder of the benchmark's own, or
// (unusable) a folder that would lie under a file, so every compile reaches the
// compiler as in a run whose cache cannot be written (a lookup and a failed store
// beside each compile).
class BenchShaderCache {
 public:
  explicit BenchShaderCache(bool usable) : path_(folder_.path() / "cache") {
    std::error_code ec;
    ok_ = folder_.ok() &&
          (usable ? fs::create_directory(path_, ec) : benchsupport::WriteFixture(path_, "x"));
    const char* old = std::getenv("XDG_CACHE_HOME");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("XDG_CACHE_HOME", path_.c_str(), 1);
    platform::SetDebugOutputToStderr(false);
  }
  ~BenchShaderCache() {
    platform::SetDebugOutputToStderr(true);
    if (had_) {
      ::setenv("XDG_CACHE_HOME", old_.c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
  }
  BenchShaderCache(const BenchShaderCache&) = delete;
  BenchShaderCache& operator=(const BenchShaderCache&) = delete;

  bool ok() const { return ok_; }

 private:
  benchsupport::TempFolder folder_{"shader-cache-bench"};
  fs::path path_;
  bool ok_ = false;
  std::string old_;
  bool had_ = false;
};

// Arguments: vertex (0) or pixel (1); compiled each time (0), the in-memory cache's
// answer (1) or the shader cache folder's, as a later run finds it (2).
void BM_ShaderVariantManager(benchmark::State& state) {
  BenchGame game;
  if (!game.ready) return state.SkipWithError("the game folder of the shaders cannot be made");
  const int64_t answer = state.range(1);
  BenchShaderCache disk(answer == 2);
  if (!disk.ok()) return state.SkipWithError("the shader cache folder cannot be made");
  harroengine::CShaderManager manager(nullptr);
  const ShaderKind kind = Kind(state);
  const bool cached = answer == 1;
  std::vector<uint8_t> code;
  const auto compile = [&] {
    if (!cached) harroengine::ClearShaderCompileCache();
    const bool compiled = manager.CompileFromSource(kind, Key(kind), code);
    benchmark::DoNotOptimize(code.data());
    return compiled;
  };
  // The first request starts the compiler's process and fills the cache the cached
  // rows answer from; their first answers after it, in caches the compile cooled,
  // took 2-5x a later one.
  if (!benchsupport::WarmUp(compile, answer == 0 ? benchsupport::kWarmUpRuns : 32))
    return state.SkipWithError("the variant does not compile");
  for (auto _ : state) {
    if (!compile()) return state.SkipWithError("the variant does not compile");
  }
}
BENCHMARK(BM_ShaderVariantManager)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// The settings are the compiler's own, so the two parse the same way.
void BM_ShaderVariantGlslangFrontEnd(benchmark::State& state) {
  BenchGame game;
  if (!game.ready) return state.SkipWithError("the game folder of the shaders cannot be made");
  harroengine::CShaderManager manager(nullptr);
  const ShaderKind kind = Kind(state);
  std::vector<uint8_t> header, source;
  harroengine::BuildShaderHeader(Key(kind), header);
  if (!manager.LoadSource(kind, Key(kind), source)) return state.SkipWithError("no source");
  std::string text(header.begin(), header.end());
  text.append(source.begin(), source.end() - 1);
  glslang::InitializeProcess();
  const EShLanguage language = kind == ShaderKind::kVertex ? EShLangVertex : EShLangFragment;
  const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules |
                                                 EShMsgReadHlsl | EShMsgHlslDX9Compatible);
  const char* entry = harroengine::ShaderEntryPoint(kind);
  const auto parse = [&]() -> std::string {  // empty, or what failed
    glslang::TShader shader(language);
    const char* strings = text.c_str();
    const int length = static_cast<int>(text.size());
    shader.setStringsWithLengths(&strings, &length, 1);
    shader.setEntryPoint(entry);
    shader.setSourceEntryPoint(entry);
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setAutoMapLocations(true);
    shader.setAutoMapBindings(true);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) return shader.getInfoLog();
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO()) return program.getInfoLog();
    benchmark::DoNotOptimize(program.getIntermediate(language));
    return {};
  };
  // The first parse builds glslang's tables of built-ins (about 50 ms), once a
  // process as in the compiler's: before the timing.
  if (const std::string failure = parse(); !failure.empty())
    return state.SkipWithError(failure.c_str());
  for (auto _ : state) {
    if (const std::string failure = parse(); !failure.empty())
      return state.SkipWithError(failure.c_str());
  }
}
BENCHMARK(BM_ShaderVariantGlslangFrontEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
