// The script VM against Lua 5.4, LuaJIT's interpreter and native C++ on the same
// four programs: recursive fib(32), a loop of 10^7 two-argument calls, a counted
// loop of 10^8 iterations and a loop over two struct fields. Each VM program is
// assembled into a code image and run by a real VM from Init to its exit. Lua runs
// as a `lua5.4` subprocess and LuaJIT as `luajit -joff` (its compiler off: the
// fastest portable interpreter), each timing itself with os.clock, so start-up is
// left out. At the end the time ratios are printed.
//
// The VM's bounds checks are measured by a second build (see kChecks).
//
// The programs use only the plain stack instructions (a local is read with
// PUSH_LOCALPAGE, PUSH slot, REF), as code without the short-hand forms would.
//
// VM / Lua, Release, one core, same machine and run: with a table handler called per
// instruction, fib27 6.6x, loop1e8 10.3x, struct1e7 2.9x; with the interpreter loop
// (fused forms, plain-frame calls), 0.91-0.95x, 0.83-0.87x and 0.45x. With fused
// calls and returns whose frames reach the frame stacks only when something may look
// (fastest of three paired runs, loaded machine): fib32 0.66x of Lua and 0.90x of
// luajit -joff, calls1e7 0.73x and 1.29x (before: 1.86x and 3.28x), loop1e8 0.77x,
// struct1e7 0.43x (as before). The end-signal check at every taken jump (a flag's
// load, a test and a branch), by callgrind's instruction counts of the VM rows
// against the tree before it: fib32 +0.7%, calls1e7 +1.1%, loop1e8 +6.0% (its loop
// is 50 instructions, one taken jump), struct1e7 +2.1%; the fastest of four paired
// wall-time runs moved by less than the machine's noise.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/temp_folder.h"
#include "platform/backend.h"
#include "platform/files/path_resolver.h"
#include "platform/ui/message_box.h"
#include "tools/asm/assembler.h"
#include "tools/writers/fake_main_system.h"
#include "tools/writers/fib_program.h"
#include "vm/exec/vm.h"

namespace {

constexpr int32_t kFibArgument = 32;
constexpr int32_t kLoopCount = 100000000;
constexpr int32_t kStructLoopCount = 10000000;
constexpr int32_t kCallCount = 10000000;

// ---- The programs ----

// Stores the local `variable` ("local:name") in the global "result" and exits.
std::string ResultAndExit(const std::string& variable) {
  return "    PUSH_GLOBALPAGE\n    PUSH global:result\n    PUSH_LOCALPAGE\n    PUSH " + variable +
         "\n    REF\n    ASSIGN\n    POP\n    PUSH 0\n    CALLSYS system.Exit\n    RETURN\n";
}

const std::string kFibSource = vmprograms::FibonacciProgram(kFibArgument);

// main with int locals i and s: `body` for i in [0, count), then s into "result".
std::string CountedLoopMain(int32_t count, const std::string& body) {
  return R"(.func main void
.local int i
.local int s
loop:
    PUSH_LOCALPAGE
    PUSH local:i
    REF
    PUSH )" +
         std::to_string(count) +
         R"(
    LT
    IFZ done
)" + body +
         R"(
    PUSH_LOCALPAGE
    PUSH local:i
    PUSH 1
    PLUSA
    POP
    JUMP loop
done:
)" + ResultAndExit("local:s");
}

// s = add(s, i) for i in [0, N), as the compiler emits it.
const std::string kCallsSource = R"(
.main main
.global int result
.func add int
.arg int a
.arg int b
    PUSH_LOCALPAGE
    PUSH local:a
    REF
    PUSH_LOCALPAGE
    PUSH local:b
    REF
    PLUS
    RETURN
)" + CountedLoopMain(kCallCount, R"(    PUSH_LOCALPAGE
    PUSH local:s
    PUSH_LOCALPAGE
    PUSH local:s
    REF
    PUSH_LOCALPAGE
    PUSH local:i
    REF
    CALLFUNC add
    ASSIGN
    POP)");

// s ^= i for i in [0, N).
const std::string kLoopSource =
    ".main main\n.global int result\n" + CountedLoopMain(kLoopCount, R"(    PUSH_LOCALPAGE
    PUSH local:s
    PUSH_LOCALPAGE
    PUSH local:i
    REF
    XORA
    POP)");

// p.x += 1; p.y ^= p.x; N times.
const std::string kStructSource = R"(
.main main
.global int result
.struct Point
.member int x
.member int y
.func main void
.local struct@Point p
.local int i
    SH_LOCALCREATE p, Point
loop:
    PUSH_LOCALPAGE
    PUSH local:i
    REF
    PUSH )" + std::to_string(kStructLoopCount) +
                                  R"(
    LT
    IFZ done
    PUSH_LOCALPAGE
    PUSH local:p
    REF
    PUSH member:Point.x
    PUSH 1
    PLUSA
    POP
    PUSH_LOCALPAGE
    PUSH local:p
    REF
    PUSH member:Point.y
    PUSH_LOCALPAGE
    PUSH local:p
    REF
    PUSH member:Point.x
    REF
    XORA
    POP
    PUSH_LOCALPAGE
    PUSH local:i
    PUSH 1
    PLUSA
    POP
    JUMP loop
done:
    PUSH_GLOBALPAGE
    PUSH global:result
    PUSH_LOCALPAGE
    PUSH local:p
    REF
    PUSH member:Point.y
    REF
    ASSIGN
    POP
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

// A Lua program that prints "<seconds> <result modulo 2^32>". LuaJIT has no
// operator for xor: `bxor` stands for it, bit.bxor there and ~ in Lua 5.4.
std::string LuaTimed(const std::string& body) {
  return "local t0 = os.clock()\n" + body +
         "\nio.write(string.format('%.9f %d', os.clock() - t0, r % 4294967296))\n";
}

const std::string kFibLua = LuaTimed(
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
    "local r = fib(" +
    std::to_string(kFibArgument) + ")");
const std::string kCallsLua =
    LuaTimed("local function add(a, b) return a + b end\nlocal s = 0\nfor i = 0, " +
             std::to_string(kCallCount - 1) + " do s = add(s, i) end\nlocal r = s");
const std::string kLoopLua = LuaTimed("local s = 0\nfor i = 0, " + std::to_string(kLoopCount - 1) +
                                      " do s = bxor(s, i) end\nlocal r = s");
const std::string kStructLua =
    LuaTimed("local p = {x = 0, y = 0}\nfor i = 0, " + std::to_string(kStructLoopCount - 1) +
             " do p.x = p.x + 1; p.y = bxor(p.y, p.x) end\nlocal r = p.y");

// The two Lua interpreters, and how each spells `bxor(a, b)`.
struct LuaRunner {
  const char* name;     // in the ratios
  const char* program;  // on the PATH
  const char* options;  // before the script's file
  bool operatorXor;     // a ~ b, else bit.bxor(a, b)
};
constexpr LuaRunner kLua54 = {"lua", "lua5.4", "", true};
constexpr LuaRunner kLuaJit = {"luajit", "luajit", "-joff ", false};

std::string ForRunner(const LuaRunner& runner, std::string program) {
  if (!runner.operatorXor) return "local bxor = bit.bxor\n" + program;
  for (size_t at = 0; (at = program.find("bxor(", at)) != std::string::npos;) {
    const size_t comma = program.find(", ", at);
    const size_t close = program.find(')', comma);
    program = program.substr(0, at) + program.substr(at + 5, comma - at - 5) + " ~ " +
              program.substr(comma + 2, close - comma - 2) + program.substr(close + 1);
  }
  return program;
}

// ---- Native C++ ----

int32_t NativeFib(int32_t n) {
  return n < 2 ? n : NativeFib(n - 1) + NativeFib(n - 2);
}

int32_t NativeCalls(int32_t count) {
  // Unsigned: the VM's sum wraps.
  uint32_t s = 0;
  for (int32_t i = 0; i < count; ++i) {
    s += static_cast<uint32_t>(i);
    benchmark::ClobberMemory();  // one addition per call, as the scripts make it
  }
  return static_cast<int32_t>(s);
}

int32_t NativeLoop(int32_t count) {
  int32_t s = 0;
  for (int32_t i = 0; i < count; ++i) s ^= i;
  return s;
}

int32_t NativeStruct(int32_t count) {
  struct Point {
    int32_t x = 0;
    int32_t y = 0;
  } p;
  for (int32_t i = 0; i < count; ++i) {
    p.x += 1;
    p.y ^= p.x;
  }
  return p.y;
}

// One game folder for the whole run, with the three code images in it.
class BenchGame {
 public:
  BenchGame() {
    platform::SelectHeadless(true);
    platform::Paths().SetBaseFolder(folder_.path().string());
  }

  // Assembles `source` into `name` once; null, or what failed (the errors printed).
  const char* Prepare(const std::string& name, const std::string& source) {
    if (const auto found = failures_.find(name); found != failures_.end()) return found->second;
    std::vector<uint8_t> bytes;
    std::string errors;
    tools::AssembleOptions options;
    options.fileName = name + ".zasm";
    const char* failure = nullptr;
    if (!tools::AssembleFile(source, options, bytes, errors)) {
      std::fprintf(stderr, "%s", errors.c_str());
      failure = "the program does not assemble";
    } else if (!folder_.ok() || !benchsupport::WriteFixture(folder_.path() / name, bytes)) {
      failure = "the code image cannot be written";
    }
    failures_[name] = failure;
    return failure;
  }

  // Runs the code image from Init to the script's exit; the global "result", or
  // false when the VM did not get there cleanly.
  bool Run(const std::string& name, int32_t& result) {
    vmprograms::FakeMainSystem host;
    host.gameFolder = folder_.path().string() + "\\";
    host.codeName = name;
    trov3vm::CreateVMInstance(nullptr, nullptr);
    auto* vm = static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm);
    bool ok = vm->Init(&host, &host) && vm->Run() && host.shutdownRequested;
    auto* global = static_cast<IVMGlobal*>(vm->QueryInterface(&trov3vm::kVMGlobalGuid));
    ok = ok && global != nullptr && global->GetAt(0) != nullptr;
    if (ok) std::memcpy(&result, global->GetAt(0), sizeof result);
    common::SafeRelease(trov3vm::g_vm);
    if (!platform::TakeTranscript().empty()) ok = false;  // an error dialog came up
    return ok;
  }

 private:
  benchsupport::TempFolder folder_{"vm-bench"};
  std::map<std::string, const char*> failures_;
};

BenchGame& Game() {
  static BenchGame game;
  return game;
}

// Runs a Lua program that prints "<seconds> <result>"; null, or what failed.
const char* RunLua(const LuaRunner& runner, const std::string& program, double& seconds,
                   long long& result) {
  const char* const notRun = "the Lua interpreter did not run (apt-get install lua5.4 luajit)";
  const std::string probe = std::string("command -v ") + runner.program + " >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) return notRun;
  const benchsupport::TempFolder folder("vm-bench-lua");
  if (!folder.ok()) return "no folder for the Lua program";
  const std::filesystem::path script = folder.path() / "program.lua";
  const std::filesystem::path output = folder.path() / "program.out";
  if (!benchsupport::WriteFixture(script, ForRunner(runner, program)))
    return "the Lua program cannot be written";
  const std::string command = std::string(runner.program) + " " + runner.options + "'" +
                              script.string() + "' >'" + output.string() + "'";
  if (std::system(command.c_str()) != 0) return notRun;
  std::ifstream in(output);
  return in >> seconds >> result ? nullptr : notRun;
}

// The checks' cost is the difference between two builds: the second configured
// with -DCMAKE_CXX_FLAGS=-DZORNA_VM_UNCHECKED.
#ifdef ZORNA_VM_UNCHECKED
constexpr char kChecks[] = "compiled out";
#else
constexpr char kChecks[] = "on";
#endif

// The fastest run of each benchmark, for the ratios printed at exit: this machine's
// noise (other tenants, frequency) only ever adds time, and it differs by up to half
// between runs of the same program, so the fastest runs are the ones to compare.
class Summary {
 public:
  ~Summary() {
    if (seconds_.empty()) return;
    std::printf("\nTime ratios (fastest run of each; the VM's bounds checks %s):\n", kChecks);
    for (const char* program : {"fib32", "calls1e7", "loop1e8", "struct1e7"}) {
      const double vm = Get(program, "vm");
      if (vm <= 0) continue;
      const double lua = Get(program, "lua");
      const double luajit = Get(program, "luajit");
      const double native = Get(program, "native");
      std::printf("  %-10s vm %9.3f s", program, vm);
      if (lua > 0) std::printf(" | lua %8.3f s  vm/lua %6.2f", lua, vm / lua);
      if (luajit > 0) std::printf(" | luajit -joff %8.3f s  vm/luajit %6.2f", luajit, vm / luajit);
      if (native > 0) std::printf(" | native %8.4f s  vm/native %8.1f", native, vm / native);
      std::printf("\n");
    }
  }
  void Add(const std::string& program, const std::string& runner, double seconds) {
    const auto [entry, added] = seconds_.emplace(program + "/" + runner, seconds);
    if (!added && seconds < entry->second) entry->second = seconds;
  }

 private:
  double Get(const std::string& program, const std::string& runner) const {
    const auto it = seconds_.find(program + "/" + runner);
    return it == seconds_.end() ? 0 : it->second;
  }
  std::map<std::string, double> seconds_;
};

Summary& Ratios() {
  static Summary summary;
  return summary;
}

using Clock = std::chrono::steady_clock;

void RunVM(benchmark::State& state, const char* program, const std::string& source,
           int32_t expected) {
  const std::string name = std::string(program) + ".tvb";
  Ratios();  // made first, so it is destroyed, and prints, last
  if (const char* failure = Game().Prepare(name, source)) return state.SkipWithError(failure);
  for (auto _ : state) {
    int32_t result = 0;
    const auto start = Clock::now();
    const bool ok = Game().Run(name, result);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok || result != expected) {
      state.SkipWithError("the VM did not compute the expected result");
      return;
    }
    Ratios().Add(program, "vm", seconds);
  }
}

void RunLuaBench(benchmark::State& state, const LuaRunner& runner, const char* program,
                 const std::string& source, int32_t expected) {
  for (auto _ : state) {
    double seconds = 0;
    long long result = 0;
    if (const char* failure = RunLua(runner, source, seconds, result))
      return state.SkipWithError(failure);
    if (result != static_cast<uint32_t>(expected)) {
      state.SkipWithError("Lua did not compute the expected result");
      return;
    }
    state.SetIterationTime(seconds);
    Ratios().Add(program, runner.name, seconds);
  }
}

volatile int32_t g_nativeSink = 0;

template <class F>
void RunNative(benchmark::State& state, const char* program, F work, int32_t argument) {
  // Volatile rather than DoNotOptimize: with GCC 12 at -O1 and the sanitizers, its
  // "+m,r" asm handed the function a wrong argument.
  volatile int32_t source = argument;
  for (auto _ : state) {
    const int32_t input = source;
    const auto start = Clock::now();
    g_nativeSink = work(input);
    Ratios().Add(program, "native", std::chrono::duration<double>(Clock::now() - start).count());
  }
}

// The results every runner must reproduce.
int32_t FibResult() {
  static const int32_t result = NativeFib(kFibArgument);
  return result;
}
int32_t CallsResult() {
  static const int32_t result = NativeCalls(kCallCount);
  return result;
}
int32_t LoopResult() {
  static const int32_t result = NativeLoop(kLoopCount);
  return result;
}
int32_t StructResult() {
  static const int32_t result = NativeStruct(kStructLoopCount);
  return result;
}

// One VM, Lua 5.4, LuaJIT and native benchmark per program.
#define VM_PROGRAM(Name, label, source, luaSource, native, argument, result, iterations) \
  void BM_##Name##_VM(benchmark::State& s) {                                             \
    RunVM(s, label, source, result());                                                   \
  }                                                                                      \
  void BM_##Name##_Lua(benchmark::State& s) {                                            \
    RunLuaBench(s, kLua54, label, luaSource, result());                                  \
  }                                                                                      \
  void BM_##Name##_LuaJitInterpreter(benchmark::State& s) {                              \
    RunLuaBench(s, kLuaJit, label, luaSource, result());                                 \
  }                                                                                      \
  void BM_##Name##_Native(benchmark::State& s) {                                         \
    RunNative(s, label, native, argument);                                               \
  }                                                                                      \
  BENCHMARK(BM_##Name##_VM)->Unit(benchmark::kMillisecond)->Iterations(iterations);      \
  BENCHMARK(BM_##Name##_Lua)                                                             \
      ->Unit(benchmark::kMillisecond)                                                    \
      ->Iterations(iterations)                                                           \
      ->UseManualTime();                                                                 \
  BENCHMARK(BM_##Name##_LuaJitInterpreter)                                               \
      ->Unit(benchmark::kMillisecond)                                                    \
      ->Iterations(iterations)                                                           \
      ->UseManualTime();                                                                 \
  BENCHMARK(BM_##Name##_Native)->Unit(benchmark::kMillisecond)->Iterations(20);

// Whole-program runs of a second or more: a few repetitions are enough.
VM_PROGRAM(Fib32, "fib32", kFibSource, kFibLua, NativeFib, kFibArgument, FibResult, 5)
VM_PROGRAM(Calls1e7, "calls1e7", kCallsSource, kCallsLua, NativeCalls, kCallCount, CallsResult, 5)
VM_PROGRAM(Loop1e8, "loop1e8", kLoopSource, kLoopLua, NativeLoop, kLoopCount, LoopResult, 2)
VM_PROGRAM(Struct1e7, "struct1e7", kStructSource, kStructLua, NativeStruct, kStructLoopCount,
           StructResult, 3)
#undef VM_PROGRAM

}  // namespace
