#include "common/processor.h"

#include <gtest/gtest.h>

namespace processor_test {
namespace {

TEST(Processor, WorkingSetRoundsDownToWholeMiB) {
  struct Case {
    uint64_t bytes;
    int32_t mib;
  };
  const Case cases[] = {
      {0, 0}, {1048575, 0}, {1048576, 1}, {3 * 1048576 + 5, 3}, {uint64_t{1} << 60, INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(common::WorkingSetBytesToMiB(c.bytes), c.mib) << c.bytes;
}

TEST(Processor, ThisProcessUsesSomeMemory) {
  EXPECT_GT(common::GetWorkingSetMiB(), 0);
}

#if defined(__x86_64__)
TEST(Processor, X86_64AlwaysHasMmxSseAndSse2) {
  EXPECT_TRUE(common::HasMMX());
  EXPECT_TRUE(common::HasSSE());
  EXPECT_TRUE(common::HasSSE2());
}
#endif

}  // namespace
}  // namespace processor_test
