// The skinning pool: threaded output equals the single-thread skinning, jobs are
// contiguous ranges, and a failed hand-over waits for the jobs already out.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/skeleton/vertex_table.h"
#include "tests/engine3d/skeleton/skinning_fixture.h"

namespace {

using harroengine::CVertexTable;

size_t Stride(bool secondUV) {
  return secondUV ? harroengine::kSkinnedVertexSizeUV1 : harroengine::kSkinnedVertexSize;
}

std::vector<uint8_t> SingleThread(const skintest::SkinModel& model, bool secondUV) {
  const int n = static_cast<int>(model.table.Keys().size());
  std::vector<uint8_t> out(n * Stride(secondUV), 0xEE);
  model.table.SkinKeys(out.data(), 0, n, model.Source(), model.matrices, secondUV);
  return out;
}

TEST(SkinningPoolTest, ThreadedOutputIsByteIdenticalAtEveryWorkerCount) {
  for (const int keys : {1, 7, 10, 257, 3000}) {
    for (int workers = 1; workers <= 8; ++workers) {
      for (const bool secondUV : {false, true}) {
        skintest::SkinModel model;
        skintest::FillRandomModel(model, keys, static_cast<uint32_t>(keys * 16 + workers));
        model.table.SetWorkerCount(workers);
        const std::vector<uint8_t> expected = SingleThread(model, secondUV);
        // Several frames through the same workers, the bones moving in between.
        for (int frame = 0; frame < 3; ++frame) {
          std::vector<uint8_t> out(expected.size(), 0xEE);
          ASSERT_TRUE(
              model.table.SkinThreaded(out.data(), model.Source(), model.matrices, secondUV));
          ASSERT_EQ(std::memcmp(out.data(), SingleThread(model, secondUV).data(), out.size()), 0)
              << keys << " keys, " << workers << " workers, frame " << frame;
          // One processor skins on the calling thread, without a pool.
          ASSERT_EQ(model.table.Workers().size(), static_cast<size_t>(workers > 1 ? workers : 0));
          model.matrices[frame % model.matrices.size()].at(3, 1) += 0.5f;
        }
        // Skin with the workers gone writes the same bytes.
        std::vector<uint8_t> single(expected.size(), 0xEE);
        model.table.Skin(single.data(), model.Source(), model.matrices, secondUV);
        EXPECT_EQ(single, SingleThread(model, secondUV));
      }
    }
  }
}

TEST(SkinningPoolTest, OneProcessorGivesNoWorkers) {
  skintest::SkinModel model;
  skintest::FillRandomModel(model, 20, 5);
  for (const int count : {1, 0}) {
    model.table.SetWorkerCount(count);
    std::vector<uint8_t> out(20 * Stride(false), 0xEE);
    EXPECT_FALSE(model.table.StartWorkers());
    EXPECT_TRUE(model.table.SkinThreaded(out.data(), model.Source(), model.matrices, false));
    EXPECT_TRUE(model.table.Workers().empty());
    EXPECT_EQ(out, SingleThread(model, false));
  }
}

TEST(SkinningPoolTest, TenKeysOverFourWorkers) {
  skintest::SkinModel model;
  skintest::FillRandomModel(model, 10, 3);
  model.table.SetWorkerCount(4);
  std::vector<uint8_t> out(10 * Stride(true));
  ASSERT_TRUE(model.table.SkinThreaded(out.data(), model.Source(), model.matrices, true));
  const int expected[4][2] = {{0, 2}, {2, 2}, {4, 2}, {6, 4}};
  auto& workers = model.table.Workers();
  ASSERT_EQ(workers.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(workers[i]->job.first, expected[i][0]) << "worker " << i;
    EXPECT_EQ(workers[i]->job.count, expected[i][1]) << "worker " << i;
    EXPECT_EQ(workers[i]->job.output, out.data() + expected[i][0] * Stride(true));
    EXPECT_FALSE(workers[i]->busy);
  }
}

TEST(SkinningPoolTest, SingleThreadPathRemovesWorkersAndThreadedMakesThemAgain) {
  skintest::SkinModel model;
  skintest::FillRandomModel(model, 50, 9);
  model.table.SetWorkerCount(3);
  std::vector<uint8_t> out(50 * Stride(false));
  ASSERT_TRUE(model.table.SkinThreaded(out.data(), model.Source(), model.matrices, false));
  EXPECT_EQ(model.table.Workers().size(), 3u);
  model.table.Skin(out.data(), model.Source(), model.matrices, false);
  EXPECT_TRUE(model.table.Workers().empty());
  ASSERT_TRUE(model.table.SkinThreaded(out.data(), model.Source(), model.matrices, false));
  EXPECT_EQ(model.table.Workers().size(), 3u);
  model.table.Clear();
  EXPECT_TRUE(model.table.Workers().empty());
  EXPECT_TRUE(model.table.Keys().empty());
}

// The caller releases its buffer as soon as SkinThreaded answers, so the ranges
// already handed out must be finished by then, also when the answer is false.
TEST(SkinningPoolTest, ALaterWorkerThatCannotTakeItsJobWaitsForTheEarlierOnes) {
  const int keys = 40000;
  skintest::SkinModel model;
  skintest::FillRandomModel(model, keys, 11);
  model.table.SetWorkerCount(4);
  std::vector<uint8_t> out(keys * Stride(false), 0xEE);
  ASSERT_TRUE(model.table.SkinThreaded(out.data(), model.Source(), model.matrices, false));
  const std::vector<uint8_t> expected = SingleThread(model, false);
  for (const size_t failing : {size_t{2}, size_t{3}}) {
    model.table.Workers()[failing]->Stop();  // its thread has ended
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_FALSE(model.table.SkinThreaded(out.data(), model.Source(), model.matrices, false));
    for (const auto& worker : model.table.Workers()) EXPECT_FALSE(worker->busy);
    const size_t handedOut = failing * (keys / 4) * Stride(false);
    EXPECT_EQ(std::memcmp(out.data(), expected.data(), handedOut), 0) << "failing " << failing;
    EXPECT_EQ(out[handedOut], 0xEE) << "failing " << failing;
    // A fresh pool starts from nothing.
    ASSERT_TRUE(model.table.StartWorkers());
    ASSERT_TRUE(model.table.SkinThreaded(out.data(), model.Source(), model.matrices, false));
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
