// The 3D loaders' thread slots.
#include <atomic>

#include <gtest/gtest.h>

#include "engine3d/resource/shared_objects.h"

namespace {

uint32_t Count(void* argument) {
  ++*static_cast<std::atomic<int>*>(argument);
  return 0;
}

TEST(LoaderThreadsTest, ASlotIsReusedAfterItsThreadFinished) {
  std::atomic<int> runs{0};
  common::ThreadSlot slot;
  ASSERT_TRUE(harroengine::StartLoaderThread(slot, Count, &runs));
  ASSERT_TRUE(slot->Wait(common::kInfinite));
  // The finished thread's slot takes the next one.
  ASSERT_TRUE(harroengine::StartLoaderThread(slot, Count, &runs));
  ASSERT_TRUE(slot->Wait(common::kInfinite));
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(harroengine::CloseThreadHandle(slot));
  EXPECT_EQ(slot, nullptr);
  EXPECT_FALSE(harroengine::CloseThreadHandle(slot));
  EXPECT_FALSE(harroengine::StartLoaderThread(slot, nullptr, &runs));
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
