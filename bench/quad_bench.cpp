// The transformed-quad routines on an 800 x 600 frame against pixman's transformed
// composites of the same affine map (PAD repeat) and a memcpy of the frame, in ns
// per written pixel (the inverse of items per second). One 600 x 450 quad from a
// 512 x 512 source, axis-aligned, turned by 10 degrees, or turned and receding.
// Goals: rotated nearest (key 8) <= 1.3x pixman SRC NEAREST, rotated bilinear
// (key 10) <= 1.6x SRC BILINEAR, perspective nearest (key 24) <= 2.2x SRC NEAREST.
// Medians of two runs on a loaded shared 8-core machine (+-30%), scalar routines:
// axis-aligned nearest 1.5 ns/px (pixman 0.41, memcpy of the frame 0.28); key 8
// 3.8-4.8 ns/px, 2.5-2.9x pixman's 1.6; key 10 14-20 ns/px, 2.0-2.9x pixman's 6.9;
// key 24 4.4-4.7 ns/px, 2.9x pixman's rotated nearest. None of the three goals is met yet.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <pixman.h>

#include "common/surface.h"
#include "sprite/quad/quad_routines.h"

namespace {

constexpr int32_t kFrameW = 800, kFrameH = 600, kSourceSide = 512;
constexpr float kQuadW = 600, kQuadH = 450;

// A plain 32-bit picture for the benchmark's own use.
class BenchSurface final : public ISurface {
 public:
  BenchSurface(int32_t w, int32_t h, bool alpha)
      : pixels_(static_cast<size_t>(w) * h), w_(w), h_(h), alpha_(alpha) {}
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override {
    return reinterpret_cast<uint8_t*>(pixels_.data() + static_cast<size_t>(y) * w_ + x);
  }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return w_; }
  int32_t GetHeight() override { return h_; }
  int32_t GetBitsPerPixel() override { return 32; }
  int32_t GetPitch() override { return 4 * w_; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return true; }
  bool HasAlpha() override { return alpha_; }
  std::vector<uint32_t> pixels_;

 private:
  int32_t w_, h_;
  bool alpha_;
};

enum Scene { kAxis, kTurned, kReceding };

struct Setup {
  explicit Setup(Scene scene)
      : target(kFrameW, kFrameH, true), source(kSourceSide, kSourceSide, true) {
    std::mt19937 rng(10);
    for (uint32_t& p : source.pixels_) p = static_cast<uint32_t>(rng());
    for (uint32_t& p : target.pixels_) p = static_cast<uint32_t>(rng());
    const float angle = scene == kAxis ? 0.0f : 10.0f * 3.14159265f / 180.0f;
    const float c = std::cos(angle), s = std::sin(angle);
    const float dx[4] = {-kQuadW / 2, kQuadW / 2, -kQuadW / 2, kQuadW / 2};
    const float dy[4] = {-kQuadH / 2, -kQuadH / 2, kQuadH / 2, kQuadH / 2};
    in = {};
    in.target = &target;
    in.clip = {0, 0, kFrameW, kFrameH};
    for (int32_t k = 0; k < 4; ++k) {
      in.corners[k] = {kFrameW / 2 + dx[k] * c - dy[k] * s, kFrameH / 2 + dx[k] * s + dy[k] * c, 0,
                       1};
    }
    if (scene == kReceding) {
      in.corners[2].z = in.corners[3].z = 1;
      in.corners[2].w = 1.6f;
    }
    const float uv[6] = {4, 4, 504, 4, 4, 379};
    for (int32_t k = 0; k < 3; ++k) {
      in.u[k] = uv[2 * k];
      in.v[k] = uv[2 * k + 1];
    }
    in.source = &source;
    in.blendRate = 160;
    const int32_t mul[4] = {200, 230, 250, 255}, add[4] = {10, 0, 5, 0};
    std::memcpy(in.multiplyColor, mul, sizeof mul);
    std::memcpy(in.addColor, add, sizeof add);
    for (int32_t i = 0; i < 512; ++i) addClamp[i] = static_cast<uint8_t>(i < 255 ? i : 255);
    in.addClamp = addClamp;
  }

  // Pixels the quad covers: drawn once by an opaque routine onto a cleared frame.
  int64_t Covered(bool rotated) {
    BenchSurface frame(kFrameW, kFrameH, false), white(1, 1, false);
    white.pixels_[0] = 0xFFFFFFFF;
    fenno::QuadInputs probe = in;
    probe.target = &frame;
    probe.source = &white;
    fenno::QuadRoutineTable[rotated ? 8 : 0](probe);
    int64_t n = 0;
    for (uint32_t p : frame.pixels_) n += p != 0;
    return n;
  }

  BenchSurface target, source;
  fenno::QuadInputs in;
  uint8_t addClamp[512];
};

// range(0): the key; range(1): the scene.
void BM_QuadRoutine(benchmark::State& state) {
  const int32_t key = static_cast<int32_t>(state.range(0));
  Setup setup(static_cast<Scene>(state.range(1)));
  const int64_t covered = setup.Covered((key & 8) != 0);
  const fenno::QuadRoutine routine = fenno::QuadRoutineTable[key];
  for (auto _ : state) {
    routine(setup.in);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * covered);
}
BENCHMARK(BM_QuadRoutine)
    ->ArgNames({"key", "scene"})
    ->Args({0, kAxis})
    ->Args({2, kAxis})
    ->Args({8, kTurned})
    ->Args({9, kTurned})
    ->Args({10, kTurned})
    ->Args({16, kAxis})
    ->Args({24, kReceding})
    ->Args({26, kReceding})
    ->Args({40, kTurned})
    ->Args({72, kTurned})
    ->Args({74, kTurned})
    ->Args({104, kTurned});

// pixman draws the same map over the quad's bounding box: every box pixel is written.
// range(0): the operator; range(1): the filter; range(2): the scene.
void BM_QuadPixman(benchmark::State& state) {
  Setup setup(static_cast<Scene>(state.range(2)));
  const fenno::QuadInputs& in = setup.in;
  const bool bilinear = state.range(1) == PIXMAN_FILTER_BILINEAR;
  // The map from frame pixel centres to source texel centres, as the routines sample.
  const auto& c = in.corners;
  const double dx1 = c[1].x - c[0].x, dy1 = c[1].y - c[0].y;
  const double dx2 = c[2].x - c[0].x, dy2 = c[2].y - c[0].y;
  const double det = dx1 * dy2 - dx2 * dy1;
  const double du1 = in.u[1] - in.u[0], du2 = in.u[2] - in.u[0];
  const double dv1 = in.v[1] - in.v[0], dv2 = in.v[2] - in.v[0];
  const double ux = (du1 * dy2 - du2 * dy1) / det, uy = (dx1 * du2 - dx2 * du1) / det;
  const double vx = (dv1 * dy2 - dv2 * dy1) / det, vy = (dx1 * dv2 - dx2 * dv1) / det;
  const double half = bilinear ? 0.5 : 0.0;
  const double u0 = in.u[0] - ux * c[0].x - uy * c[0].y - 0.5 * (ux + uy) + half;
  const double v0 = in.v[0] - vx * c[0].x - vy * c[0].y - 0.5 * (vx + vy) + half;
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(ux);
  t.matrix[0][1] = pixman_double_to_fixed(uy);
  t.matrix[0][2] = pixman_double_to_fixed(u0);
  t.matrix[1][0] = pixman_double_to_fixed(vx);
  t.matrix[1][1] = pixman_double_to_fixed(vy);
  t.matrix[1][2] = pixman_double_to_fixed(v0);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSourceSide, kSourceSide,
                                                 setup.source.pixels_.data(), 4 * kSourceSide);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kFrameW, kFrameH,
                                                 setup.target.pixels_.data(), 4 * kFrameW);
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, static_cast<pixman_filter_t>(state.range(1)), nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (const auto& k : c) {
    x0 = std::fmin(x0, k.x), x1 = std::fmax(x1, k.x), y0 = std::fmin(y0, k.y),
    y1 = std::fmax(y1, k.y);
  }
  const int32_t bx = static_cast<int32_t>(x0), by = static_cast<int32_t>(y0);
  const int32_t bw = static_cast<int32_t>(x1) - bx, bh = static_cast<int32_t>(y1) - by;
  const auto op = static_cast<pixman_op_t>(state.range(0));
  for (auto _ : state) {
    pixman_image_composite32(op, src, nullptr, dst, bx, by, 0, 0, bx, by, bw, bh);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * bw * bh);
}
BENCHMARK(BM_QuadPixman)
    ->ArgNames({"op", "filter", "scene"})
    ->Args({PIXMAN_OP_SRC, PIXMAN_FILTER_NEAREST, kAxis})
    ->Args({PIXMAN_OP_SRC, PIXMAN_FILTER_NEAREST, kTurned})
    ->Args({PIXMAN_OP_SRC, PIXMAN_FILTER_BILINEAR, kTurned})
    ->Args({PIXMAN_OP_OVER, PIXMAN_FILTER_NEAREST, kTurned})
    ->Args({PIXMAN_OP_OVER, PIXMAN_FILTER_BILINEAR, kTurned});

void BM_QuadFrameMemcpy(benchmark::State& state) {
  std::vector<uint32_t> from(kFrameW * kFrameH, 0x12345678), to(kFrameW * kFrameH);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), 4 * from.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrameW * kFrameH);
}
BENCHMARK(BM_QuadFrameMemcpy);

}  // namespace
