/*
 * Allocates 32-bit pixel surfaces on the heap and hands them out through two global factories, one
 * for single-owner surfaces and one for reference-counted ones. Each public Create call ends in
 * CSurfaceFactory::Create, which asks the optional watch, builds a CSurface with the factory's
 * locking mode and lets Allocate take the memory. Surfaces add their buffer size to a shared
 * atomic total and take it off when destroyed. CreateSurfaceFactories has to run before
 * GetSurfaceFactory can answer anything but null.
 */
#include "graphics/surface/surface_factory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace surfacefactory {

namespace {

CSurfaceFactory* gPlainFactory = nullptr;
CSurfaceFactory* gLockedFactory = nullptr;

// Room for the aligned start and whole rows behind the last pixel.
constexpr int64_t kSpareBytes = 40;

std::atomic<int64_t> gLiveBytes{0};
std::atomic<SurfaceRequestWatch> gWatch{nullptr};

}  // namespace

// The lock is created for both kinds, though only a locking surface ever enters it.
CSurface::CSurface(bool locking) : locking_(locking), lock_(common::CreateCriticalSection()) {}

CSurface::~CSurface() {
  gLiveBytes -= bufferBytes_;
  std::free(buffer_);
  common::DestroyCriticalSection(lock_);
}

void CSurface::Destroy() {
  delete this;
}

int32_t CSurface::AddRef() {
  // Stays at 1, so an AddRef on a single-owner surface does not protect it: the first Release
  // destroys it.
  if (!locking_) return refCount_;
  common::CScopedLock hold(lock_);
  return ++refCount_;
}

int32_t CSurface::Release() {
  if (!locking_) {
    Destroy();
    return 0;
  }
  int32_t left = 0;
  {
    common::CScopedLock hold(lock_);
    left = --refCount_;
  }
  // The lock is left before the object (and the lock with it) goes.
  if (left > 0) return left;
  Destroy();
  return 0;
}

uint8_t* CSurface::GetPixelAddress(int32_t x, int32_t y) {
  // Does no range check; the caller keeps x and y inside the surface. The factors are widened
  // before multiplying. With width 5 the pitch is 32, so pixel (2, 3) lies 2 * 4 + 3 * 32 = 104
  // bytes from the start.
  return pixels_ + static_cast<intptr_t>(x) * bytesPerPixel_ + static_cast<intptr_t>(y) * pitch_;
}

uint8_t* CSurface::GetSecondPlaneAddress(int32_t, int32_t) {
  return nullptr;
}

bool CSurface::Allocate(int32_t width, int32_t height, bool hasPixel, bool hasAlpha) {
  if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return false;
  // Rows are rounded up to a multiple of 16 bytes: width 4 gives 16, width 5 needs 20 and gives
  // 32. Code that walks rows must step by the pitch, not by 4 * width.
  const int32_t pitch = (4 * width + 15) & ~15;
  const int64_t size = int64_t{pitch} * height + kSpareBytes;
  // The largest allowed surface takes 65536 * 16384 + 40 = 1073741864 bytes and passes; the check
  // starts to matter if kMaxSurfaceSide is raised.
  if (size > INT32_MAX) return false;
  // calloc: a large buffer comes as fresh pages that are zero already, so a picture
  // the size of a texture costs no pass over its memory before its decoder fills it.
  auto* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
  if (buffer == nullptr) return false;
  // The old buffer goes only after the new one is in hand, so a failed call leaves the surface as
  // it was. Pixel addresses taken earlier end here.
  std::free(buffer_);
  // Adds only the difference, so allocating again does not count the old buffer twice; the
  // destructor later subtracts bufferBytes_.
  gLiveBytes += size - bufferBytes_;
  buffer_ = buffer;
  bufferBytes_ = size;
  // Moves the start up by at most 7 bytes, which kSpareBytes covers. free needs the unmoved
  // address, hence the separate buffer_.
  pixels_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(buffer) + 7) & ~uintptr_t{7});
  width_ = width;
  height_ = height;
  bitsPerPixel_ = 32;
  bytesPerPixel_ = 4;
  pitch_ = pitch;
  hasPixel_ = hasPixel;
  hasAlpha_ = hasAlpha;
  return true;
}

CSurfaceFactory::CSurfaceFactory(bool locking)
    : locking_(locking), lock_(common::CreateCriticalSection()) {}

CSurfaceFactory::~CSurfaceFactory() {
  common::DestroyCriticalSection(lock_);
}

int32_t CSurfaceFactory::AddRef() {
  common::CScopedLock hold(lock_);
  return ++refCount_;
}

int32_t CSurfaceFactory::Release() {
  common::CScopedLock hold(lock_);
  // Only counts: reaching 0 destroys nothing.
  return --refCount_;
}

ISurface* CSurfaceFactory::CreateWithAlpha(int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (bitsPerPixel != 32) return nullptr;
  return Create(width, height, true, true);
}

ISurface* CSurfaceFactory::CreatePixelOnly(int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (bitsPerPixel != 32) return nullptr;
  return Create(width, height, true, false);
}

// Takes 4 bytes a pixel like the other forms; only the flags that HasPixel and HasAlpha report
// differ.
ISurface* CSurfaceFactory::CreateAlphaOnly(int32_t width, int32_t height) {
  return Create(width, height, false, true);
}

ISurface* CSurfaceFactory::Create(int32_t width, int32_t height, bool hasPixel, bool hasAlpha) {
  // Read once, so the pointer tested is the pointer called even if another thread changes the
  // watch. It also sees sizes that Allocate would refuse.
  const SurfaceRequestWatch watch = gWatch.load();
  if (watch != nullptr && !watch(width, height)) return nullptr;
  CSurface* surface = new (std::nothrow) CSurface(locking_);
  if (surface == nullptr) return nullptr;
  if (!surface->Allocate(width, height, hasPixel, hasAlpha)) {
    // A single owner either way; Release destroys it on both kinds.
    surface->Release();
    return nullptr;
  }
  return surface;
}

int64_t LiveSurfaceBytes() {
  return gLiveBytes.load();
}

void SetSurfaceRequestWatchForTesting(SurfaceRequestWatch watch) {
  gWatch.store(watch);
}

bool CreateSurfaceFactories() {
  // Runs first, so a failure below leaves both globals null rather than the old factories in
  // place.
  DestroySurfaceFactories();
  CSurfaceFactory* plain = new (std::nothrow) CSurfaceFactory(false);
  CSurfaceFactory* locked = new (std::nothrow) CSurfaceFactory(true);
  if (plain == nullptr || locked == nullptr) {
    delete locked;
    delete plain;
    return false;
  }
  gPlainFactory = plain;
  gLockedFactory = locked;
  return true;
}

void DestroySurfaceFactories() {
  delete gLockedFactory;
  gLockedFactory = nullptr;
  delete gPlainFactory;
  gPlainFactory = nullptr;
}

ISurfaceFactory* GetSurfaceFactory(const common::GUID& id) {
  if (id == common::kPlainSurfaceFactoryGuid) return gPlainFactory;
  // Two identifiers lead to the same locked factory.
  if (id == common::kLockedSurfaceFactoryGuid || id == common::kLockedSurfaceFactoryGuid2) {
    return gLockedFactory;
  }
  return nullptr;
}

}  // namespace surfacefactory
