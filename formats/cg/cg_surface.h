// A decoded image: a surface with the x/y offset its file stored.
#pragma once

#include <cstdint>

#include "common/surface.h"
#include "common/threads.h"

// Slots 0-10 keep the ISurface contract, so an ICGSurface goes wherever an ISurface does.
class ICGSurface : public ISurface {
 public:
  virtual int32_t Reserved11(int32_t value) = 0;  // answers 0
  virtual int32_t GetOffsetX() = 0;
  virtual int32_t GetOffsetY() = 0;

 protected:
  ~ICGSurface() = default;
};

namespace decodecg {

class CCGSurface final : public ICGSurface {
 public:
  CCGSurface();
  CCGSurface(const CCGSurface&) = delete;
  CCGSurface& operator=(const CCGSurface&) = delete;

  int32_t AddRef() override;
  int32_t Release() override;
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override;
  uint8_t* GetSecondPlaneAddress(int32_t x, int32_t y) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  int32_t GetBitsPerPixel() override;
  int32_t GetPitch() override;
  int32_t GetSecondPlanePitch() override;
  bool HasPixel() override;
  bool HasAlpha() override;
  int32_t Reserved11(int32_t value) override;
  int32_t GetOffsetX() override { return offsetX_; }
  int32_t GetOffsetY() override { return offsetY_; }

  // For the readers: the wrapper takes over the reference of `inner` (releasing
  // one stored before).
  void SetInner(ISurface* inner);
  ISurface* Inner() const { return inner_; }
  void SetOffsets(int32_t x, int32_t y) {
    offsetX_ = x;
    offsetY_ = y;
  }

 private:
  ~CCGSurface();

  common::CCriticalSection lock_;
  int32_t count_ = 1;
  ISurface* inner_ = nullptr;
  int32_t offsetX_ = 0;
  int32_t offsetY_ = 0;
};

}  // namespace decodecg
