// The quad routines over arbitrary corners, coordinates, colours, rates, clips
// and small surfaces: a routine of any key (or the dispatcher) may draw, but
// never outside the target's pixels, and never reads outside the source (the
// source buffer is exactly its pixels, so ASan sees any stray read).
//
// Input: key, target w and h, source w and h (each mod 17), flags, clip x, y, w,
// h (int16), then little-endian 32-bit words: corners x, y, z, w for 0..3, u of
// 0..2, v of 0..2 (floats), the rate, multiply R, G, B, A and add R, G, B, A.
// Missing bytes are 0. Flags: 1 target 24 bpp, 2 source 24 bpp, 4 no add-clamp
// table, 8 source alpha, 16 through the dispatcher with a record, 32 the portable
// path there. Without the dispatcher a key with bit 2 draws on both paths, which
// must write the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sprite/quad/quad_routines.h"
#include "sprite/software_renderer.h"
#include "sprite/sprite_record.h"
#include "sprite/transformed_sprite.h"

namespace quad_fuzz {

namespace {

constexpr int32_t kGuard = 3;
constexpr uint8_t kGuardByte = 0x5A;

class FuzzSurface final : public ISurface {
 public:
  // With guard rows and columns around the pixels, or exactly the pixels.
  FuzzSurface(int32_t width, int32_t height, int32_t bpp, bool alpha, bool guarded)
      : width_(width),
        height_(height),
        bpp_(bpp),
        alpha_(alpha),
        guard_(guarded ? kGuard : 0),
        pitch_((width + 2 * guard_) * 4),
        bytes_(static_cast<size_t>(pitch_) * (height + 2 * guard_), kGuardByte) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width * 4; ++x)
        GetPixelAddress(0, y)[x] = static_cast<uint8_t>(x * 7 + y);
    }
    pixels_ = bytes_;
  }
  int32_t AddRef() override { return 2; }
  int32_t Release() override { return 1; }
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override {
    return bytes_.data() + static_cast<ptrdiff_t>(y + guard_) * pitch_ +
           static_cast<ptrdiff_t>(x + guard_) * 4;
  }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetBitsPerPixel() override { return bpp_; }
  int32_t GetPitch() override { return pitch_; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return true; }
  bool HasAlpha() override { return alpha_; }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  // True when every byte outside the pixels is as it was made.
  bool GuardsIntact() {
    for (size_t i = 0; i < bytes_.size(); ++i) {
      const int32_t row = static_cast<int32_t>(i / pitch_) - guard_;
      const int32_t column = static_cast<int32_t>(i % pitch_) / 4 - guard_;
      const bool pixel = row >= 0 && row < height_ && column >= 0 && column < width_;
      if (!pixel && bytes_[i] != pixels_[i]) return false;
    }
    return true;
  }

 private:
  int32_t width_, height_, bpp_;
  bool alpha_;
  int32_t guard_, pitch_;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> pixels_;  // as made
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int16_t Short() { return static_cast<int16_t>(Byte() | Byte() << 8); }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= uint32_t{Byte()} << (8 * i);
    return w;
  }
  float Float() {
    const uint32_t w = Word();
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fenno::CSoftwareRenderer* renderer = new fenno::CSoftwareRenderer();
  Reader in(data, size);
  const int32_t key = in.Byte() & 127;
  const int32_t targetW = in.Byte() % 17, targetH = in.Byte() % 17;
  const int32_t sourceW = in.Byte() % 17, sourceH = in.Byte() % 17;
  const uint8_t flags = in.Byte();
  FuzzSurface target(targetW, targetH, flags & 1 ? 24 : 32, false, true);
  FuzzSurface source(sourceW, sourceH, flags & 2 ? 24 : 32, (flags & 8) != 0, false);

  fenno::QuadInputs q{};
  q.target = &target;
  q.clip.x = in.Short();
  q.clip.y = in.Short();
  q.clip.w = in.Short();
  q.clip.h = in.Short();
  for (fenno::QuadCorner& c : q.corners) {
    c.x = in.Float();
    c.y = in.Float();
    c.z = in.Float();
    c.w = in.Float();
  }
  for (float& u : q.u) u = in.Float();
  for (float& v : q.v) v = in.Float();
  q.source = &source;
  q.blendRate = static_cast<int32_t>(in.Word());
  for (int32_t& m : q.multiplyColor) m = static_cast<int32_t>(in.Word());
  for (int32_t& a : q.addColor) a = static_cast<int32_t>(in.Word());
  q.addClamp = flags & 4 ? nullptr : renderer->blendTables.addClamp.data();

  if (flags & 16) {
    auto* record = new fenno::CSpriteRecord(1);
    fenno::CSpriteLook& look = *record->EditLook();
    record->transformMode = fenno::kTransformQuad;
    for (int k = 0; k < 4; ++k) {
      look.corners[k] = {q.corners[k].x, q.corners[k].y, q.corners[k].z, q.corners[k].w};
      if (k < 3) look.texCoords[k] = {q.u[k], q.v[k]};
    }
    record->blendRate = q.blendRate;
    std::memcpy(look.multiplyColor, q.multiplyColor, sizeof q.multiplyColor);
    std::memcpy(look.addColor, q.addColor, sizeof q.addColor);
    look.textureFilter = key & 2 ? 1 : 0;
    record->surface = &source;
    renderer->useSSE2 = (key & 4) != 0;
    fenno::DrawTransformedSprite(*renderer, &target, q.clip, *record, q.clip.x >> 4, q.clip.y >> 4,
                                 flags & 32 ? fenno::QuadPath::kPortable : fenno::QuadPath::kSimd);
    record->surface = nullptr;
    record->Release();
  } else if (key & 4) {
    FuzzSurface portable(targetW, targetH, flags & 1 ? 24 : 32, false, true);
    fenno::QuadRoutineFor(key, fenno::QuadPath::kSimd)(q);
    q.target = &portable;
    fenno::QuadRoutineFor(key, fenno::QuadPath::kPortable)(q);
    if (portable.Bytes() != target.Bytes()) std::abort();
  } else {
    fenno::QuadRoutineTable[key](q);
  }
  if (!target.GuardsIntact()) std::abort();
  return 0;
}

}  // namespace quad_fuzz
