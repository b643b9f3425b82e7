// The sprite hit test against the drawing of the same quad.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sprite/quad/quad_coverage.h"
#include "sprite/software_renderer.h"
#include "sprite/sprite_record.h"
#include "sprite/transformed_sprite.h"

namespace {

using fenno::CSpriteRecord;

// A 32-bit surface of plain memory, every pixel 0 at first.
class TestSurface final : public ISurface {
 public:
  TestSurface(int32_t width, int32_t height)
      : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, 0) {}
  int32_t AddRef() override { return 2; }
  int32_t Release() override { return 1; }
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override {
    return reinterpret_cast<uint8_t*>(&pixels_[static_cast<size_t>(y) * width_ + x]);
  }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetBitsPerPixel() override { return 32; }
  int32_t GetPitch() override { return width_ * 4; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return true; }
  bool HasAlpha() override { return false; }

  uint32_t Get(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  void Set(int32_t x, int32_t y, uint32_t value) {
    pixels_[static_cast<size_t>(y) * width_ + x] = value;
  }

 private:
  int32_t width_, height_;
  std::vector<uint32_t> pixels_;
};

// A fresh record (as SP_Create leaves it) with the given corners x, y; its
// release frees it.
struct RoutineRecord {
  explicit RoutineRecord(ISurface* surface) : r(new CSpriteRecord(1)) {
    r->transformMode = fenno::kTransformQuad;
    r->surface = surface;
  }
  ~RoutineRecord() {
    r->surface = nullptr;
    r->Release();
  }
  void Corners(const float (&xy)[8]) {
    for (int i = 0; i < 4; ++i) {
      r->EditLook()->corners[i].x = xy[2 * i];
      r->EditLook()->corners[i].y = xy[2 * i + 1];
    }
  }
  void TexCoords(const float (&uv)[8]) {
    for (int i = 0; i < 4; ++i) r->EditLook()->texCoords[i] = {uv[2 * i], uv[2 * i + 1]};
  }
  CSpriteRecord* r;
};

// Texel (x, y) of a 16 x 16 source holds 0xFF00YYXX: a written pixel names its texel.
void FillNamed(TestSurface& s) {
  for (int32_t y = 0; y < s.GetHeight(); ++y) {
    for (int32_t x = 0; x < s.GetWidth(); ++x) s.Set(x, y, 0xFF000000u | (y << 8) | x);
  }
}

// The hit test says a pixel is covered, and names its texel, exactly where the
// nearest-texel routine writes it and which texel it writes. The members with key
// bit 2 cover the same pixels; in perspective their approximate reciprocal may
// take a neighbouring texel, so there only the coverage is compared.
TEST(QuadCoverageTest, HitTestMatchesTheDrawnPixels) {
  struct Case {
    const char* what;
    float xy[8];
    float z1, w1;
    int32_t viewX, viewY;
  };
  const Case cases[] = {
      {"square", {2.5f, 3.25f, 30.75f, 3.25f, 2.5f, 27.5f, 30.75f, 27.5f}, 0, 1, 0, 0},
      {"diamond", {20, 1, 38, 19, 2, 19, 20, 37}, 0, 1, 0, 0},
      {"rotated by a third", {5.3f, 2.1f, 33.7f, 9.9f, 0.4f, 26.2f, 28.8f, 34.6f}, 0, 1, 0, 0},
      {"trapezoid in perspective", {8, 2, 30, 2, 1, 36, 37, 36}, 1, 3, 0, 0},
      {"moved by the view", {-6.5f, -4, 20, -4, -6.5f, 30, 20, 30}, 0, 1, 9, 3},
  };
  fenno::CSoftwareRenderer renderer;
  TestSurface source(16, 16);
  FillNamed(source);
  for (const Case& c : cases) {
    for (const bool sse2 : {false, true}) {
      renderer.useSSE2 = sse2;
      const bool sameTexel = !sse2 || c.z1 == 0;
      TestSurface target(40, 40);
      RoutineRecord rec(&source);
      rec.Corners(c.xy);
      rec.TexCoords({0, 0, 16, 0, 0, 16, 16, 16});
      rec.r->EditLook()->textureFilter = 0;
      rec.r->EditLook()->corners[1].z = c.z1;
      rec.r->EditLook()->corners[1].w = c.w1;
      fenno::DrawTransformedSprite(renderer, &target, {0, 0, 40, 40}, *rec.r, c.viewX, c.viewY);
      const fenno::QuadShape shape = fenno::PrepareQuad(*rec.r, c.viewX, c.viewY);
      int32_t drawn = 0;
      for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
          int32_t tx = -1, ty = -1;
          const bool hit = fenno::CoverQuadPixel(shape, x, y, 16, 16, &tx, &ty);
          const uint32_t p = target.Get(x, y);
          ASSERT_EQ(hit, p != 0) << c.what << " at " << x << "," << y << " sse2 " << sse2;
          if (!hit) continue;
          ++drawn;
          if (sameTexel) {
            EXPECT_EQ(p, 0xFF000000u | (ty << 8) | tx) << c.what << " at " << x << "," << y;
          }
        }
      }
      EXPECT_GT(drawn, 300) << c.what;
    }
  }
}

}  // namespace
