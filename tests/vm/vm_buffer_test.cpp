/*
 * Pins down how a VM buffer grows and how it travels to and from a file. Growth is checked through
 * three fields: size is the last request, capacity is what was allocated, and data stays null
 * until something is. The file tests then use such a buffer as source and target, including empty
 * and failing cases.
 */
#include "vm/program/vm_buffer.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using trov3vm::VMBuffer;

TEST(VMBufferTest, GrowAddsTheRequestToTheCapacity) {
  trov3vm::CVMBufferHolder holder;
  VMBuffer& b = holder.buffer;
  ASSERT_TRUE(trov3vm::GrowVMBuffer(b, 0));
  EXPECT_EQ(b.data, nullptr);  // nothing allocated for a capacity of 0
  EXPECT_EQ(b.capacity, 0u);

  // Requests run in sequence on one buffer: 100 gives 0 + 100, the second 100 gives 100 + 100, and
  // 50 fits into the 200.
  struct Step {
    uint32_t n, capacity;
  };
  // The same size again is not below the capacity, so it grows once more.
  for (const Step s : {Step{100, 100}, Step{100, 200}, Step{50, 200}}) {
    ASSERT_TRUE(trov3vm::GrowVMBuffer(b, s.n));
    EXPECT_EQ(b.capacity, s.capacity) << s.n;
    EXPECT_EQ(b.size, s.n);
  }
  b.data[199] = 1;  // the whole capacity is allocated
}

// The sum 0x80000000 + 0x80000000 is 2^32, which no longer fits the 32-bit capacity.
TEST(VMBufferTest, GrowPastFourGigabytesIsRefusedAndChangesNothing) {
  VMBuffer b;
  b.capacity = 0x80000000u;  // pretended: the refusal comes before any allocation
  b.size = 7;
  EXPECT_FALSE(trov3vm::GrowVMBuffer(b, 0x80000000u));
  EXPECT_EQ(b.capacity, 0x80000000u);
  EXPECT_EQ(b.size, 7u);
  EXPECT_EQ(b.data, nullptr);
}

class VMBufferFileTest : public testsupport::GameFolderTest {};

TEST_F(VMBufferFileTest, FilesRoundTrip) {
  trov3vm::CVMBufferHolder out;
  ASSERT_TRUE(trov3vm::GrowVMBuffer(out.buffer, 5));
  std::copy_n("abcde", 5, out.buffer.data);
  ASSERT_TRUE(trov3vm::WriteVMBufferToFile(out.buffer, "f.bin"));
  EXPECT_EQ(game_.Read("f.bin"), "abcde");

  trov3vm::CVMBufferHolder in;
  ASSERT_TRUE(trov3vm::ReadFileToVMBuffer("f.bin", in.buffer));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in.buffer.data), in.buffer.size), "abcde");

  // The size decides what is written, not the capacity.
  out.buffer.size = 0;
  ASSERT_TRUE(trov3vm::WriteVMBufferToFile(out.buffer, "f.bin"));
  EXPECT_EQ(game_.Read("f.bin"), "");
  // The buffer still holds "abcde" here, so the empty file must reset its size.
  ASSERT_TRUE(trov3vm::ReadFileToVMBuffer("f.bin", in.buffer));
  EXPECT_EQ(in.buffer.size, 0u);

  EXPECT_FALSE(trov3vm::ReadFileToVMBuffer("missing.bin", in.buffer));
  EXPECT_FALSE(trov3vm::WriteVMBufferToFile(out.buffer, "no\\folder\\f.bin"));
}

}  // namespace
