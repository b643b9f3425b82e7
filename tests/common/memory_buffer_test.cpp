#include "common/memory_buffer.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace memory_buffer_test {
namespace {

class MemoryBuffer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(memory_, nullptr); }
  void TearDown() override { common::SafeRelease(memory_); }

  void Fill(const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(memory_->Reset(static_cast<int32_t>(bytes.size())));
    std::memcpy(memory_->GetData(), bytes.data(), bytes.size());
  }
  std::vector<uint8_t> Bytes() {
    const uint8_t* p = memory_->GetData();
    return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + memory_->GetSize());
  }

  IMemory* memory_ = common::CreateMemory();
};

TEST_F(MemoryBuffer, StartsEmptyWithNoData) {
  EXPECT_EQ(memory_->GetSize(), 0);
  EXPECT_EQ(memory_->GetData(), nullptr);
}

TEST_F(MemoryBuffer, ResetZeroesEvenWithinTheOldCapacity) {
  Fill({1, 2, 3, 4});
  ASSERT_TRUE(memory_->Reset(3));
  EXPECT_EQ(Bytes(), (std::vector<uint8_t>{0, 0, 0}));
  ASSERT_TRUE(memory_->Reset(0));
  EXPECT_EQ(memory_->GetSize(), 0);
  EXPECT_EQ(memory_->GetData(), nullptr);
}

TEST_F(MemoryBuffer, NegativeSizesAreRefusedAndChangeNothing) {
  Fill({7, 8});
  EXPECT_FALSE(memory_->Reset(-1));
  EXPECT_FALSE(memory_->Resize(-1));
  EXPECT_EQ(Bytes(), (std::vector<uint8_t>{7, 8}));
}

TEST_F(MemoryBuffer, ResizeKeepsTheHeadAndPadsWithZeros) {
  Fill({1, 2, 3});
  ASSERT_TRUE(memory_->Resize(5));
  EXPECT_EQ(Bytes(), (std::vector<uint8_t>{1, 2, 3, 0, 0}));
  ASSERT_TRUE(memory_->Resize(2));
  EXPECT_EQ(Bytes(), (std::vector<uint8_t>{1, 2}));
}

TEST_F(MemoryBuffer, ClearHidesTheBytesAndRegrowingShowsZerosNotOldBytes) {
  Fill({9, 9, 9});
  memory_->Clear();
  EXPECT_EQ(memory_->GetSize(), 0);
  EXPECT_EQ(memory_->GetData(), nullptr);
  ASSERT_TRUE(memory_->Resize(3));
  EXPECT_EQ(Bytes(), (std::vector<uint8_t>{0, 0, 0}));
}

}  // namespace
}  // namespace memory_buffer_test
