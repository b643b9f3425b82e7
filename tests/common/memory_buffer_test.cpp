#include "common/memory_buffer.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/host_files.h"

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

// The buffer against a plain vector of its bytes, over a long random run of every
// call: sizes about its room's doublings, shrinking and growing within the room and
// past it, Reset over old bytes and Clear keeping the room.
TEST_F(MemoryBuffer, EveryCallMatchesAPlainVector) {
  std::mt19937 random(20261217);
  std::vector<uint8_t> model;
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int32_t size = static_cast<int32_t>(random() % 3000);
    switch (random() % 4) {
      case 0:
        ASSERT_TRUE(memory_->Reset(size));
        model.assign(static_cast<size_t>(size), 0);
        break;
      case 1:
        ASSERT_TRUE(memory_->Resize(size));
        model.resize(static_cast<size_t>(size), 0);
        break;
      case 2:
        memory_->Clear();
        model.clear();
        break;
      default:
        // Writes through the data, as a reader does.
        if (!model.empty()) {
          const size_t at = random() % model.size();
          const auto value = static_cast<uint8_t>(1 + random() % 255);
          memory_->GetData()[at] = value;
          model[at] = value;
        }
        break;
    }
    ASSERT_EQ(Bytes(), model);
    ASSERT_EQ(memory_->GetData() == nullptr, model.empty());
  }
}

// A read in pieces: each piece's bytes where they belong at every size about a piece's
// edges, an ask between two pieces and never before the first, and, given up at any
// ask or failed at any piece, nothing kept. The room never passes the size read.
TEST(ReadInPiecesTest, AsksBetweenPiecesAndKeepsNothingGivenUp) {
  constexpr size_t kPiece = platform::kReadPiece;
  for (const size_t n : {size_t{0}, size_t{1}, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 17}) {
    SCOPED_TRACE("size " + std::to_string(n));
    std::vector<uint8_t> file(n);
    for (size_t k = 0; k < n; ++k) file[k] = static_cast<uint8_t>(k * 7 + k / 251);
    size_t at = 0;
    size_t largestRoom = 0;
    common::ReadBytes bytes;
    const auto read = [&](uint8_t* into, size_t piece) {
      EXPECT_EQ(into, bytes.data() + at);
      EXPECT_LE(piece, kPiece);
      std::memcpy(into, file.data() + at, piece);
      at += piece;
      largestRoom = std::max(largestRoom, bytes.capacity());
      return true;
    };
    const int pieces = static_cast<int>((n + kPiece - 1) / kPiece);
    int asks = 0;
    ASSERT_TRUE(common::ReadInPieces(bytes, n, read, [&] { return ++asks < 0; }));
    EXPECT_TRUE(std::equal(file.begin(), file.end(), bytes.data(), bytes.data() + bytes.size()));
    EXPECT_EQ(bytes.size(), n);
    EXPECT_EQ(asks, std::max(pieces - 1, 0));
    EXPECT_LE(largestRoom, n);
    for (int goOn = 0; goOn < pieces - 1; ++goOn) {
      at = 0;
      asks = 0;
      EXPECT_FALSE(common::ReadInPieces(bytes, n, read, [&] { return ++asks > goOn; }));
      EXPECT_TRUE(bytes.empty());
      EXPECT_EQ(bytes.capacity(), 0u);
      EXPECT_EQ(asks, goOn + 1);
    }
    for (int failAt = 0; failAt < pieces; ++failAt) {
      int calls = 0;
      EXPECT_FALSE(
          common::ReadInPieces(bytes, n, [&](uint8_t*, size_t) { return calls++ != failAt; }, {}));
      EXPECT_TRUE(bytes.empty());
      EXPECT_EQ(calls, failAt + 1);
    }
  }
}

}  // namespace
}  // namespace memory_buffer_test
