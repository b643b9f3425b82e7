#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/engine_error.h"
#include "tests/engine3d/engine_error_fixture.h"

namespace {

using harroengine::FlushEngineErrors;
using harroengine::ReportEngineError;
using harroengine::SetEngineErrorsImmediate;

using ErrorQueueThreadsTest = testsupport::EngineErrorTest;

// The lines of every box; each box must be a flush (every text ends in a line feed).
std::vector<std::string> FlushedLines(const std::vector<std::string>& boxes) {
  std::vector<std::string> lines;
  for (const std::string& box : boxes) {
    EXPECT_TRUE(!box.empty() && box.back() == '\n') << box;
    size_t start = 0;
    for (size_t end; (end = box.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(box.substr(start, end - start));
  }
  return lines;
}

TEST_F(ErrorQueueThreadsTest, AnotherThreadsReportWaitsForTheMainThreadsFlush) {
  // Immediate, but off the main thread: queued, and a flush there shows nothing.
  std::thread loader([] {
    EXPECT_FALSE(ReportEngineError("texture %s", "a.png"));
    FlushEngineErrors();
  });
  loader.join();
  EXPECT_TRUE(TakeMessages().empty());
  FlushEngineErrors();
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{"texture a.png\n"});
}

// A phase takes back only what it queued itself: what was queued before its mark,
// and what a loader thread queued meanwhile, stay for the flush.
TEST_F(ErrorQueueThreadsTest, APhaseDiscardsOnlyWhatItsOwnThreadQueuedSinceItsMark) {
  SetEngineErrorsImmediate(false);
  ReportEngineError("before the phase");
  const uint64_t mark = harroengine::EngineErrorMark();
  ReportEngineError("the phase's own");
  std::thread([] { ReportEngineError("a loader's"); }).join();
  ReportEngineError("the phase's failure");
  EXPECT_EQ(harroengine::EngineErrorsSince(mark),
            (std::vector<std::string>{"the phase's own", "the phase's failure"}));
  harroengine::DiscardEngineErrorsSince(mark);
  EXPECT_TRUE(harroengine::EngineErrorsSince(mark).empty());
  SetEngineErrorsImmediate(true);
  FlushEngineErrors();
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{"before the phase\na loader's\n"});
}

TEST_F(ErrorQueueThreadsTest, ReportsFromManyThreadsAreEachShownOnceInTheirOrder) {
  constexpr int kThreads = 4;
  constexpr int kReports = 200;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> loaders;
  for (int t = 0; t < kThreads; ++t) {
    loaders.emplace_back([t, &running] {
      for (int i = 0; i < kReports; ++i) ReportEngineError("loader %d report %d", t, i);
      running.fetch_sub(1);
    });
  }
  std::vector<std::string> boxes;
  // The main thread flushes while they report, switching phases as an engine does.
  for (int round = 0; running.load() > 0; ++round) {
    SetEngineErrorsImmediate(round % 2 == 0);
    FlushEngineErrors();
    for (std::string& box : TakeMessages()) boxes.push_back(std::move(box));
    std::this_thread::yield();
  }
  for (std::thread& loader : loaders) loader.join();
  FlushEngineErrors();
  for (std::string& box : TakeMessages()) boxes.push_back(std::move(box));

  std::vector<int> next(kThreads, 0);
  for (const std::string& line : FlushedLines(boxes)) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "loader %d report %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]) << line;
    next[t] = i + 1;
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kReports));
}

}  // namespace
