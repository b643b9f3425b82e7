// A script that never pumps still ends at an end signal: wherever it loops (a jump of
// each kind, a switch, calls, a nested run of a constructor, the global constructor
// or a sort's comparator, the step loop under a peek-lock) or works through one long
// instruction (a sort, a sort by a function without a jump, a search, an array of
// structs built, a sleep), the VM stops on its own
// once the script has had its time to reach a pump, and a script that does pump
// within that time gets there. Each case runs in a child process whose end signal
// has come (the end cannot be taken back); the test waits for the child's exit.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/end_signal.h"
#include "platform/ui/message_box.h"
#include "platform/window/window.h"
#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"
#include "tools/asm/code_image.h"
#include "tools/writers/fake_main_system.h"
#include "vm/exec/vm.h"
#include "vm/exec/vm_interfaces.h"

namespace {

constexpr int kDebugKey = 7;
// Far past the VM's wait for a pump: a child still running then never stops.
constexpr auto kChildLimit = std::chrono::seconds(120);

// How a child's run ended.
enum ChildExit : int {
  kStopped = 0,  // the VM stopped for the end
  kInitFailed = 3,
  kHalted = 4,     // an error stopped it (main's return is one)
  kNotPumped = 5,  // a script that pumps did not get to its pump
  kNoTraceFace = 6,
};

class TraceSink final : public IVMTraceCallback {
 public:
  bool OnTrace(int32_t) override { return true; }
};

struct Case {
  const char* name;
  std::string source;       // after ".main main"
  bool stepping = false;    // a trace callback holds the VM in its step loop
  bool pumpsFirst = false;  // the script pumps once before its endless loop
  int exit = kStopped;
  bool signalAtPump = false;  // the signal comes at the script's first pump, not before
};

class VmEndSignalTest : public testsupport::GameFolderTest {
 protected:
  void Write(const Case& c) {
    std::vector<uint8_t> bytes;
    std::string errors;
    const std::string source = ".keyc " + std::to_string(kDebugKey) + "\n.main main\n" + c.source;
    ASSERT_TRUE(tools::AssembleFile(source, tools::AssembleOptions{}, bytes, errors)) << errors;
    game_.Write("code.tvb", std::string(bytes.begin(), bytes.end()));
    const std::vector<uint8_t> debug = tools::MakeDebugInfoFile(kDebugKey);
    // Debug mode only where a trace callback is to hold the VM.
    if (c.stepping)
      game_.Write("code.DebugA", std::string(debug.begin(), debug.end()));
    else
      std::filesystem::remove(game_.path() / "code.DebugA");
  }

  // The child: the end signal first, then the run. Never returns.
  [[noreturn]] void RunAfterTheSignal(const Case& c) {
    platform::CatchEndSignals();
    vmprograms::FakeMainSystem host;
    const auto signal = [] {
      std::raise(SIGTERM);
      if (!platform::Ending()) std::_Exit(1);
    };
    if (c.signalAtPump) {
      host.onPump = signal;
    } else if (!c.pumpsFirst) {
      signal();
    }
    host.gameFolder = game_.path().string() + "\\";
    host.maxPumps = 1 << 30;
    trov3vm::CreateVMInstance(nullptr, nullptr);
    auto* vm = static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm);
    if (!vm->Init(&host, &host)) std::_Exit(kInitFailed);
    // The script's quarter second counts from the signal: a script that pumps within it
    // gets the signal as it starts, not while a loaded machine stretches the VM's Init.
    if (c.pumpsFirst && !c.signalAtPump) signal();
    TraceSink sink;
    if (c.stepping) {
      auto* setter =
          static_cast<IVMSetTraceCallback*>(vm->QueryInterface(&trov3vm::kVMSetTraceCallbackGuid));
      if (setter == nullptr) std::_Exit(kNoTraceFace);
      setter->Set(&sink);
    }
    vm->Run();
    // A box asked for now goes to stderr, not the transcript: an error halts the VM.
    if (vm->Halted()) std::_Exit(kHalted);
    if (c.pumpsFirst && host.pumpCalls == 0) std::_Exit(kNotPumped);
    std::_Exit(kStopped);
  }

  // The child's exit code, -1 when it ran past the limit (killed) or did not exit.
  int RunInChild(const Case& c, double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) RunAfterTheSignal(c);
    if (child < 0) return -1;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - start < kChildLimit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// A comparator that never answers; not the first function, whose number 0 asks for
// no comparator.
const std::string kBusyFunction = R"(
.func busy int
.arg int a
.arg int b
loop:
    JUMP loop
    PUSH 0
    RETURN
)";

// A million ints in descending order (a loop, before the signal), the signal at the
// script's pump, then `sorts`: seconds of sorting without a jump, so each sort has to
// notice the end itself. A script that gets past them halts on an error.
std::string SortsAfterTheSignal(const std::string& sorts) {
  return ".func main void\n.local array@int a\n.local int i\n"
         "    PUSH_LOCALPAGE\n    PUSH local:a\n    PUSH 1000000\n    PUSH 1\n    A_ALLOC\n"
         "fill:\n    PUSH_LOCALPAGE\n    PUSH local:a\n    REF\n    SH_LOCALREF i\n"
         "    PUSH 0\n    SH_LOCALREF i\n    MINUS\n    ASSIGN\n    POP\n    SH_LOCALINC i\n"
         "    SH_IF_LOCALREF_LT_IMM i, 1000000, fill\n    CALLSYS system.Peek\n" +
         sorts + "    PUSH -1\n    PUSH 0\n    PUSH 1\n    A_NUMOF\n    RETURN\n" +
         // A comparison function without a jump, so its calls never notice the end.
         ".func always int\n.arg int a\n.arg int b\n    PUSH 1\n    RETURN\n";
}

// Sorts of the array and its reversal, over and over without a jump.
std::string PlainSorts() {
  std::string sorts;
  for (int k = 0; k < 40; ++k)
    sorts +=
        "    PUSH_LOCALPAGE\n    PUSH local:a\n    PUSH 0\n    A_SORT\n"
        "    PUSH_LOCALPAGE\n    PUSH local:a\n    A_REVERSE\n";
  return sorts;
}

// Text "\x81a" doubled to 32 MiB, and "a\x81" doubled to 128 bytes, then "a": the
// needle matches from the text's every trail byte, so S_FIND tries 16 million matches,
// each by a new library search (a needle of up to 256 bytes; a longer one goes
// on from the match it passed and takes milliseconds). Then the signal, the search, and
// an error past it.
std::string SearchAfterTheSignal() {
  const std::string doubling =
      "    PUSH_LOCALPAGE\n    PUSH local:h\n    REF\n    PUSH_LOCALPAGE\n    PUSH local:h\n"
      "    S_REF\n    S_PLUSA\n    S_POP\n"
      "    SH_IF_LOCALREF_GTE_IMM i, 6, skip\n    PUSH_LOCALPAGE\n    PUSH local:n\n    REF\n"
      "    PUSH_LOCALPAGE\n    PUSH local:n\n    S_REF\n    S_PLUSA\n    S_POP\nskip:\n";
  return ".func main void\n.local string h\n.local string n\n.local int i\n"
         "    PUSH_LOCALPAGE\n    PUSH local:h\n    REF\n    S_PUSH \"\\x81\\x61\"\n"
         "    S_ASSIGN\n    S_POP\n"
         "    PUSH_LOCALPAGE\n    PUSH local:n\n    REF\n    S_PUSH \"\\x61\\x81\"\n"
         "    S_ASSIGN\n    S_POP\n"
         "double:\n" +
         doubling +
         "    SH_LOCALINC i\n    SH_IF_LOCALREF_LT_IMM i, 24, double\n"
         "    PUSH_LOCALPAGE\n    PUSH local:n\n    REF\n    S_PUSH \"a\"\n    S_PLUSA\n"
         "    S_POP\n    CALLSYS system.Peek\n"
         "    PUSH_LOCALPAGE\n    PUSH local:h\n    S_REF\n    PUSH_LOCALPAGE\n"
         "    PUSH local:n\n    S_REF\n    S_FIND\n    POP\n"
         "    PUSH -1\n    PUSH 0\n    PUSH 1\n    A_NUMOF\n    RETURN\n";
}

// Arrays of a million structs whose constructor has no jump, made over and over after
// the signal; an error past them.
std::string StructArraysAfterTheSignal() {
  std::string text =
      ".struct S ctor=S@0\n.member int x\n.func main void\n.local array@S a\n"
      "    CALLSYS system.Peek\n";
  for (int k = 0; k < 20; ++k)
    text += "    PUSH_LOCALPAGE\n    PUSH local:a\n    PUSH 1000000\n    PUSH 1\n    A_ALLOC\n";
  return text +
         "    PUSH -1\n    PUSH 0\n    PUSH 1\n    A_NUMOF\n    RETURN\n"
         ".func S@0 void\n    PUSH_STRUCTPAGE\n    PUSH member:S.x\n    PUSH 7\n    ASSIGN\n"
         "    POP\n    RETURN\n";
}

TEST_F(VmEndSignalTest, AScriptThatNeverPumpsStopsWhereverItLoops) {
  const Case cases[] = {
      {"JUMP", ".func main void\nloop:\n    JUMP loop\n    RETURN\n"},
      {"IFZ", ".func main void\nloop:\n    PUSH 0\n    IFZ loop\n    RETURN\n"},
      {"IFNZ", ".func main void\nloop:\n    PUSH 1\n    IFNZ loop\n    RETURN\n"},
      {"a fused compare and branch",
       ".func main void\n.local int i\nloop:\n    PUSH_LOCALPAGE\n    PUSH local:i\n    REF\n"
       "    PUSH 5\n    LT\n    IFNZ loop\n    RETURN\n"},
      {"a short-hand test of a local",
       ".func main void\n.local int i\nloop:\n    SH_IF_LOCALREF_LT_IMM i, 5, loop\n    RETURN\n"},
      {"a switch table",
       ".switch again int default=loop\n.func main void\nloop:\n    PUSH 0\n"
       "    CMD_SWITCH again\n    RETURN\n"},
      {"calls two to the 200th deep",
       ".func f void\n.arg int n\n    SH_LOCALREF n\n    IFZ leaf\n"
       "    SH_LOCALREF n\n    PUSH 1\n    MINUS\n    CALLFUNC f\n"
       "    SH_LOCALREF n\n    PUSH 1\n    MINUS\n    CALLFUNC f\nleaf:\n    RETURN\n"
       ".func main void\n    PUSH 200\n    CALLFUNC f\n    RETURN\n"},
      {"a struct's constructor",
       ".struct Busy ctor=Busy@0\n.member int x\n.func Busy@0 void\nloop:\n    JUMP loop\n"
       "    RETURN\n.func main void\n.local struct@Busy b\n    SH_LOCALCREATE b, Busy\n"
       "    RETURN\n"},
      {"a sort's comparator",
       ".func main void\n.local array@int a\n    PUSH_LOCALPAGE\n    PUSH local:a\n"
       "    PUSH 3\n    PUSH 1\n    A_ALLOC\n    PUSH_LOCALPAGE\n    PUSH local:a\n"
       "    PUSH fn:busy\n    A_SORT\n    RETURN\n" +
           kBusyFunction},
      {"the global constructor",
       ".func \"0\" void\nloop:\n    JUMP loop\n    RETURN\n.func main void\n    RETURN\n"},
      {"the step loop under a peek-lock",
       ".func main void\n    CALLSYS system.LockPeek\n    POP\nloop:\n    JUMP loop\n"
       "    RETURN\n",
       true},
      {"the step loop", ".func main void\nloop:\n    JUMP loop\n    RETURN\n", true},
      {"sorts of a million ints", SortsAfterTheSignal(PlainSorts()), false, false, kStopped, true},
      {"a million ints sorted by a function",
       SortsAfterTheSignal("    PUSH_LOCALPAGE\n    PUSH local:a\n    PUSH fn:always\n"
                           "    A_SORT\n"),
       false, false, kStopped, true},
      {"a search of matches at trail bytes", SearchAfterTheSignal(), false, false, kStopped, true},
      {"arrays of a million structs", StructArraysAfterTheSignal(), false, false, kStopped, true},
      {"a sleep of ten minutes",
       ".func main void\n    PUSH 600000\n    CALLSYS system.Sleep\n"
       "    PUSH -1\n    PUSH 0\n    PUSH 1\n    A_NUMOF\n    RETURN\n"},
      {"a script that pumps first",
       ".func main void\n.local int i\ncount:\n    SH_LOCALINC i\n"
       "    SH_IF_LOCALREF_LT_IMM i, 10000, count\n    CALLSYS system.Peek\nloop:\n"
       "    JUMP loop\n    RETURN\n",
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c);
    double seconds = 0;
    EXPECT_EQ(RunInChild(c, seconds), c.exit);
    std::printf("%-32s stopped %.2f s after the signal (Init included)\n", c.name, seconds);
  }
}

}  // namespace
