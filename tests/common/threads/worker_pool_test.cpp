#include "common/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/waiting.h"

namespace {

using common::CPooledJob;

// Jobs block here until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> runs{0};

  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
};

uint32_t PassGate(void* argument) {
  auto* gate = static_cast<Gate*>(argument);
  std::unique_lock<std::mutex> lock(gate->mutex);
  gate->opened.wait(lock, [gate] { return gate->open; });
  ++gate->runs;
  return 0;
}

TEST(WorkerPool, JobsBeyondTheWorkersWaitTheirTurnAndEachRunsOnce) {
  Gate gate;
  std::vector<std::unique_ptr<CPooledJob>> jobs;
  for (int n = 0; n < 3 * common::kMaxPoolWorkers; ++n) {
    jobs.push_back(std::make_unique<CPooledJob>());
    ASSERT_TRUE(jobs.back()->Start(PassGate, &gate));
  }
  for (const auto& job : jobs) EXPECT_FALSE(job->Done());
  gate.Open();
  for (const auto& job : jobs) {
    job->Join();
    EXPECT_TRUE(job->Done());
  }
  EXPECT_EQ(gate.runs, 3 * common::kMaxPoolWorkers);
  // A finished job starts again; a job never started is done already.
  ASSERT_TRUE(jobs[0]->Start(PassGate, &gate));
  jobs[0]->Join();
  EXPECT_EQ(gate.runs, 3 * common::kMaxPoolWorkers + 1);
  CPooledJob idle;
  EXPECT_TRUE(idle.Done());
  idle.Join();
  EXPECT_FALSE(idle.Start(nullptr, nullptr));
  EXPECT_TRUE(idle.Done());
}

// Up to the pool's size, a job never waits behind a blocked one, however fast they
// were queued.
TEST(WorkerPool, BlockedJobsHoldUpNoOtherWithinThePoolSize) {
  Gate blocked;
  Gate open;
  open.Open();
  std::vector<std::unique_ptr<CPooledJob>> jobs;
  for (int n = 0; n < common::kMaxPoolWorkers; ++n) {
    jobs.push_back(std::make_unique<CPooledJob>());
    const bool last = n + 1 == common::kMaxPoolWorkers;
    ASSERT_TRUE(jobs.back()->Start(PassGate, last ? &open : &blocked));
  }
  EXPECT_TRUE(testsupport::Await([&] { return jobs.back()->Done(); }));
  EXPECT_EQ(blocked.runs, 0);
  blocked.Open();
  jobs.clear();
  EXPECT_EQ(blocked.runs, common::kMaxPoolWorkers - 1);
}

TEST(WorkerPool, RestartingOrDestroyingABusyJobWaitsForItsRun) {
  Gate first;
  Gate second;
  std::thread secondOpener;
  {
    CPooledJob job;
    ASSERT_TRUE(job.Start(PassGate, &first));
    // Opened once this thread waits in Start for the run to end.
    const pid_t self = testsupport::ThisThread();
    std::thread opener([&first, self] {
      testsupport::AwaitAsleep(self);
      first.Open();
    });
    ASSERT_TRUE(job.Start(PassGate, &second));
    EXPECT_EQ(first.runs, 1) << "the first run ended before the second was queued";
    opener.join();
    secondOpener = std::thread([&second, self] {
      testsupport::AwaitAsleep(self);
      second.Open();
    });
  }
  EXPECT_EQ(second.runs, 1);
  secondOpener.join();
}

}  // namespace
