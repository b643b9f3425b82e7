// A debugger that needs only its breakpoints: the VM calls it at their offsets and
// runs its fast path (fused sequences and calls included) everywhere else.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/vm_host.h"
#include "tools/asm/code_image.h"
#include "tools/writers/fib_program.h"
#include "vm/exec/vm.h"
#include "vm/exec/vm_interfaces.h"

namespace {

// A loop of fused sequences (the ASSIGN, POP pair, the local increment and test).
constexpr char kLoopProgram[] = R"(.main main
.keyc 7
.global int sum
.func main void
.local int n
    SH_LOCALASSIGN n, 0
again:
    PUSH_GLOBALPAGE
    PUSH global:sum
    PUSH_GLOBALPAGE
    PUSH global:sum
    REF
    SH_LOCALREF n
    PLUS
    ASSIGN
    POP
    SH_LOCALINC n
    SH_IF_LOCALREF_LT_IMM n, 50, again
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

// Recursion through the fused calls and returns (fib(9) into "result"): the fast
// path's own frames must stand on the frame stacks whenever a trap calls the
// debugger.
std::string RecursionProgram() {
  return ".keyc 7\n" + vmprograms::FibonacciProgram(9);
}

class CRecorder final : public IVMTraceCallback {
 public:
  bool OnTrace(int32_t offset) override {
    if (vm->Halted()) return true;  // the script has ended
    offsets.push_back(offset);
    if (withFrames) {
      // The four frame stacks and the operand stack, each after its size.
      std::vector<int32_t> words;
      for (const trov3vm::FrameStack* stack :
           {&vm->LocalPages(), &vm->CallKinds(), &vm->ReturnAddresses(), &vm->StructPages()}) {
        words.push_back(stack->Size());
        words.insert(words.end(), stack->Entries().begin(), stack->Entries().end());
      }
      words.push_back(vm->StackDepth());
      words.insert(words.end(), vm->StackWords().begin(), vm->StackWords().end());
      frames.push_back(std::move(words));
    }
    if (haltAt == static_cast<int32_t>(offsets.size()) && debug != nullptr) debug->Break();
    return true;
  }
  std::vector<int32_t> offsets;
  bool withFrames = false;
  std::vector<std::vector<int32_t>> frames;  // at each call, with withFrames
  IVMDebug* debug = nullptr;
  trov3vm::CTolvaVM* vm = nullptr;
  int32_t haltAt = -1;  // the call (from 1) that halts the VM
};

class TraceAddressesTest : public vmtest::VMHostTest {
 protected:
  // Runs the loop halted at the start; the trace is every instruction without
  // `traps`, else those offsets only. Halts seen by the pump record the IP.
  std::vector<int32_t> Run(const std::vector<uint32_t>* traps, CRecorder& recorder,
                           std::vector<int32_t>* haltedAt = nullptr,
                           std::string_view program = kLoopProgram, const char* global = "sum",
                           int32_t sum = 49 * 50 / 2) {
    tools::CodeImage image;
    std::vector<uint8_t> debugFile;
    WriteDebugProgram(program, 7, image, debugFile);
    game_.Write("Break.Inf", "");
    if (!StartVM()) return {};
    auto* setter = Query<IVMSetTraceCallback>(trov3vm::kVMSetTraceCallbackGuid);
    auto* addresses = Query<IVMTraceAddresses>(trov3vm::kVMTraceAddressesGuid);
    auto* debug = Query<IVMDebug>(trov3vm::kVMDebugGuid);
    if (setter == nullptr || addresses == nullptr || debug == nullptr) return {};
    recorder.debug = debug;
    recorder.vm = &vm();
    // A test runs the loop several times: the host forgets the last run's end.
    host_.pumpCalls = 0;
    host_.shutdownRequested = host_.resetRequested = host_.pumpBudgetExhausted = false;
    host_.onPump = [&] {
      if (host_.pumpCalls == 1) {
        if (traps != nullptr) addresses->TraceOnlyAt(traps->data(), traps->size());
        setter->Set(&recorder);
      } else if (haltedAt != nullptr && debug->IsHalted()) {
        haltedAt->push_back(debug->GetIP());
      }
      debug->Go();
    };
    EXPECT_TRUE(vm().Run());
    EXPECT_EQ(GlobalInt(global), sum);
    setter->Set(nullptr);
    return recorder.offsets;
  }
  template <class T>
  T* Query(const common::GUID& guid) {
    return static_cast<T*>(vm().QueryInterface(&guid));
  }
};

std::vector<int32_t> OnlyAt(const std::vector<int32_t>& trace, const std::vector<uint32_t>& at) {
  std::vector<int32_t> kept;
  for (const int32_t offset : trace)
    if (std::count(at.begin(), at.end(), static_cast<uint32_t>(offset)) != 0)
      kept.push_back(offset);
  return kept;
}

// Trap sets over a trace's instructions: the whole set, every other one and each
// alone.
std::vector<std::vector<uint32_t>> TrapSets(const std::vector<int32_t>& trace) {
  const std::set<int32_t> starts(trace.begin(), trace.end());
  std::vector<std::vector<uint32_t>> sets{{}, {}};
  for (const int32_t start : starts) {
    sets.push_back({static_cast<uint32_t>(start)});
    sets[0].push_back(static_cast<uint32_t>(start));
    if (sets.size() % 2 == 0) sets[1].push_back(static_cast<uint32_t>(start));
  }
  return sets;
}

// Every single instruction, the whole set and every other one: the calls are the
// full trace's own at those offsets, in its order, inner offsets of fused
// sequences included.
TEST_F(TraceAddressesTest, CallsAtTheTrapsAsTheFullTraceWould) {
  CRecorder full;
  const std::vector<int32_t> trace = Run(nullptr, full);
  ASSERT_GT(trace.size(), 500u);
  const std::vector<std::vector<uint32_t>> sets = TrapSets(trace);
  for (const auto& traps : sets) {
    SCOPED_TRACE(::testing::PrintToString(traps));
    CRecorder recorder;
    EXPECT_EQ(Run(&traps, recorder), OnlyAt(trace, traps));
  }
}

// A halt at a trap stops before its instruction; going on runs that instruction
// once and calls at the later traps as before.
TEST_F(TraceAddressesTest, HaltAtATrapThenGoOn) {
  CRecorder plain;
  const std::vector<int32_t> trace = Run(nullptr, plain);
  const std::vector<uint32_t> traps{static_cast<uint32_t>(trace[3]),
                                    static_cast<uint32_t>(trace[8])};
  CRecorder expected;
  const std::vector<int32_t> calls = Run(&traps, expected);
  CRecorder halting;
  halting.haltAt = 5;
  std::vector<int32_t> haltedAt;
  EXPECT_EQ(Run(&traps, halting, &haltedAt), calls);
  ASSERT_FALSE(haltedAt.empty());
  EXPECT_EQ(haltedAt.front(), calls[4]);
}

// Traps taken back leave the code as it was built, fused sequences and all.
TEST_F(TraceAddressesTest, TakingTrapsBackRestoresTheCode) {
  tools::CodeImage image;
  std::vector<uint8_t> debugFile;
  WriteDebugProgram(kLoopProgram, 7, image, debugFile);
  ASSERT_TRUE(StartVM());
  const uint32_t size = vm().CodeSize();
  const uint16_t* numbers = vm().Decoded().Numbers();
  const std::vector<uint16_t> built(numbers, numbers + size);
  ASSERT_GT(vm().Decoded().FusedCount(), 0u);
  std::vector<uint32_t> every(size + 4);
  for (uint32_t i = 0; i < every.size(); ++i) every[i] = i;  // past the end too
  auto* addresses = Query<IVMTraceAddresses>(trov3vm::kVMTraceAddressesGuid);
  auto* setter = Query<IVMSetTraceCallback>(trov3vm::kVMSetTraceCallbackGuid);
  ASSERT_NE(addresses, nullptr);
  addresses->TraceOnlyAt(every.data(), every.size());
  EXPECT_TRUE(
      std::all_of(numbers, numbers + size, [](uint16_t n) { return n == trov3vm::kDispatchTrap; }));
  addresses->TraceOnlyAt(every.data() + 5, 3);
  addresses->TraceEverything();
  EXPECT_EQ(std::vector<uint16_t>(numbers, numbers + size), built);
  addresses->TraceOnlyAt(every.data(), 7);
  setter->Set(nullptr);  // a debugger gone takes its traps along
  EXPECT_EQ(std::vector<uint16_t>(numbers, numbers + size), built);
}

// Traps inside the recursion: each call sees the frame stacks and the operand stack
// as the full trace, which steps every instruction through the table, saw them
// there.
TEST_F(TraceAddressesTest, FramesAtTheTrapsAreTheFullTraceOnes) {
  constexpr int32_t kFib9 = 34;
  CRecorder full;
  full.withFrames = true;
  const std::string program = RecursionProgram();
  const std::vector<int32_t> trace = Run(nullptr, full, nullptr, program, "result", kFib9);
  ASSERT_GT(trace.size(), 1000u);
  ASSERT_EQ(full.frames.size(), trace.size());
  const std::vector<std::vector<uint32_t>> sets = TrapSets(trace);
  for (const auto& traps : sets) {
    SCOPED_TRACE(::testing::PrintToString(traps));
    CRecorder recorder;
    recorder.withFrames = true;
    const std::vector<int32_t> calls = Run(&traps, recorder, nullptr, program, "result", kFib9);
    EXPECT_EQ(calls, OnlyAt(trace, traps));
    std::vector<std::vector<int32_t>> expected;
    for (size_t k = 0; k < trace.size(); ++k)
      if (std::count(traps.begin(), traps.end(), static_cast<uint32_t>(trace[k])) != 0)
        expected.push_back(full.frames[k]);
    EXPECT_TRUE(recorder.frames == expected);
    if (HasFailure()) return;
  }
}

}  // namespace
