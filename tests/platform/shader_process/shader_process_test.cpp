// The shader compiler's own process. Whatever goes wrong in it (a crash, a limit, a
// hang, a stop, an answer that is no answer) fails that compile with what happened,
// for the caller to tell (one debug line when no caller takes it), and the next
// compile starts a new compiler; a compiler that is well serves every compile after
// the first. One that ended before it took a request fails nothing, one killed from
// outside as it works is asked once more, and none outlives the process that started
// it. A compile's time is the compiler's, not the clock's: a busy machine or a stopped
// game fails no compile, and a hang or a stop is the compiler's failure, which the
// engine asks again later. The fake compiler goes wrong on request behind the real
// one's loop and limits.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/shader/shader_source_compiler.h"
#include "platform/debug_output.h"
#include "platform/process/proc_stat.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_compiler_process.h"
#include "tests/support/sanitizers.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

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
  limits.sleepSeconds = wall;
  limits.cpuSeconds = cpu;
  limits.memoryBytes = memoryMib << 20;
  return limits;
}

struct Outcome {
  bool compiled = false;
  std::string error;
  platform::ShaderCompileFailure kind = platform::ShaderCompileFailure::kSource;
  std::vector<std::string> lines;  // debug output
};

Outcome Compile(const std::string& source, const char* profile = "vs_3_0") {
  Outcome outcome;
  platform::SetDebugOutputObserver(
      [&](std::string_view line) { outcome.lines.emplace_back(line); });
  std::vector<uint8_t> code;
  outcome.compiled = CompileShader(source, {}, profile[0] == 'v' ? "vs" : "ps", profile, code,
                                   &outcome.error, &outcome.kind);
  platform::SetDebugOutputObserver(nullptr);
  if (outcome.compiled && code.empty()) outcome.compiled = false;
  return outcome;
}

struct Process {
  pid_t pid = 0;
  char state = 0;  // 'Z' ended and not reaped, 'T' stopped
};

// The processes whose parent is `parent`.
std::vector<Process> ChildrenOf(pid_t parent) {
  std::vector<Process> found;
  for (const pid_t pid : platform::ListedProcesses()) {
    platform::ProcStat stat;
    if (platform::ReadProcStat(pid, stat) && stat.parent == parent)
      found.push_back({pid, stat.state});
  }
  return found;
}

// A process's state; 0 once it is gone.
char StateOf(pid_t pid) {
  platform::ProcStat stat;
  return platform::ReadProcStat(pid, stat) ? stat.state : 0;
}

// Whether `pid` reaches one of `states` (0: gone).
bool Reaches(pid_t pid, std::string_view states) {
  return testsupport::Await([&] { return states.find(StateOf(pid)) != std::string_view::npos; });
}

// The child of `parent` named `name` (the fake's name for what it does), once there
// is one; 0 when none comes.
pid_t ChildNamed(pid_t parent, const std::string& name) {
  pid_t named = 0;
  testsupport::Await([&] {
    for (const Process& child : ChildrenOf(parent)) {
      std::ifstream in("/proc/" + std::to_string(child.pid) + "/comm");
      std::string comm;
      if (std::getline(in, comm) && comm == name) named = child.pid;
    }
    return named != 0;
  });
  return named;
}

// Until the steady clock has passed `when`: a wait for time that a test is about.
void Until(std::chrono::steady_clock::time_point when) {
  while (std::chrono::steady_clock::now() < when)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class ShaderProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetShaderCompilerForTesting("", {}); }

  // The compilers of earlier tests dropped: this test's compile starts its own.
  static void NoCompilerRunning() {
    platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, {});
    platform::SetShaderCompilerForTesting("", {});
  }
};

TEST_F(ShaderProcessTest, EveryFaultOfTheCompilerIsARefusalSayingWhatHappened) {
  using platform::ShaderCompileFailure;
  constexpr ShaderCompileFailure kSource = ShaderCompileFailure::kSource;
  struct Case {
    const char* marker;
    ShaderCompilerLimits limits;
    const char* message;
    bool fault;  // the compiler is gone after it
    ShaderCompileFailure kind = kSource;
  };
  const Case cases[] = {
      {"FAKE_CRASH", Limits(20, 20), "the shader compiler stopped (signal 11)", true},
      {"FAKE_SILENT", Limits(20, 20), "the shader compiler stopped (exit status 0)", true},
      // A hang is the compiler's: the same text may pass on another.
      {"FAKE_SLEEP", Limits(1, 20), "the shader compiler took longer than 1 s", true,
       ShaderCompileFailure::kCompiler},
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
    generous.sleepSeconds = 60;
    platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, generous);
    ASSERT_TRUE(Compile(kVertex).compiled);  // a compiler is running
    const uint64_t started = ShaderCompilersStartedForTesting();
    platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, c.limits);
    const Outcome failed = Compile(std::string("// ") + c.marker + "\n" + kVertex);
    platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, generous);
    EXPECT_FALSE(failed.compiled);
    EXPECT_EQ(failed.error, c.message);
    EXPECT_EQ(failed.kind, c.kind);
    // The caller who takes the message tells it, once.
    EXPECT_EQ(failed.lines, std::vector<std::string>{});
    // The next compile starts a new compiler only after a fault.
    EXPECT_TRUE(Compile(kVertex).compiled);
    EXPECT_EQ(ShaderCompilersStartedForTesting(), started + (c.fault ? 1 : 0));
  }
}

// Without a caller to take the message, what went wrong is one debug line.
TEST_F(ShaderProcessTest, AFailureNoCallerTakesIsOneDebugLine) {
  for (const char* marker : {"FAKE_CRASH", "FAKE_REFUSE"}) {
    SCOPED_TRACE(marker);
    platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, Limits(20, 20));
    std::vector<std::string> lines;
    platform::SetDebugOutputObserver([&](std::string_view line) { lines.emplace_back(line); });
    std::vector<uint8_t> code;
    EXPECT_FALSE(CompileShader(std::string("// ") + marker + "\n" + kVertex, "vs", "vs_3_0", code));
    platform::SetDebugOutputObserver(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("shader compile failed (vs_3_0 vs): ", 0), 0u) << lines[0];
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

// However a compiler ends while it waits for work, the next compile goes to a new one
// and fails nothing; the ended one is reaped, and no process is left behind.
TEST_F(ShaderProcessTest, ACompilerThatEndedWhileIdleIsReplacedBeforeItIsGivenWork) {
  const struct {
    const char* name;
    int signal;
    const char* waitFor;  // the states the compiler reaches before the compile; "" none
  } cases[] = {
      {"killed", SIGKILL, "Z"},  {"killed as the compile starts", SIGKILL, ""},
      {"crashed", SIGSEGV, "Z"}, {"ended", SIGTERM, "Z"},
      {"stopped", SIGSTOP, "T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoCompilerRunning();
    ASSERT_TRUE(ChildrenOf(::getpid()).empty());
    ASSERT_TRUE(Compile(kVertex).compiled);
    const std::vector<Process> idle = ChildrenOf(::getpid());
    ASSERT_EQ(idle.size(), 1u);
    const uint64_t started = ShaderCompilersStartedForTesting();
    ASSERT_EQ(::kill(idle[0].pid, c.signal), 0);
    if (*c.waitFor != '\0') {
      ASSERT_TRUE(Reaches(idle[0].pid, c.waitFor));
    }
    const Outcome next = Compile(kVertex);
    EXPECT_TRUE(next.compiled) << next.error;
    EXPECT_EQ(next.error, "");
    EXPECT_TRUE(next.lines.empty()) << next.lines[0];
    EXPECT_EQ(ShaderCompilersStartedForTesting(), started + 1);
    const std::vector<Process> now = ChildrenOf(::getpid());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0].pid, idle[0].pid);
    EXPECT_NE(now[0].state, 'Z');
  }
}

// A compiler killed at any moment of its work: before it reads its first request,
// after it has read one, or halfway through its answer. Killed once, the compile goes
// to a new compiler and passes; killed every time, it fails saying so, once. No
// process is left behind either way.
TEST_F(ShaderProcessTest, ACompilerKilledAtAnyMomentFailsNoCompileItCanStillDo) {
  testsupport::TempFolder folder;
  const std::string fake = FAKE_SHADER_COMPILER;
  // Killed before its first request: a program that kills itself the first time it
  // starts, then is the fake.
  const std::filesystem::path startsKilled = folder.path() / "killed-at-start";
  const std::filesystem::path startFlag = folder.path() / "started-once";
  std::ofstream(startsKilled) << "#!/bin/sh\nif [ ! -e '" << startFlag.string() << "' ]; then : > '"
                              << startFlag.string() << "'; kill -KILL $$; fi\nexec '" << fake
                              << "' \"$@\"\n";
  std::filesystem::permissions(startsKilled, std::filesystem::perms::owner_all);
  const std::string once = (folder.path() / "killed-once").string();
  const std::string always = (folder.path() / "killed-always").string();
  std::ofstream(always).flush();
  const struct {
    const char* name;
    std::string program;
    std::string source;
    bool compiled;
    uint64_t compilers;  // started by the compile
  } cases[] = {
      {"before its first request", startsKilled.string(), kVertex, true, 2},
      {"halfway through its answer", fake, "// FAKE_KILLED_ONCE:" + once + "\n" + kVertex, true, 2},
      {"every time", fake, "// FAKE_KILLED_WHILE:" + always + "\n" + kVertex, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoCompilerRunning();
    platform::SetShaderCompilerForTesting(c.program, {});
    const uint64_t started = ShaderCompilersStartedForTesting();
    const Outcome outcome = Compile(c.source);
    EXPECT_EQ(outcome.compiled, c.compiled) << outcome.error;
    EXPECT_EQ(ShaderCompilersStartedForTesting(), started + c.compilers);
    EXPECT_TRUE(outcome.lines.empty()) << outcome.lines[0];
    if (!c.compiled) {
      EXPECT_EQ(outcome.error, "the shader compiler stopped (signal 9)");
      EXPECT_EQ(outcome.kind, platform::ShaderCompileFailure::kCompiler);
    }
    // Between requests: a compile after a compile.
    EXPECT_TRUE(Compile(kVertex).compiled);
    for (const Process& child : ChildrenOf(::getpid())) EXPECT_NE(child.state, 'Z');
  }
  EXPECT_TRUE(std::filesystem::exists(startFlag));
  EXPECT_TRUE(std::filesystem::exists(once));
}

// The engine keeps a failed result for the run, as the same text fails the same way;
// not a failure of the compiler's, which the same text may pass: a compiler killed
// from outside as it worked, one that hung past its limit, one that stayed stopped.
// Such a failure answers for a while (asked again at once, nothing is compiled), and
// a later request compiles the text again.
TEST_F(ShaderProcessTest, AFailureOfTheCompilersIsNotKeptAsTheSourcesResult) {
  testsupport::TempFolder folder;
  const std::string flag = (folder.path() / "flag").string();
  // Each text names the test's own folder, so no earlier run's cached result answers.
  const auto text = [&](const std::string& marker) {
    return "// " + marker + flag + "\n" + kVertex + std::string(1, '\0');
  };
  const auto compile = [](const std::string& source, std::string& errors) {
    std::vector<uint8_t> code;
    const bool compiled =
        harroengine::CompileShaderSource("", source, 0, "vs", "vs_3_0", 0, code, errors);
    return compiled && !code.empty();
  };
  const struct {
    const char* name;
    std::string marker;
    uint32_t sleepSeconds;
    bool stop;  // the compiler is stopped as it works
    const char* message;
  } cases[] = {
      {"killed twice", "FAKE_KILLED_WHILE:", 20, false, "the shader compiler stopped (signal 9)"},
      {"hung", "FAKE_ASLEEP_WHILE:", 1, false, "the shader compiler took longer than 1 s"},
      {"stopped", "FAKE_RUNNABLE_UNTIL:", 20, true, "the shader compiler was stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoCompilerRunning();
    platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, Limits(c.sleepSeconds, 20));
    // The flag holds the fault: it exists while the compiler fails, except for a spin,
    // which the flag ends.
    if (!c.stop) std::ofstream(flag).flush();
    const std::string source = text(c.marker);
    std::string errors;
    bool compiled = true;
    std::thread asking([&] { compiled = compile(source, errors); });
    if (c.stop) {
      const pid_t spinning = ChildNamed(::getpid(), "fake-spinning");
      EXPECT_NE(spinning, 0);
      if (spinning != 0) ::kill(spinning, SIGSTOP);
    }
    asking.join();
    EXPECT_FALSE(compiled);
    EXPECT_EQ(errors, c.message);
    // The stopped compiler is gone: none is left stopped or unreaped.
    for (const Process& child : ChildrenOf(::getpid())) EXPECT_EQ(child.state, 'S');
    if (c.stop) {
      std::ofstream(flag).flush();
    } else {
      std::filesystem::remove(flag);
    }
    // Asked again at once, the failure answers.
    const uint64_t calls = harroengine::ShaderCompilerCallsForTesting();
    EXPECT_FALSE(compile(source, errors));
    EXPECT_EQ(errors, c.message);
    EXPECT_EQ(harroengine::ShaderCompilerCallsForTesting(), calls);
    // A later request compiles the text again, once, and it passes.
    testsupport::Await([&] { return compile(source, errors); });
    EXPECT_EQ(errors, "");
    EXPECT_EQ(harroengine::ShaderCompilerCallsForTesting(), calls + 1);
    std::filesystem::remove(flag);
  }
  // A refusal is the text's: asked again, it is answered without a compile.
  platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, {});
  const std::string refused = text("FAKE_REFUSE ");
  std::string errors;
  EXPECT_FALSE(compile(refused, errors));
  const uint64_t calls = harroengine::ShaderCompilerCallsForTesting();
  EXPECT_FALSE(compile(refused, errors));
  EXPECT_EQ(errors, "refused as asked");
  EXPECT_EQ(harroengine::ShaderCompilerCallsForTesting(), calls);
}

// A compile's time is what the compiler does with it. An answer that came while the
// game itself was stopped, long past the limit on the clock, is taken when the game
// goes on: the game (a process of its own) is stopped while its compiler works, the
// compiler answers, and the game is continued once the limit has passed.
TEST_F(ShaderProcessTest, AnAnswerThatCameWhileTheGameWasStoppedIsTaken) {
  NoCompilerRunning();
  testsupport::TempFolder folder;
  const std::string go = (folder.path() / "go").string();
  constexpr uint32_t kLimit = 1;
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  const pid_t game = ::fork();
  ASSERT_GE(game, 0);
  if (game == 0) {
    ::close(result[0]);
    platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, Limits(kLimit, 60));
    const Outcome outcome = Compile("// FAKE_RUNNABLE_UNTIL:" + go + "\n" + kVertex);
    const std::string said = outcome.compiled ? "compiled" : outcome.error;
    (void)!::write(result[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(result[1]);
  // However the test ends, the game does not stay behind stopped.
  const std::unique_ptr<const pid_t, void (*)(const pid_t*)> reaped(&game, [](const pid_t* pid) {
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
  });
  const pid_t compiler = ChildNamed(game, "fake-spinning");
  ASSERT_NE(compiler, 0);
  ASSERT_EQ(::kill(game, SIGSTOP), 0);
  ASSERT_TRUE(Reaches(game, "T"));
  const auto stopped = std::chrono::steady_clock::now();
  std::ofstream(go).flush();
  // The compiler has answered and waits for the next request.
  ASSERT_NE(ChildNamed(game, "fake-answering"), 0);
  ASSERT_TRUE(Reaches(compiler, "S"));
  Until(stopped + std::chrono::seconds(2 * kLimit));
  ASSERT_EQ(::kill(game, SIGCONT), 0);
  char said[256] = {};
  const ssize_t n = ::read(result[0], said, sizeof said - 1);
  ::close(result[0]);
  EXPECT_EQ(std::string(said, n > 0 ? static_cast<size_t>(n) : 0), "compiled");
}

// A busy machine fails no sound shader: a compile that needs more than the limit on
// the clock because it waits for a processor (three spinning processes share its one)
// passes; its own CPU time is what the compiler's limit counts.
TEST_F(ShaderProcessTest, ACompileThatWaitsForABusyProcessorPasses) {
  NoCompilerRunning();
  platform::SetShaderCompilerForTesting(FAKE_SHADER_COMPILER, Limits(1, 60));
  Outcome outcome;
  std::thread compiling([&] { outcome = Compile(std::string("// FAKE_CPU_MS:1500\n") + kVertex); });
  const pid_t busy = ChildNamed(::getpid(), "fake-busy");
  std::vector<pid_t> spinners;
  if (busy != 0) {
    // One processor for the compiler and the spinners, where the system lets us.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ::sched_setaffinity(busy, sizeof one, &one);
    for (int i = 0; i < 3; ++i) {
      const pid_t spinner = ::fork();
      if (spinner == 0) {
        ::sched_setaffinity(0, sizeof one, &one);
        for (;;) {
        }
      }
      if (spinner > 0) spinners.push_back(spinner);
    }
  }
  const auto began = std::chrono::steady_clock::now();
  compiling.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  for (const pid_t spinner : spinners) {
    ::kill(spinner, SIGKILL);
    ::waitpid(spinner, nullptr, 0);
  }
  ASSERT_NE(busy, 0);
  EXPECT_TRUE(outcome.compiled) << outcome.error;
  RecordProperty("seconds", std::to_string(seconds));
}

// The kernel ends a compiler when the thread that started it ends, if it is told to
// end with its parent: a compiler started for a thread that has ended serves on.
TEST_F(ShaderProcessTest, ACompilerOutlivesTheThreadItWasStartedFor) {
  NoCompilerRunning();
  pid_t thread = 0;
  std::thread([&thread] {
    thread = testsupport::ThisThread();
    EXPECT_TRUE(Compile(kVertex).compiled);
  }).join();
  const std::vector<Process> idle = ChildrenOf(::getpid());
  ASSERT_EQ(idle.size(), 1u);
  const uint64_t started = ShaderCompilersStartedForTesting();
  // The kernel is done with the thread's end (and so with any signal it sends) once the
  // thread is gone from the process's list.
  const std::string task = "/proc/self/task/" + std::to_string(thread);
  ASSERT_TRUE(testsupport::Await([&] { return !std::filesystem::exists(task); }));
  EXPECT_TRUE(Compile(kVertex).compiled);
  EXPECT_EQ(ShaderCompilersStartedForTesting(), started);
  EXPECT_NE(StateOf(idle[0].pid), 'Z');
}

// A process with a compiler, killed while its compiler is stopped: the compiler, which
// cannot see its socket close, ends with it all the same.
TEST_F(ShaderProcessTest, ACompilerEndsWithItsProcessEvenWhenStopped) {
  NoCompilerRunning();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t game = ::fork();
  ASSERT_GE(game, 0);
  if (game == 0) {
    ::close(ready[0]);
    const char compiled = Compile(kVertex).compiled ? 1 : 0;
    (void)!::write(ready[1], &compiled, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char compiled = 0;
  ASSERT_EQ(::read(ready[0], &compiled, 1), 1);
  ::close(ready[0]);
  const std::vector<Process> compilers = ChildrenOf(game);
  ASSERT_EQ(compiled, 1);
  ASSERT_EQ(compilers.size(), 1u);
  const pid_t compiler = compilers[0].pid;
  ASSERT_EQ(::kill(compiler, SIGSTOP), 0);
  ASSERT_TRUE(Reaches(compiler, "T"));
  ASSERT_EQ(::kill(game, SIGKILL), 0);
  ASSERT_EQ(::waitpid(game, nullptr, 0), game);
  // Gone, or ended and waiting for whoever took it over to reap it.
  EXPECT_TRUE(Reaches(compiler, std::string_view("Z\0", 2)))
      << "the compiler is left behind, state " << StateOf(compiler);
  if (StateOf(compiler) == 'T') ::kill(compiler, SIGKILL);
}

TEST_F(ShaderProcessTest, AMissingCompilerSaysSo) {
  platform::SetShaderCompilerForTesting("/nonexistent/zornarun-shaderc", {});
  const Outcome missing = Compile(kVertex);
  EXPECT_FALSE(missing.compiled);
  EXPECT_EQ(missing.error, "the shader compiler is not installed (zornarun-shaderc)");
}

}  // namespace
}  // namespace shader_process_test
