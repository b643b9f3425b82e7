// A skinned draw's start through the material shader set against the bare OpenGL
// upload of the same bone registers, on the offscreen OpenGL device.
//
// Both upload 113 bones as 226 float4 registers per draw, alternating between two
// poses (or, for the material path, two meshes of one pose in different palette
// orders) so that no upload is skipped as unchanged. The material path also turns each
// bone matrix into its dual quaternion and sends the draw's other constants; the bare
// path uploads ready-made registers with one glUniform4fv.
//
// Measured 2026-12-13 on llvmpipe, this CI machine kind (load ~7 to 10), Release
// build, medians of 7 repetitions of 0.3 s, 113 bones, converting at every draw:
//   Begin with the palette / without: 1355 / 141 ns, so the palette costs ~1210 ns
//   bare glUniform4fv of the 226 ready registers: 57 ns (ratio ~21x)
//   of the ~1210 ns, the matrix to dual quaternion conversion is 1040 ns (the plain
//   functions bone by bone: 2129 ns, before the batched, branch-free form); the rest,
//   ~170 ns (3x the bare upload), is the device's copy and unchanged-check
//   the plain conversion plus glUniform4fv per draw: 2188 ns (Begin is 0.62x of it)
// Measured 2026-12-14, same kind of machine under heavier load (medians of 5 runs
// of 0.3 s vary by a third between runs), with the set keeping converted bones:
//   a new pose (first draw): 1760-2340 ns against 1580-1900 ns converting without
//   keeping, run in turn; the byte compare and copy cost ~10-20%
//   the second mesh of a pose: 606-931 ns, without palette 105-165 ns, so the
//   palette costs ~500-770 ns, 9-14x the bare glUniform4fv (53-55 ns)
// What was left per repeated draw was the compare of each bone's 64 matrix bytes, the
// copy of its eight floats into the draw's order, and the device's copy and
// unchanged-check of the 226 registers.
// Measured 2026-12-14, same machine kind under heavy load (CPU time, medians of 5
// runs of 0.3 s), with the pose's write generation keying the gathered blocks:
//   the second mesh of a pose: 317 ns, without palette 271-276 ns, so the palette
//   costs ~41-46 ns against the bare glUniform4fv's 85 ns (~0.5x); what remains is
//   the block lookup and the device's copy of the registers that did change
//   a new pose (first draw): 2340-2990 ns (noisy: wall time 1.5-2.5x the CPU time)
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/gl_bench_support.h"
#include "bench/warm_up.h"
#include "common/vecmath.h"
#include "engine3d/draw_records.h"
#include "engine3d/shader/material_shader_set.h"
#include "engine3d/skeleton/pose.h"
#include "graphics/device/graph_engine.h"
#include "graphics/device/graph_interfaces.h"
#include "platform/gpu/gl_context.h"
#include "platform/shader/shader_compiler.h"

namespace {

constexpr int32_t kBones = 113;

const char kVertexSource[] = R"(
float4x4 g_matrices[3] : register(c0);
float4 g_palette[226] : register(c30);
float4 main(float4 pos : POSITION, float4 index : BLENDINDICES) : POSITION {
  return mul(pos, g_matrices[2]) + g_palette[(int)index.x];
}
)";
const char kPixelSource[] = R"(
float4 g_material : register(c7);
float4 main() : COLOR0 { return g_material; }
)";

// Two poses of every bone, so consecutive draws always send new registers.
std::vector<common::Matrix4> Pose(int which) {
  std::vector<common::Matrix4> bones;
  for (int32_t b = 0; b < kBones; ++b) {
    common::Matrix4 m = common::MatrixRotationY(static_cast<float>(b * 3 + which * 17));
    common::MultiplyMatrix4x4InPlace(m, common::MatrixRotationX(static_cast<float>(b + which)));
    m.at(3, 0) = 0.01f * static_cast<float>(b);
    m.at(3, 1) = 0.5f * static_cast<float>(which);
    m.at(3, 2) = -0.02f * static_cast<float>(b);
    bones.push_back(m);
  }
  return bones;
}

// The two fixed shaders, compiled once.
class CFixedSource final : public harroengine::IShaderSource {
 public:
  explicit CFixedSource(IGraphEngine* engine) : engine_(engine) {
    ok = platform::CompileShader(kVertexSource, "main", "vs_2_0", vs_) &&
         platform::CompileShader(kPixelSource, "main", "ps_2_0", ps_);
  }
  IVertexShader* GetVertexShader(uint32_t) override {
    IVertexShader* shader = engine_->CreateVertexShader();
    shader->Create(vs_.data(), static_cast<int32_t>(vs_.size()));
    return shader;
  }
  IPixelShader* GetPixelShader(uint32_t) override {
    IPixelShader* shader = engine_->CreatePixelShader();
    shader->Create(ps_.data(), static_cast<int32_t>(ps_.size()));
    return shader;
  }
  bool ok = false;

 private:
  IGraphEngine* engine_;
  std::vector<uint8_t> vs_, ps_;
};

// Begin of a skinned, lit draw with `bones` bones (0: not skinned); mode 0 writes
// a new pose before every draw, mode 1 draws two meshes of one unwritten pose in turn.
void BM_MaterialBeginEngine(benchmark::State& state) {
  benchsupport::CBenchOptions options;
  graphengine::CGraphEngine* engine = benchsupport::StartEngine(options);
  if (engine == nullptr) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  {
    CFixedSource source(engine);
    harroengine::CShaderSet set(engine, &source, nullptr);
    const std::vector<common::Matrix4> poses[2] = {Pose(0), Pose(1)};
    harroengine::CBonePose pose;  // the model's, rewritten for each new pose
    pose.Write([&](std::vector<common::Matrix4>& m) { m = poses[0]; });
    // Two meshes of one model: the same bones in another palette order.
    std::vector<int32_t> palettes[2];
    for (int32_t b = 0; b < state.range(0); ++b) {
      palettes[0].push_back(b);
      palettes[1].insert(palettes[1].begin(), b);
    }
    const bool samePose = state.range(1) != 0;
    harroengine::CDrawParam param;
    param.skinned = !palettes[0].empty();
    harroengine::CDrawContext context;
    context.renderConfig.renderMode = 2;
    int which = 0;
    const auto begin = [&] {
      which ^= 1;
      if (!samePose) pose.Write([&](std::vector<common::Matrix4>& m) { m = poses[which]; });
      param.bonePose = &pose;
      param.boneIndices = &palettes[samePose ? which : 0];
      return set.Begin(param, context, context.renderConfig);
    };
    // The first Begin makes and links the program in the driver (about 20 ms).
    if (!source.ok) state.SkipWithError("shaders did not compile");
    if (source.ok && !benchsupport::WarmUp(begin)) state.SkipWithError("Begin failed");
    for (auto _ : state) {
      if (!begin()) {
        state.SkipWithError("Begin failed");
        break;
      }
    }
    set.Reset();
  }
  benchsupport::StopEngine(engine);
}
BENCHMARK(BM_MaterialBeginEngine)
    ->Args({kBones, 0})
    ->Args({kBones, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kNanosecond);

// Each bone's dual quaternion, real part first, by the plain functions.
std::vector<float> PlainPalette(const std::vector<common::Matrix4>& bones) {
  std::vector<float> out;
  out.reserve(bones.size() * 8);
  for (const common::Matrix4& bone : bones) {
    const harroengine::CDualQuaternion dq = harroengine::CDualQuaternion::FromRotationTranslation(
        common::QuaternionFromMatrix(bone), {bone.m[12], bone.m[13], bone.m[14]});
    out.insert(out.end(), {dq.real.x, dq.real.y, dq.real.z, dq.real.w, dq.dual.x, dq.dual.y,
                           dq.dual.z, dq.dual.w});
  }
  return out;
}

// The conversion alone: 0 the plain functions bone by bone, 1 the palette's batches.
void BM_BonePaletteConversion(benchmark::State& state) {
  const std::vector<common::Matrix4> poses[2] = {Pose(0), Pose(1)};
  std::vector<int32_t> palette;
  for (int32_t b = 0; b < kBones; ++b) palette.push_back(b);
  std::vector<float> out(kBones * 8);
  int which = 0;
  for (auto _ : state) {
    which ^= 1;
    if (state.range(0) == 0) {
      out = PlainPalette(poses[which]);
    } else {
      harroengine::MakeBonePalette(poses[which], palette, out.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BonePaletteConversion)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// The same registers with one glUniform4fv per draw: 0 made in advance, 1 made from
// the matrices at each draw by the plain functions.
void BM_MaterialPaletteHandWrittenGL(benchmark::State& state) {
  std::unique_ptr<platform::gpu::GlContext> context = platform::gpu::GlContext::Create(nullptr);
  if (context == nullptr || !context->MakeCurrent()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const GLuint vs = benchsupport::CompileGl(GL_VERTEX_SHADER, R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aIndex;
uniform vec4 uPalette[226];
void main() { gl_Position = aPosition + uPalette[int(aIndex.x)]; })");
  const GLuint fs = benchsupport::CompileGl(GL_FRAGMENT_SHADER, R"(#version 330 core
layout(location = 0) out vec4 oColor;
void main() { oColor = vec4(1.0); })");
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glUseProgram(program);
  const GLint location = glGetUniformLocation(program, "uPalette");
  const std::vector<common::Matrix4> poses[2] = {Pose(0), Pose(1)};
  std::vector<float> registers[2];
  for (int which = 0; which < 2; ++which) registers[which] = PlainPalette(poses[which]);
  const bool convert = state.range(0) != 0;
  int which = 0;
  const auto upload = [&] {
    which ^= 1;
    if (convert) registers[which] = PlainPalette(poses[which]);
    glUniform4fv(location, 2 * kBones, registers[which].data());
  };
  benchsupport::WarmUp(upload);  // the driver's first uploads cost milliseconds
  for (auto _ : state) upload();
  if (location < 0 || glGetError() != GL_NO_ERROR) state.SkipWithError("OpenGL error");
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
}
BENCHMARK(BM_MaterialPaletteHandWrittenGL)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace
