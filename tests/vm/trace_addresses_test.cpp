// A debugger that needs only its breakpoints: the VM calls it at their offsets and
// runs its fast path (fused sequences included) everywhere else.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/vm_host.h"
#include "tools/asm/code_image.h"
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

class CRecorder final : public IVMTraceCallback {
 public:
  bool OnTrace(int32_t offset) override {
    if (vm->Halted()) return true;  // the script has ended
    offsets.push_back(offset);
    if (haltAt == static_cast<int32_t>(offsets.size()) && debug != nullptr) debug->Break();
    return true;
  }
  std::vector<int32_t> offsets;
  IVMDebug* debug = nullptr;
  const trov3vm::CTolvaVM* vm = nullptr;
  int32_t haltAt = -1;  // the call (from 1) that halts the VM
};

class TraceAddressesTest : public vmtest::VMHostTest {
 protected:
  // Runs the loop halted at the start; the trace is every instruction without
  // `traps`, else those offsets only. Halts seen by the pump record the IP.
  std::vector<int32_t> Run(const std::vector<uint32_t>* traps, CRecorder& recorder,
                           std::vector<int32_t>* haltedAt = nullptr) {
    tools::CodeImage image;
    std::vector<uint8_t> debugFile;
    WriteDebugProgram(kLoopProgram, 7, image, debugFile);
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
    EXPECT_EQ(GlobalInt("sum"), 49 * 50 / 2);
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

// Every single instruction, the whole set and every other one: the calls are the
// full trace's own at those offsets, in its order, inner offsets of fused
// sequences included.
TEST_F(TraceAddressesTest, CallsAtTheTrapsAsTheFullTraceWould) {
  CRecorder full;
  const std::vector<int32_t> trace = Run(nullptr, full);
  ASSERT_GT(trace.size(), 500u);
  const std::set<int32_t> starts(trace.begin(), trace.end());
  std::vector<std::vector<uint32_t>> sets{{}, {}};
  for (const int32_t start : starts) {
    sets.push_back({static_cast<uint32_t>(start)});
    sets[0].push_back(static_cast<uint32_t>(start));
    if (sets.size() % 2 == 0) sets[1].push_back(static_cast<uint32_t>(start));
  }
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

}  // namespace
