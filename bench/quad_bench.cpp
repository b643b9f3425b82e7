// The transformed-quad routines on an 800 x 600 frame against pixman's transformed
// composites of the same affine map (PAD repeat) and a memcpy of the frame, in ns
// per written pixel (the inverse of items per second). One 600 x 450 quad from a
// 512 x 512 source, axis-aligned, turned by 10 degrees, or turned and receding.
// Goals, scalar members: rotated nearest (key 8) <= 1.3x pixman SRC NEAREST,
// rotated bilinear (key 10) <= 1.6x SRC BILINEAR, perspective nearest (key 24)
// <= 2.2x SRC NEAREST. Members with key bit 2 on the SIMD path: key 12 <= 1.1x SRC
// NEAREST, key 14 at least 1.2x faster than SRC BILINEAR, key 76 <= 1.1x OVER
// NEAREST, key 28 <= 1.5x SRC NEAREST; 1000 sprites' dispatch and set-up under
// 2 ms; a frame of eight full-screen layers under 16 ms at 800 x 600.
// Medians of three runs on a loaded shared 8-core machine (+-30%): key 8 1.5-2.1
// ns/px, key 12 1.5-1.6 (pixman SRC NEAREST 1.5-2.0); key 10 7.5-10, key 14 5.9-6.5
// (pixman BILINEAR 6.9-7.1); key 24 2.7-3.0, key 28 2.7-3.2; key 76 2.6-2.7 (OVER
// NEAREST 2.2-2.4). Instructions per written pixel (callgrind, pixman per box
// pixel): key 12 27, key 8 27, pixman SRC NEAREST 31; key 14 65, pixman BILINEAR
// 123; key 28 41; key 76 47, OVER NEAREST 40. The portable path runs at 0.4-0.8x
// the SIMD path. 1000 sprites: set-up and dispatch 0.06 ms, drawn 5.3-6 ms. Frame:
// 800 x 600 13-15 ms (171 M instructions; scalar members 21-26 ms, 222 M),
// 1920 x 1080 58-66 ms (733 M; scalar 90-93 ms, 954 M).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <pixman.h>

#include "common/surface.h"
#include "sprite/quad/quad_routines.h"
#include "sprite/software_renderer.h"
#include "sprite/sprite_record.h"
#include "sprite/transformed_sprite.h"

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

// range(0): the key; range(1): the scene; range(2): the path of a key with bit 2
// (0 SIMD, 1 portable).
void BM_QuadRoutine(benchmark::State& state) {
  const int32_t key = static_cast<int32_t>(state.range(0));
  Setup setup(static_cast<Scene>(state.range(1)));
  const int64_t covered = setup.Covered((key & 8) != 0);
  const fenno::QuadRoutine routine = fenno::QuadRoutineFor(
      key, state.range(2) == 1 ? fenno::QuadPath::kPortable : fenno::QuadPath::kSimd);
  for (auto _ : state) {
    routine(setup.in);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * covered);
}
BENCHMARK(BM_QuadRoutine)
    ->ArgNames({"key", "scene", "path"})
    ->Args({0, kAxis, 0})
    ->Args({2, kAxis, 0})
    ->Args({8, kTurned, 0})
    ->Args({9, kTurned, 0})
    ->Args({10, kTurned, 0})
    ->Args({16, kAxis, 0})
    ->Args({24, kReceding, 0})
    ->Args({26, kReceding, 0})
    ->Args({40, kTurned, 0})
    ->Args({72, kTurned, 0})
    ->Args({74, kTurned, 0})
    ->Args({104, kTurned, 0})
    // The members with key bit 2 on both paths.
    ->Args({4, kAxis, 0})
    ->Args({4, kAxis, 1})
    ->Args({12, kTurned, 0})
    ->Args({12, kTurned, 1})
    ->Args({14, kTurned, 0})
    ->Args({14, kTurned, 1})
    ->Args({28, kReceding, 0})
    ->Args({28, kReceding, 1})
    ->Args({44, kTurned, 0})
    ->Args({76, kTurned, 0})
    ->Args({76, kTurned, 1})
    ->Args({78, kTurned, 0})
    ->Args({108, kTurned, 0});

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

// 1000 sprites of 32 x 32, turned by their number, through the dispatcher: the
// cost of choosing and setting up a routine beside that of its pixels. range(0):
// the SSE2 flag; range(1): 1 draws, 0 gives a clip of one pixel that no sprite
// reaches, so only the key, the dispatch and the set-up run. Coloured: every other
// sprite has a multiply and an add colour.
void QuadSprites(benchmark::State& state, bool coloured) {
  const fenno::SpriteRect clip = state.range(1) != 0 ? fenno::SpriteRect{0, 0, kFrameW, kFrameH}
                                                     : fenno::SpriteRect{0, 0, 1, 1};
  BenchSurface target(kFrameW, kFrameH, true), source(32, 32, true);
  std::mt19937 rng(3);
  for (uint32_t& p : source.pixels_) p = static_cast<uint32_t>(rng());
  fenno::CSoftwareRenderer renderer;
  renderer.useSSE2 = state.range(0) != 0;
  std::vector<fenno::CSpriteRecord*> records;
  for (int32_t i = 0; i < 1000; ++i) {
    auto* r = new fenno::CSpriteRecord(i + 1);
    fenno::CSpriteLook* look = r->EditLook();
    if (look == nullptr) {
      state.SkipWithError("out of memory");
      r->Release();
      break;
    }
    r->transformMode = fenno::kTransformQuad;
    const float angle = static_cast<float>(i % 7) * 0.2f;
    const float cx = static_cast<float>(20 + (i * 37) % (kFrameW - 40));
    const float cy = static_cast<float>(20 + (i * 53) % (kFrameH - 40));
    const float dx[4] = {-16, 16, -16, 16}, dy[4] = {-16, -16, 16, 16};
    const float uv[8] = {0, 0, 32, 0, 0, 32, 32, 32};
    for (int32_t k = 0; k < 4; ++k) {
      look->corners[k] = {cx + dx[k] * std::cos(angle) - dy[k] * std::sin(angle),
                          cy + dx[k] * std::sin(angle) + dy[k] * std::cos(angle), 0, 1};
      look->texCoords[k] = {uv[2 * k], uv[2 * k + 1]};
    }
    look->textureFilter = i % 3 == 0 ? 1 : 0;
    r->blendRate = i % 5 == 0 ? 128 : 255;
    if (coloured && i % 2 == 0 &&
        (!fenno::SetSpriteMultiplyColor(*r, 200, 230, 250) ||
         !fenno::SetSpriteAddColor(*r, 10, 0, 5, 0))) {
      state.SkipWithError("out of memory");
    }
    source.AddRef();
    r->surface = &source;
    records.push_back(r);
  }
  for (auto _ : state) {
    for (fenno::CSpriteRecord* r : records) {
      fenno::DrawTransformedSprite(renderer, &target, clip, *r, 0, 0);
    }
    benchmark::ClobberMemory();
  }
  for (fenno::CSpriteRecord* r : records) {
    r->surface = nullptr;
    r->Release();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
void BM_QuadSprites(benchmark::State& state) {
  QuadSprites(state, false);
}
BENCHMARK(BM_QuadSprites)
    ->ArgNames({"sse2", "draw"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

void BM_QuadSpritesColoured(benchmark::State& state) {
  QuadSprites(state, true);
}
BENCHMARK(BM_QuadSpritesColoured)
    ->ArgNames({"sse2", "draw"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

// A frame of eight full-screen layers, each turned a little and of another key:
// opaque nearest and bilinear, modulated, perspective, rate, source alpha nearest
// and bilinear, rate and alpha. range(0), range(1): the frame; range(2): 0 the
// scalar members, 1 the SIMD path, 2 the portable path.
void BM_QuadFrame(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const int64_t mode = state.range(2);
  BenchSurface target(w, h, true), source(kSourceSide, kSourceSide, true);
  std::mt19937 rng(8);
  for (uint32_t& p : source.pixels_) p = static_cast<uint32_t>(rng());
  uint8_t addClamp[512];
  for (int32_t i = 0; i < 512; ++i) addClamp[i] = static_cast<uint8_t>(i < 255 ? i : 255);
  const int32_t keys[8] = {8, 10, 9, 24, 40, 72, 74, 104};
  std::vector<std::pair<fenno::QuadRoutine, fenno::QuadInputs>> layers;
  for (int32_t layer = 0; layer < 8; ++layer) {
    fenno::QuadInputs in{};
    in.target = &target;
    in.clip = {0, 0, w, h};
    const float angle = 0.02f * static_cast<float>(layer + 1);
    const float c = std::cos(angle), s = std::sin(angle);
    const float hw = 0.55f * static_cast<float>(w), hh = 0.55f * static_cast<float>(h);
    const float dx[4] = {-hw, hw, -hw, hw}, dy[4] = {-hh, -hh, hh, hh};
    for (int32_t k = 0; k < 4; ++k) {
      in.corners[k] = {static_cast<float>(w) / 2 + dx[k] * c - dy[k] * s,
                       static_cast<float>(h) / 2 + dx[k] * s + dy[k] * c, 0, 1};
    }
    if ((keys[layer] & 16) != 0) {
      in.corners[2].z = in.corners[3].z = 1;
      in.corners[2].w = in.corners[3].w = 1.3f;
    }
    const float uv[6] = {0, 0, kSourceSide - 1, 0, 0, kSourceSide - 1};
    for (int32_t k = 0; k < 3; ++k) {
      in.u[k] = uv[2 * k];
      in.v[k] = uv[2 * k + 1];
    }
    in.source = &source;
    in.blendRate = 160;
    const int32_t mul[4] = {200, 230, 250, 255}, add[4] = {10, 0, 5, 0};
    std::memcpy(in.multiplyColor, mul, sizeof mul);
    std::memcpy(in.addColor, add, sizeof add);
    in.addClamp = addClamp;
    const int32_t key = mode == 0 ? keys[layer] : keys[layer] | 4;
    layers.emplace_back(
        fenno::QuadRoutineFor(key, mode == 2 ? fenno::QuadPath::kPortable : fenno::QuadPath::kSimd),
        in);
  }
  for (auto _ : state) {
    for (const auto& [routine, in] : layers) routine(in);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 8 * w * h);
}
BENCHMARK(BM_QuadFrame)
    ->ArgNames({"w", "h", "path"})
    ->Args({800, 600, 0})
    ->Args({800, 600, 1})
    ->Args({800, 600, 2})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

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
