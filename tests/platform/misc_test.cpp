// Small platform pieces: CPU and memory, clipboard, backend choice, debug output.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/cpu.h"
#include "platform/debug_output.h"
#include "platform/window/clipboard.h"
#include "tests/support/test_support.h"

namespace {

TEST(CpuTest, WorkingSetIsPositive) {
  uint64_t bytes = 0;
  ASSERT_TRUE(platform::WorkingSetBytes(bytes));
  EXPECT_GT(bytes, 0u);
}

TEST(CpuTest, Leaf1HasSse2OnX86) {
  uint32_t edx = 0;
#if defined(__x86_64__) || defined(__i386__)
  ASSERT_TRUE(platform::CpuidLeaf1Edx(edx));
#if defined(__x86_64__)
  // Bit 26 is SSE2, part of the x86-64 baseline. A 32-bit x86 processor may lack it, so there only
  // the call's success is checked.
  EXPECT_NE(edx & (1u << 26), 0u);
#endif
#else
  EXPECT_FALSE(platform::CpuidLeaf1Edx(edx));
#endif
}

// The level switch never goes above what the processor has, and comes back.
TEST(CpuTest, SimdLevelStaysWithinTheProcessor) {
  using platform::SimdLevel;
  const SimdLevel best = platform::BestSimdLevel();
  EXPECT_EQ(platform::ActiveSimdLevel(), best);
  for (const SimdLevel level : {SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
    // Relies on the enumerators rising with capability. Where the best is kAvx2, the three
    // requests give kSse2, kAvx2 and kAvx2.
    const SimdLevel taken = std::min(level, best);
    EXPECT_EQ(platform::UseSimdLevel(level), taken);
    EXPECT_EQ(platform::ActiveSimdLevel(), taken);
  }
  // Asking for the highest level brings the best one back, so later tests do not run at a lowered
  // level.
  EXPECT_EQ(platform::UseSimdLevel(SimdLevel::kAvx512), best);
  EXPECT_EQ(platform::ActiveSimdLevel(), best);
#if defined(__x86_64__)
  EXPECT_EQ(best >= SimdLevel::kAvx2, __builtin_cpu_supports("avx2") != 0);
  // The top level needs three features together: a processor with AVX-512 that lacks VBMI, GFNI or
  // VPOPCNTDQ must report a lower one.
  EXPECT_EQ(best == SimdLevel::kAvx512, __builtin_cpu_supports("avx512vbmi") != 0 &&
                                            __builtin_cpu_supports("gfni") != 0 &&
                                            __builtin_cpu_supports("avx512vpopcntdq") != 0);
#endif
}

TEST(ClipboardTest, HeadlessClipboardKeepsShiftJis) {
  platform::SelectHeadless(true);
  // Starts filled to show that a failed read clears the output instead of leaving old text in it.
  std::string out = "junk";
  ASSERT_TRUE(platform::SetClipboardText(""));
  EXPECT_FALSE(platform::GetClipboardText(out));
  EXPECT_TRUE(out.empty());
  // The first character's second byte, 0x5C, is also the ASCII backslash; the text has to come
  // back byte for byte.
  const std::string text = testsupport::Bytes({0x95, 0x5C, 'a', 0x82, 0xA0});
  ASSERT_TRUE(platform::SetClipboardText(text));
  ASSERT_TRUE(platform::GetClipboardText(out));
  EXPECT_EQ(out, text);
}

TEST(BackendTest, SelectHeadlessWins) {
  platform::SelectHeadless(false);
  EXPECT_FALSE(platform::IsHeadless());
  platform::SelectHeadless(true);
  EXPECT_TRUE(platform::IsHeadless());
}

TEST(DebugOutputTest, ObserverSeesShiftJisLines) {
  std::vector<std::string> lines;
  // The observer refers to the local `lines`, so it must be removed before the test returns. It
  // copies each view into a string of its own.
  platform::SetDebugOutputObserver([&](std::string_view l) { lines.emplace_back(l); });
  ::setenv("ZORNA_QUIET", "1", 1);
  platform::DebugOutput(testsupport::Bytes({0x95, 0x5C}));
  ::unsetenv("ZORNA_QUIET");
  platform::SetDebugOutputObserver(nullptr);
  platform::DebugOutput("not observed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], testsupport::Bytes({0x95, 0x5C}));
}

TEST(DebugOutputTest, WritesUtf8LinesToStderr) {
  ::testing::internal::CaptureStderr();
  platform::DebugOutput(testsupport::Bytes({'x', 0x95, 0x5C}));
  platform::DebugOutput("with newline\n");
  std::string err = ::testing::internal::GetCapturedStderr();
  // 95 5C turns into E8 A1 A8. The first line has a newline added; the second brings its own and
  // gets no other.
  EXPECT_EQ(err, "x\xE8\xA1\xA8\nwith newline\n");
}

// A cause is told once whatever its words, each cause on its own; plain lines are
// never held back.
TEST(DebugOutputTest, ACauseIsToldOnceHoweverItsLineVaries) {
  std::vector<std::string> lines;
  platform::SetDebugOutputObserver([&](std::string_view l) { lines.emplace_back(l); });
  platform::SetDebugOutputToStderr(false);
  for (int i = 0; i < 3; ++i) {
    // The first argument is the key that repeats are judged by, the second the text told. The text
    // changes from 100 to 99 to 98, yet only the first gets through.
    platform::DebugOutputOnce("test cause: room", std::to_string(100 - i) + " MiB left");
    platform::DebugOutputOnce("test cause: library",
                              "cannot be opened, attempt " + std::to_string(i));
    platform::DebugOutput("plain");
  }
  platform::SetDebugOutputToStderr(true);
  platform::SetDebugOutputObserver(nullptr);
  // Two causes told in the first round and one plain line in each of three rounds make five.
  EXPECT_EQ(lines, (std::vector<std::string>{"100 MiB left", "cannot be opened, attempt 0", "plain",
                                             "plain", "plain"}));
}

// A log line from the data cannot drive the terminal; its lines keep their shape.
// Turned off, stderr gets nothing and the observer still sees the line.
TEST(DebugOutputTest, EscapesControlCharactersAndCanKeepOffStderr) {
  ::testing::internal::CaptureStderr();
  platform::DebugOutput("file \x1b[2J\x07\r\nnext\tcolumn\r\n");
  // ESC and BEL become visible text, the tab stays, each CR LF becomes one LF, and the closing one
  // is not doubled.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "file \\x1B[2J\\x07\nnext\tcolumn\n");

  std::vector<std::string> lines;
  platform::SetDebugOutputObserver([&](std::string_view l) { lines.emplace_back(l); });
  platform::SetDebugOutputToStderr(false);
  ::testing::internal::CaptureStderr();
  platform::DebugOutput("quiet");
  platform::SetDebugOutputToStderr(true);
  platform::SetDebugOutputObserver(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(lines, std::vector<std::string>{"quiet"});
}

}  // namespace
