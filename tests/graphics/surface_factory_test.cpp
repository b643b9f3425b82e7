/*
 * Checks surface creation and reference counting through the two factories that
 * CreateSurfaceFactories sets up and GetSurfaceFactory finds by GUID. A fixture creates the
 * factories before each test and destroys them after it, while the surfaces a test makes are its
 * own to release. The tests pin down row pitch, refused sizes, zeroed memory, how plain and locked
 * surfaces answer AddRef and Release, and that surfaces survive their factory. The byte count and
 * the request watch belong to no single factory, so the test using them compares with a starting
 * count and removes its watch again.
 */
#include "graphics/surface/surface_factory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace surface_factory_test {
namespace {

using surfacefactory::CreateSurfaceFactories;
using surfacefactory::DestroySurfaceFactories;
using surfacefactory::GetSurfaceFactory;

class SurfaceFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateSurfaceFactories());
    plain_ = GetSurfaceFactory(common::kPlainSurfaceFactoryGuid);
    locked_ = GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    ASSERT_NE(plain_, nullptr);
    ASSERT_NE(locked_, nullptr);
  }
  // Also runs after tests that have destroyed the factories themselves, so a second
  // DestroySurfaceFactories call has to be harmless.
  void TearDown() override { DestroySurfaceFactories(); }

  // Borrowed pointers: the fixture does not release them, and they are stale once
  // DestroySurfaceFactories has run.
  ISurfaceFactory* plain_ = nullptr;
  ISurfaceFactory* locked_ = nullptr;
};

TEST_F(SurfaceFactoryTest, LookupByIdentifier) {
  EXPECT_NE(plain_, locked_);
  // Two GUIDs name the locked factory and have to give the same object.
  EXPECT_EQ(GetSurfaceFactory(common::kLockedSurfaceFactoryGuid2), locked_);
  EXPECT_EQ(GetSurfaceFactory(common::MakeGuid("{A3D3E0BE-2B8F-417F-B817-EA5C075DB470}")), nullptr);
  DestroySurfaceFactories();
  EXPECT_EQ(GetSurfaceFactory(common::kPlainSurfaceFactoryGuid), nullptr);
  EXPECT_EQ(GetSurfaceFactory(common::kLockedSurfaceFactoryGuid), nullptr);
}

TEST_F(SurfaceFactoryTest, PitchIsRowRoundedTo16Bytes) {
  const struct {
    int32_t width;
    // Four bytes a pixel, rounded up to 16: width 5 needs 20 bytes and gets 32, while 640 needs
    // 2560 and gets no padding.
    int32_t pitch;
  } cases[] = {{1, 16}, {4, 16}, {5, 32}, {8, 32}, {9, 48}, {640, 2560}, {16384, 65536}};
  for (const auto& c : cases) {
    ISurface* s = locked_->CreateWithAlpha(c.width, 2, 32);
    ASSERT_NE(s, nullptr) << c.width;
    EXPECT_EQ(s->GetPitch(), c.pitch) << c.width;
    EXPECT_EQ(s->GetWidth(), c.width);
    EXPECT_EQ(s->GetHeight(), 2);
    EXPECT_EQ(s->Release(), 0);
  }
}

TEST_F(SurfaceFactoryTest, RefusesBadSizesAndDepths) {
  EXPECT_EQ(locked_->CreateWithAlpha(0, 10, 32), nullptr);
  EXPECT_EQ(locked_->CreatePixelOnly(10, -1, 32), nullptr);
  EXPECT_EQ(locked_->CreateAlphaOnly(0, 0), nullptr);
  EXPECT_EQ(locked_->CreateWithAlpha(10, 10, 24), nullptr);
  EXPECT_EQ(plain_->CreatePixelOnly(10, 10, 8), nullptr);
  // Sides whose byte counts would leave int32 range.
  EXPECT_EQ(locked_->CreateWithAlpha(16385, 1, 32), nullptr);
  // 16385 is one more than the largest width accepted in the pitch test, and the limit holds for
  // heights too.
  EXPECT_EQ(plain_->CreateAlphaOnly(1, 16385), nullptr);
  EXPECT_EQ(locked_->CreatePixelOnly(INT32_MAX, INT32_MAX, 32), nullptr);
  // 0x40000001 * 4 is 4 in 32-bit arithmetic, so a check made after a wrapping multiplication
  // would take this for a tiny row.
  EXPECT_EQ(plain_->CreateWithAlpha(0x40000001, 4, 32), nullptr);

  ISurface* s = plain_->CreateAlphaOnly(3, 7);
  ASSERT_NE(s, nullptr);
  s->Release();
}

TEST_F(SurfaceFactoryTest, FlagsAndConstantSlots) {
  const struct {
    ISurface* surface;
    bool hasPixel;
    bool hasAlpha;
  } cases[] = {{plain_->CreateWithAlpha(3, 3, 32), true, true},
               {plain_->CreatePixelOnly(3, 3, 32), true, false},
               {locked_->CreateAlphaOnly(3, 3), false, true}};
  for (const auto& c : cases) {
    ASSERT_NE(c.surface, nullptr);
    EXPECT_EQ(c.surface->HasPixel(), c.hasPixel);
    EXPECT_EQ(c.surface->HasAlpha(), c.hasAlpha);
    EXPECT_EQ(c.surface->GetBitsPerPixel(), 32);
    EXPECT_EQ(c.surface->GetSecondPlaneAddress(0, 0), nullptr);
    EXPECT_EQ(c.surface->GetSecondPlanePitch(), 0);
    c.surface->Release();
  }
}

TEST_F(SurfaceFactoryTest, NewPixelsAreZeroAndAddressedByPitch) {
  ISurface* s = locked_->CreateWithAlpha(5, 4, 32);
  ASSERT_NE(s, nullptr);
  uint8_t* origin = s->GetPixelAddress(0, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(origin) % 8, 0u);
  EXPECT_EQ(s->GetPixelAddress(1, 0) - origin, 4);
  // Width 5 fills 20 bytes of a 32-byte row, so stepping down by width * 4 would land in the
  // padding.
  EXPECT_EQ(s->GetPixelAddress(0, 1) - origin, s->GetPitch());
  // Every byte of every row, padding included, reads 0 and is writable.
  for (int32_t y = 0; y < s->GetHeight(); ++y) {
    uint8_t* row = s->GetPixelAddress(0, y);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(row) % 8, 0u);
    for (int32_t i = 0; i < s->GetPitch(); ++i) {
      EXPECT_EQ(row[i], 0) << y << "," << i;
      // Rows are filled as they are checked, so a row overlapping an earlier one would read 0xFF
      // instead of 0.
      row[i] = 0xFF;
    }
  }
  s->Release();
}

TEST_F(SurfaceFactoryTest, LockedSurfacesAreCounted) {
  ISurface* s = locked_->CreateWithAlpha(2, 2, 32);
  ASSERT_NE(s, nullptr);
  // A new surface starts at a count of 1, held by its creator.
  EXPECT_EQ(s->AddRef(), 2);
  EXPECT_EQ(s->Release(), 1);
  EXPECT_EQ(s->Release(), 0);  // destroyed; the sanitizer reports a leak otherwise
}

TEST_F(SurfaceFactoryTest, PlainSurfacesHaveOneOwner) {
  ISurface* s = plain_->CreateWithAlpha(2, 2, 32);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->AddRef(), 1);
  EXPECT_EQ(s->AddRef(), 1);
  EXPECT_EQ(s->Release(), 0);  // destroyed despite the AddRef calls
}

TEST_F(SurfaceFactoryTest, FactoryCountNeverDestroys) {
  EXPECT_EQ(locked_->AddRef(), 2);
  EXPECT_EQ(locked_->Release(), 1);
  EXPECT_EQ(locked_->Release(), 0);
  // The count may pass below zero, and the factory still has to make surfaces afterwards.
  EXPECT_EQ(locked_->Release(), -1);
  ISurface* s = locked_->CreateWithAlpha(1, 1, 32);
  ASSERT_NE(s, nullptr);
  s->Release();
}

TEST_F(SurfaceFactoryTest, SurfacesOutliveTheirFactory) {
  ISurface* s = locked_->CreatePixelOnly(4, 4, 32);
  ASSERT_NE(s, nullptr);
  DestroySurfaceFactories();
  // Writes the last pixel, which would touch freed memory if the pixels belonged to the factory.
  s->GetPixelAddress(3, 3)[0] = 7;
  EXPECT_EQ(s->AddRef(), 2);
  EXPECT_EQ(s->Release(), 1);
  EXPECT_EQ(s->Release(), 0);
}

// The held bytes follow every surface of both factories to its end (whole rows plus
// the spare bytes), and a watch sees each request first and may refuse it.
TEST_F(SurfaceFactoryTest, HeldBytesAndTheRequestWatch) {
  // Other surfaces may be alive in the process, so the checks below work with differences from
  // this count.
  const int64_t before = surfacefactory::LiveSurfaceBytes();
  ISurface* a = plain_->CreateWithAlpha(5, 3, 32);  // pitch 32
  ISurface* b = locked_->CreateAlphaOnly(4, 2);     // pitch 16
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(surfacefactory::LiveSurfaceBytes() - before, (32 * 3 + 40) + (16 * 2 + 40));
  a->Release();
  EXPECT_EQ(surfacefactory::LiveSurfaceBytes() - before, 16 * 2 + 40);
  DestroySurfaceFactories();  // a surface keeps its bytes beyond its factory
  EXPECT_EQ(surfacefactory::LiveSurfaceBytes() - before, 16 * 2 + 40);
  b->Release();
  EXPECT_EQ(surfacefactory::LiveSurfaceBytes(), before);
  ASSERT_TRUE(CreateSurfaceFactories());
  // The old factory pointers went stale with DestroySurfaceFactories. Only locked_ is fetched
  // again, so plain_ must not be used below.
  locked_ = GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);

  // Static, so that the lambda below can reach it without a capture.
  static std::vector<std::pair<int32_t, int32_t>> seen;
  seen.clear();
  surfacefactory::SetSurfaceRequestWatchForTesting([](int32_t width, int32_t height) {
    seen.emplace_back(width, height);
    return width < 100;
  });
  ISurface* served = locked_->CreatePixelOnly(99, 2, 32);
  EXPECT_NE(served, nullptr);
  EXPECT_EQ(locked_->CreateWithAlpha(100, 2, 32), nullptr);
  EXPECT_EQ(locked_->CreateAlphaOnly(0, 7), nullptr);  // seen, then refused by the factory
  surfacefactory::SetSurfaceRequestWatchForTesting(nullptr);
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{99, 2}, {100, 2}, {0, 7}}));
  ISurface* unwatched = locked_->CreateWithAlpha(100, 2, 32);
  EXPECT_NE(unwatched, nullptr);
  EXPECT_EQ(seen.size(), 3u);
  served->Release();
  unwatched->Release();
  EXPECT_EQ(surfacefactory::LiveSurfaceBytes(), before);
}

TEST_F(SurfaceFactoryTest, LockedReleaseFromManyThreads) {
  ISurface* s = locked_->CreateWithAlpha(8, 8, 32);
  ASSERT_NE(s, nullptr);
  constexpr int kThreads = 8;
  constexpr int kEach = 1000;
  // With the creator's reference this makes 8001. The threads drop 8000, so none of them can
  // destroy the surface and the last Release must find exactly 1.
  for (int i = 0; i < kThreads * kEach; ++i) s->AddRef();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([s] {
      for (int i = 0; i < kEach; ++i) s->Release();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(s->Release(), 0);
}

}  // namespace
}  // namespace surface_factory_test
