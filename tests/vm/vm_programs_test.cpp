// Whole programs through the real VM: recursion, the global constructor, the end
// of main and the call-depth limit.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/vm_host.h"
#include "tools/writers/fib_program.h"

namespace vmtest {
namespace {

using Texts = std::vector<std::string>;

class VMProgramTest : public VMHostTest {};

TEST_F(VMProgramTest, RecursiveFibonacciStoresItsResultAndExits) {
  ASSERT_TRUE(RunProgram(vmprograms::FibonacciProgram(20)));
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(GlobalInt("result"), 6765);
  EXPECT_TRUE(host_.shutdownRequested);
  EXPECT_FALSE(host_.pumpBudgetExhausted);
  EXPECT_EQ(vm().StackDepth(), 0);
  // Every frame of the recursion was released: main's is the only one left.
  EXPECT_EQ(vm().LocalPages().Size(), 2);
}

TEST_F(VMProgramTest, GlobalConstructorRunsBeforeMainAndBeforeRun) {
  WriteProgram(R"(
.main main
.global int x
.func "0" void
    PUSH_GLOBALPAGE
    PUSH global:x
    PUSH 5
    ASSIGN
    POP
    RETURN
.func main void
    PUSH 0
    CALLSYS system.Exit
)");
  ASSERT_TRUE(StartVM());
  EXPECT_EQ(GlobalInt("x"), 5);
  EXPECT_TRUE(vm().IsRunning());
  EXPECT_EQ(vm().LocalPages().Size(), 2);  // the constructor's frame is gone
  EXPECT_EQ(vm().StackDepth(), 0);
  EXPECT_TRUE(vm().Run());
  EXPECT_EQ(Messages(), Texts{});
}

TEST_F(VMProgramTest, MainReturningIsReportedThroughTheErrorDialog) {
  ASSERT_TRUE(RunProgram(R"(
.main main
.func main void
    PUSH 1
    PUSH 2
    RETURN
    CALLSYS system.Reset
)"));
  const std::string expected =
      "main関数の処理が終わりました。\nVMスタック残り = 1\n実在ページ数 = " +
      std::to_string(vm().CountLivePages());
  EXPECT_EQ(Messages(), Texts{expected});
  EXPECT_FALSE(host_.resetRequested);
  EXPECT_TRUE(vm().Halted());
}

TEST_F(VMProgramTest, TheCallDepthLimitIsTheLocalPageStack) {
  ASSERT_TRUE(RunProgram(R"(
.main main
.func deeper void
    CALLFUNC deeper
.func main void
    CALLFUNC deeper
)"));
  EXPECT_EQ(Messages(), Texts{"関数呼び出しの深さ制限に到達しました"});
  // The initial -1, main and 254 calls of deeper.
  EXPECT_EQ(vm().LocalPages().Size(), trov3vm::FrameStack::kCapacity);
}

}  // namespace
}  // namespace vmtest
