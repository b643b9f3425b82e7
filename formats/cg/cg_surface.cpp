#include "formats/cg/cg_surface.h"

namespace decodecg {

CCGSurface::CCGSurface() = default;

CCGSurface::~CCGSurface() {
  // Plain-factory surfaces have one owner, the wrapper: this Release destroys it.
  if (inner_ != nullptr) inner_->Release();
}

int32_t CCGSurface::AddRef() {
  lock_.Enter();
  const int32_t count = ++count_;
  lock_.Leave();
  return count;
}

int32_t CCGSurface::Release() {
  lock_.Enter();
  const int32_t count = --count_;
  lock_.Leave();
  if (count >= 1) return count;
  delete this;
  return 0;
}

// Until a reader stores its surface the wrapper answers like an empty one; it is
// never handed out in that state, but nothing here may dereference a null inner.
uint8_t* CCGSurface::GetPixelAddress(int32_t x, int32_t y) {
  return inner_ != nullptr ? inner_->GetPixelAddress(x, y) : nullptr;
}

uint8_t* CCGSurface::GetSecondPlaneAddress(int32_t x, int32_t y) {
  return inner_ != nullptr ? inner_->GetSecondPlaneAddress(x, y) : nullptr;
}

int32_t CCGSurface::GetWidth() {
  return inner_ != nullptr ? inner_->GetWidth() : 0;
}

int32_t CCGSurface::GetHeight() {
  return inner_ != nullptr ? inner_->GetHeight() : 0;
}

int32_t CCGSurface::GetBitsPerPixel() {
  return inner_ != nullptr ? inner_->GetBitsPerPixel() : 0;
}

int32_t CCGSurface::GetPitch() {
  return inner_ != nullptr ? inner_->GetPitch() : 0;
}

int32_t CCGSurface::GetSecondPlanePitch() {
  return inner_ != nullptr ? inner_->GetSecondPlanePitch() : 0;
}

bool CCGSurface::HasPixel() {
  return inner_ != nullptr && inner_->HasPixel();
}

bool CCGSurface::HasAlpha() {
  return inner_ != nullptr && inner_->HasAlpha();
}

int32_t CCGSurface::Reserved11(int32_t /*value*/) {
  return 0;
}

void CCGSurface::SetInner(ISurface* inner) {
  if (inner_ == inner) return;
  ISurface* old = inner_;
  inner_ = inner;
  if (old != nullptr) old->Release();
}

}  // namespace decodecg
