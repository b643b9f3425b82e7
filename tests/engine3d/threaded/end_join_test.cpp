// Every kind of join the 3D engine makes (a pooled loader job, a loader's thread slot,
// a skinning worker's stop) with its thread that never ends, once the game's end has
// begun: the join waits the end's bound, then the process ends with the end's code
// and names what it left, before anything the thread uses is freed. Each runs in a
// process of its own: the end is the process's.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "common/threads.h"
#include "common/worker_pool.h"
#include "engine3d/resource/shared_objects.h"
#include "engine3d/skeleton/skinning_pool.h"
#include "platform/end_joins.h"

namespace {

constexpr int kEndCode = 7;
constexpr int kHung = 99;
constexpr auto kHungAfter = std::chrono::seconds(90);

uint32_t NeverEnds(void*) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

struct Join {
  const char* name;
  const char* left;  // as the stderr line names it
  std::function<void()> run;
};

// Begins the end the way zornarun does, then makes the join. A join that never comes
// back ends the process with kHung, far past the end's bound, rather than hang the test.
void AtTheEnd(const std::function<void()>& join) {
  std::thread([] {
    std::this_thread::sleep_for(kHungAfter);
    std::_Exit(kHung);
  }).detach();
  platform::KeepEndBoundForTest();
  platform::BoundEndJoins();
  platform::BeginEndJoins(kEndCode);
  join();
  std::exit(0);  // the join came back: the thread was waited for
}

const Join kJoins[] = {
    {"PooledJob", "a 3D loader",
     [] {
       auto* job = new common::CPooledJob("a 3D loader");
       ASSERT_TRUE(job->Start(&NeverEnds, nullptr));
       AtTheEnd([job] { delete job; });
     }},
    {"ThreadSlot", "a worker thread",
     [] {
       common::ThreadSlot slot;
       ASSERT_TRUE(common::StartThread(slot, &NeverEnds, nullptr));
       AtTheEnd([&slot] { common::JoinThread(slot); });
     }},
    {"LoaderThread", "a 3D loader",
     [] {
       common::ThreadSlot slot;
       ASSERT_TRUE(harroengine::StartLoaderThread(slot, &NeverEnds, nullptr));
       AtTheEnd([&slot] { harroengine::FinishLoaderThread(slot); });
     }},
    // The worker is held as it takes its quit.
    {"SkinningWorker", "a skinning worker",
     [] {
       ::setenv("ZORNA_TEST_HOLD_JOINS", "skinning=-1", 1);
       auto* worker = new harroengine::SkinWorker();
       ASSERT_TRUE(worker->Start());
       AtTheEnd([worker] { delete worker; });
     }},
};

TEST(EndJoinTest, AJoinAtTheEndLeavesAThreadThatNeverEndsAndEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Join& join : kJoins) {
    SCOPED_TRACE(join.name);
    EXPECT_EXIT(join.run(), ::testing::ExitedWithCode(kEndCode),
                std::string("the end left a thread that had not ended within 2000 ms to end by "
                            "itself: ") +
                    join.left);
  }
}

}  // namespace
