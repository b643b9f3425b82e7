// An outside reference: pixman draws the same affine map as a transformed SRC
// composite with PAD repeat. pixman samples at pixel centres and puts texel i's
// centre at i + 0.5; the quad routines sample at the pixel's corner point and put
// texel i at i, so the transform given to pixman is moved by those halves. Away
// from the quad's edges the two must agree to within a texel (nearest) or a few
// steps of a byte (bilinear).
#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "sprite/quad/quad_routines.h"
#include "tests/sprite/quad/quad_test_support.h"

namespace {

using quadtest::GuardedSurface;

constexpr int32_t kSize = 96, kSource = 40;

// The map (x, y) -> U = ux*x + uy*y + u0 (likewise V) through corners 0, 1, 2.
struct Affine {
  double ux, uy, u0, vx, vy, v0;
};

Affine MapOf(const fenno::QuadInputs& in) {
  const auto& c = in.corners;
  const double dx1 = c[1].x - c[0].x, dy1 = c[1].y - c[0].y;
  const double dx2 = c[2].x - c[0].x, dy2 = c[2].y - c[0].y;
  const double det = dx1 * dy2 - dx2 * dy1;
  Affine m{};
  const double du1 = in.u[1] - in.u[0], du2 = in.u[2] - in.u[0];
  const double dv1 = in.v[1] - in.v[0], dv2 = in.v[2] - in.v[0];
  m.ux = (du1 * dy2 - du2 * dy1) / det;
  m.uy = (dx1 * du2 - dx2 * du1) / det;
  m.u0 = in.u[0] - m.ux * c[0].x - m.uy * c[0].y;
  m.vx = (dv1 * dy2 - dv2 * dy1) / det;
  m.vy = (dx1 * dv2 - dx2 * dv1) / det;
  m.v0 = in.v[0] - m.vx * c[0].x - m.vy * c[0].y;
  return m;
}

// pixman's picture of the map: centres moved back by half a pixel, and by half a
// texel forward for the bilinear filter, whose texel centres sit at i + 0.5.
std::vector<uint32_t> PixmanDraw(GuardedSurface& source, const Affine& m, bool bilinear) {
  std::vector<uint32_t> out(kSize * kSize, 0);
  pixman_image_t* src = pixman_image_create_bits(
      PIXMAN_a8r8g8b8, source.GetWidth(), source.GetHeight(),
      reinterpret_cast<uint32_t*>(source.GetPixelAddress(0, 0)), source.GetPitch());
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, out.data(), kSize * 4);
  const double texel = bilinear ? 0.5 : 0.0;
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(m.ux);
  t.matrix[0][1] = pixman_double_to_fixed(m.uy);
  t.matrix[0][2] = pixman_double_to_fixed(m.u0 - 0.5 * (m.ux + m.uy) + texel);
  t.matrix[1][0] = pixman_double_to_fixed(m.vx);
  t.matrix[1][1] = pixman_double_to_fixed(m.vy);
  t.matrix[1][2] = pixman_double_to_fixed(m.v0 - 0.5 * (m.vx + m.vy) + texel);
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr,
                          0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kSize, kSize);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  return out;
}

// Distance of (x, y) inside the quad's four outer edges (negative outside).
double Inset(const fenno::QuadInputs& in, double x, double y) {
  const int32_t edges[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
  double d = 1e9;
  for (const auto& e : edges) {
    const auto& a = in.corners[e[0]];
    const auto& b = in.corners[e[1]];
    const double ex = b.x - a.x, ey = b.y - a.y;
    d = std::min(d, (ex * (y - a.y) - ey * (x - a.x)) / std::hypot(ex, ey));
  }
  return d;
}

int32_t Byte(uint32_t p, int32_t i) {
  return static_cast<int32_t>(p >> (8 * i) & 255);
}

TEST(QuadPixmanTest, AffineQuadsAgreeWithPixmanAwayFromTheEdges) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> unit(0, 1);
  // Nearest: texel (x, y) holds x and y; bilinear: a smooth picture.
  GuardedSurface coords(kSource, kSource), smooth(kSource, kSource);
  for (int32_t y = 0; y < kSource; ++y) {
    for (int32_t x = 0; x < kSource; ++x) {
      coords.Set(x, y, 0xFF000000u | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x));
      const auto wave = [&](double fx, double fy, double phase) {
        return static_cast<uint32_t>(128 + 100 * std::sin(x / fx + phase) * std::cos(y / fy));
      };
      smooth.Set(x, y, 0xFF000000u | wave(5, 7, 0) << 16 | wave(6, 4, 1) << 8 | wave(9, 8, 2));
    }
  }
  int32_t compared = 0;
  for (int32_t n = 0; n < 40; ++n) {
    GuardedSurface target(kSize, kSize);
    fenno::QuadInputs in = quadtest::BaseInputs(target, coords);
    const float angle = (unit(rng) - 0.5f) * 6.3f, scale = 0.6f + 2.4f * unit(rng);
    const float half = 0.5f * kSource * scale * (0.4f + 0.6f * unit(rng));
    const float cx = 48 + 10 * (unit(rng) - 0.5f), cy = 48 + 10 * (unit(rng) - 0.5f);
    const float c = std::cos(angle), s = std::sin(angle);
    const float dx[4] = {-half, half, -half, half}, dy[4] = {-half, -half, half, half};
    for (int32_t k = 0; k < 4; ++k) {
      in.corners[k] = {cx + dx[k] * c - dy[k] * s, cy + dx[k] * s + dy[k] * c, 0, 1};
    }
    const float span = 2 * half / scale;
    const float u0 = (kSource - span) * unit(rng), v0 = (kSource - span) * unit(rng);
    const float uv[6] = {u0, v0, u0 + span, v0, u0, v0 + span};
    for (int32_t k = 0; k < 3; ++k) {
      in.u[k] = uv[2 * k];
      in.v[k] = uv[2 * k + 1];
    }
    const Affine map = MapOf(in);
    for (bool bilinear : {false, true}) {
      GuardedSurface& source = bilinear ? smooth : coords;
      target.Fill(0);
      in.source = &source;
      fenno::QuadRoutineTable[bilinear ? 10 : 8](in);
      const std::vector<uint32_t> want = PixmanDraw(source, map, bilinear);
      for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
          if (Inset(in, x, y) < 2) continue;
          const uint32_t got = target.Get(x, y), ref = want[y * kSize + x];
          ++compared;
          for (int32_t b = 0; b < (bilinear ? 4 : 2); ++b) {
            const int32_t d = std::abs(Byte(got, b) - Byte(ref, b));
            ASSERT_LE(d, bilinear ? 3 : 1) << "quad " << n << " pixel " << x << ", " << y
                                           << " byte " << b << (bilinear ? " bilinear" : "");
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 40 * 2 * 500);
}

}  // namespace
