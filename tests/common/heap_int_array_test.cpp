#include "common/heap_int_array.h"

#include <utility>

#include <gtest/gtest.h>

namespace heap_int_array_test {
namespace {

using common::CHeapIntArray;

TEST(HeapIntArray, PushBackGrowsToTwiceThePlusOne) {
  CHeapIntArray a;
  const uint32_t expected[] = {1, 3, 3, 7, 7, 7, 7, 15, 15, 15, 15, 15, 15, 15, 15, 31};
  for (int32_t i = 0; i < 16; ++i) {
    ASSERT_TRUE(a.PushBack(i * 10));
    EXPECT_EQ(a.capacity, expected[i]) << "after push " << i;
  }
  ASSERT_EQ(a.count, 16u);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(a.data[i], i * 10);
}

TEST(HeapIntArray, ResizeGrowsByTheRequestAndNeverShrinksTheBlock) {
  CHeapIntArray a;
  ASSERT_TRUE(a.Resize(4));
  EXPECT_EQ(a.capacity, 4u);
  a.data[3] = 42;
  ASSERT_TRUE(a.Resize(10));
  EXPECT_EQ(a.capacity, 14u);
  EXPECT_EQ(a.count, 10u);
  EXPECT_EQ(a.data[3], 42);
  ASSERT_TRUE(a.Resize(2));
  EXPECT_EQ(a.count, 2u);
  EXPECT_EQ(a.capacity, 14u);
}

TEST(HeapIntArray, ACapacityBeyond32BitsFailsAndKeepsTheArray) {
  CHeapIntArray a;
  ASSERT_TRUE(a.Resize(4));
  a.data[0] = 7;
  int32_t* block = a.data;
  EXPECT_FALSE(a.Resize(UINT32_MAX));  // 4 + n does not fit a 32-bit capacity
  EXPECT_EQ(a.data, block);
  EXPECT_EQ(a.count, 4u);
  EXPECT_EQ(a.capacity, 4u);
  EXPECT_EQ(a.data[0], 7);
}

TEST(HeapIntArray, MoveHandsTheBlockOver) {
  CHeapIntArray a;
  ASSERT_TRUE(a.PushBack(5));
  CHeapIntArray b = std::move(a);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.count, 0u);
  ASSERT_EQ(b.count, 1u);
  EXPECT_EQ(b.data[0], 5);
  b.Free();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0u);
}

}  // namespace
}  // namespace heap_int_array_test
