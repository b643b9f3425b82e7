// The shader compiler's own process. Whatever goes wrong in it (a crash, a limit, a
// hang, an answer that is no answer) fails that compile with what happened, in one
// debug line, and the next compile starts a new compiler; a compiler that is well
// serves every compile after the first. The fake compiler goes wrong on request
// behind the real one's loop and limits.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug_output.h"
#include "platform/shader_compiler.h"
#include "platform/shader_compiler_process.h"
#include "tests/support/sanitizers.h"

namespace shader_process_test {
namespace {

using platform::CompileShader;
using platform::ShaderCompilerLimits;
using platform::ShaderCompilersStartedForTesting;

constexpr char kVertex[] = "float4 vs(float4 p : POSITION) : POSITION { return p; }\n";

std::string Repeat(const std::string& piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

ShaderCompilerLimits Limits(uint32_t wall, uint32_t cpu, uint64_t memoryMib = 1024) {
  ShaderCompilerLimits limits;
  limits.wallSeconds = wall;
  limits.cpuSeconds = cpu;
  limits.memoryBytes = memoryMib << 20;
  return limits;
}

struct Outcome {
  bool compiled = false;
  std::string error;
  std::vector<std::string> lines;  // debug output
};

Outcome Compile(const std::string& source, const char* profile = "vs_3_0") {
  Outcome outcome;
  platform::SetDebugOutputObserver(
      [&](std::string_view line) { outcome.lines.emplace_back(line); });
  std::vector<uint8_t> code;
  outcome.compiled =
      CompileShader(source, profile[0] == 'v' ? "vs" : "ps", profile, code, &outcome.error);
  platform::SetDebugOutputObserver(nullptr);
  if (outcome.compiled && code.empty()) outcome.compiled = false;
  return outcome;
}

class ShaderProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetShaderCompilerForTesting("", {}); }
};

TEST_F(ShaderProcessTest, EveryFaultOfTheCompilerIsARefusalSayingWhatHappened) {
  struct Case {
    const char* marker;
    ShaderCompilerLimits limits;
    const char* message;
    bool fault;  // the compiler is gone after it
  };
  const Case cases[] = {
      {"FAKE_CRASH", Limits(20, 20), "the shader compiler stopped (signal 11)", true},
      {"FAKE_SILENT", Limits(20, 20), "the shader compiler stopped (exit status 0)", true},
      {"FAKE_SLEEP", Limits(1, 20), "the shader compiler took longer than 1 s", true},
      {"FAKE_SPIN", Limits(60, 1), "the shader compiler used more than 1 s of CPU time", true},
      {"FAKE_GARBAGE", Limits(20, 20), "the shader compiler answered garbage", true},
      {"FAKE_FLOOD", Limits(20, 20), "the shader compiler's answer is larger than 2048 KiB", true},
      {"FAKE_LYING_COUNTS", Limits(20, 20),
       "the shader compiler answered garbage (no shader container of the stage)", true},
      {"FAKE_OTHER_STAGE", Limits(20, 20),
       "the shader compiler answered garbage (no shader container of the stage)", true},
      {"FAKE_NO_REASON", Limits(20, 20),
       "the shader compiler answered garbage (a refusal without a reason)", true},
      {"FAKE_UNKNOWN_STATUS", Limits(20, 20), "the shader compiler answered garbage (status 7)",
       true},
      {"FAKE_REFUSE", Limits(20, 20), "refused as asked", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    // Compiles that should pass get time enough on a loaded machine; only the one
    // that goes wrong runs under the case's wall limit.
    ShaderCompilerLimits generous = c.limits;
    generous.wallSeconds = 60;
    platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, generous);
    ASSERT_TRUE(Compile(kVertex).compiled);  // a compiler is running
    const uint64_t started = ShaderCompilersStartedForTesting();
    platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, c.limits);
    const Outcome failed = Compile(std::string("// ") + c.marker + "\n" + kVertex);
    platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, generous);
    EXPECT_FALSE(failed.compiled);
    EXPECT_EQ(failed.error, c.message);
    // A refusal of the source is left to the caller, who takes the message.
    if (c.fault) {
      ASSERT_EQ(failed.lines.size(), 1u);
      EXPECT_EQ(failed.lines[0], "shader compile failed (vs_3_0 vs): " + std::string(c.message));
    } else {
      EXPECT_TRUE(failed.lines.empty());
    }
    // The next compile starts a new compiler only after a fault.
    EXPECT_TRUE(Compile(kVertex).compiled);
    EXPECT_EQ(ShaderCompilersStartedForTesting(), started + (c.fault ? 1 : 0));
  }
}

TEST_F(ShaderProcessTest, TheCompilerCannotTakeMoreThanItsMemory) {
#ifdef ZORNA_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's own address space rules out the limit; its RSS limit stands in";
#endif
  platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, Limits(60, 60, 256));
  const Outcome failed = Compile(std::string("// FAKE_ALLOCATE\n") + kVertex);
  EXPECT_FALSE(failed.compiled);
  EXPECT_EQ(failed.error, "the shader compiler ran out of memory");
  EXPECT_TRUE(Compile(kVertex).compiled);
  // The real compiler, in less than it needs to start, fails the same way: a refusal.
  platform::SetShaderCompilerForTesting("", Limits(20, 20, 16));
  const Outcome starved = Compile(kVertex);
  EXPECT_FALSE(starved.compiled);
  EXPECT_FALSE(starved.error.empty());
}

TEST_F(ShaderProcessTest, OneCompilerServesEveryCompileOfARun) {
  platform::SetShaderCompilerForTesting("", {});
  const uint64_t started = ShaderCompilersStartedForTesting();
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(Compile(kVertex).compiled);
    EXPECT_FALSE(Compile("float4 vs() : POSITION { return undeclared; }").compiled);
  }
  EXPECT_EQ(ShaderCompilersStartedForTesting(), started + 1);
}

// Sources that crashed glslang's HLSL front end inside the game (found by the fuzzer),
// and the ones the rules before the parser refuse: each is refused with a reason, and
// the compile after it works.
TEST_F(ShaderProcessTest, SourcesThatCrashTheParserAreRefusedAndTheGameCompilesOn) {
  std::string chain = "float f0(float x) { return x * 0.5; }\n";
  for (int i = 1; i < 12; ++i)
    chain += "float f" + std::to_string(i) + "(float x) { return f" + std::to_string(i - 1) +
             (i == 6 ? "(x) +++++++++++++++++++++++++++ f" : "(x) + f") + std::to_string(i - 1) +
             "(x); }\n";
  const struct {
    const char* name;
    std::string source;
    const char* message;
  } cases[] = {
      {"a run of '+' in a return", chain + kVertex, "the shader compiler stopped (signal"},
      {"a name run into stray bytes, then nested 'do'",
       "int a;\nfloat a$\nvoid vs() { " + Repeat("do ", 40) + "}\n" + kVertex,
       "the shader compiler stopped (signal"},
      // Refused before the parser since they crashed it, alone and in company.
      {"'in' at the source's end", std::string(kVertex) + "in", "'in' qualifies parameters only"},
      {"a name declared again before stray bytes", "int nFog;float nFog" + std::string(39, '\xf8'),
       "'nFog' is declared twice"},
      {"the same, then a function",
       "int nFog;float nFog" + std::string(39, '\xf8') + "\n" + kVertex, ""},
  };
  platform::SetShaderCompilerForTesting("", {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome failed = Compile(c.source);
    EXPECT_FALSE(failed.compiled);
    EXPECT_FALSE(failed.error.empty());
    EXPECT_NE(failed.error.find(c.message), std::string::npos) << failed.error;
    EXPECT_TRUE(Compile(kVertex).compiled);
  }
}

TEST_F(ShaderProcessTest, SourcesPastTheBoundAreRefusedByTheCompilersOwnRule) {
  platform::SetShaderCompilerForTesting("", {});
  const Outcome big = Compile(kVertex + Repeat("//\n", 1 << 20));
  EXPECT_FALSE(big.compiled);
  EXPECT_NE(big.error.find("the source is larger than 512 KiB"), std::string::npos) << big.error;
}

// Compiles on several threads at once, some crashing their compiler: each gets its
// own answer, and a crash fails no compile but its own.
TEST_F(ShaderProcessTest, CrashesOnOneThreadFailNoOtherThreadsCompile) {
  platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, Limits(20, 20));
  struct Result {
    int compiled = 0, crashed = 0, wrong = 0;
  };
  std::vector<Result> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&results, t] {
      for (int i = 0; i < 8; ++i) {
        const bool crash = (i + static_cast<int>(t)) % 3 == 0;
        std::vector<uint8_t> code;
        std::string error;
        const bool ok = CompileShader(crash ? std::string("FAKE_CRASH") + kVertex : kVertex, "vs",
                                      "vs_3_0", code, &error);
        if (ok && !crash)
          ++results[t].compiled;
        else if (!ok && crash && error == "the shader compiler stopped (signal 11)")
          ++results[t].crashed;
        else
          ++results[t].wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Result& r : results) {
    EXPECT_EQ(r.wrong, 0);
    EXPECT_GT(r.compiled, 0);
    EXPECT_GT(r.crashed, 0);
  }
}

TEST_F(ShaderProcessTest, AMissingCompilerSaysSo) {
  platform::SetShaderCompilerForTesting("/nonexistent/zornarun-shaderc", {});
  const Outcome missing = Compile(kVertex);
  EXPECT_FALSE(missing.compiled);
  EXPECT_EQ(missing.error, "the shader compiler is not installed (zornarun-shaderc)");
}

}  // namespace
}  // namespace shader_process_test
