// Arbitrary bytes as the code of main, after a prelude of structs, delegates,
// texts and helper functions (tests/vm/run_program.h), run on the real VM with an
// instruction budget and a small page-memory ceiling. Whatever the code does, the
// VM must end by itself, its budget or its error dialog, without a crash.
#include <cstdint>
#include <span>
#include <vector>

#include "common/main_system.h"
#include "platform/ui/message_box.h"
#include "tests/fuzz/fuzz_game_folder.h"
#include "tests/vm/run_program.h"
#include "tools/writers/fake_main_system.h"
#include "vm/exec/vm.h"
#include "vm/memory/memory_manager.h"

namespace vm_run_fuzz {

namespace {

constexpr uint64_t kInstructionBudget = 20000;
constexpr uint64_t kPageMemory = uint64_t{32} << 20;

void RunOnce(const fuzzsupport::FuzzGameFolder& folder, const std::vector<uint8_t>& file) {
  folder.Empty();
  folder.Write("code.tvb", file.data(), file.size());
  vmprograms::FakeMainSystem host;
  host.gameFolder = folder.folder.string() + "\\";
  host.maxPumps = 200;
  trov3vm::CreateVMInstance(nullptr, nullptr);
  auto* vm = static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm);
  vm->SetInstructionBudget(kInstructionBudget);
  if (vm->Init(&host, &host)) vm->Run();
  common::SafeRelease(trov3vm::g_vm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzzsupport::FuzzGameFolder folder("vm-run");
  static const bool limited = (trov3vm::SetPageMemoryLimit(kPageMemory), true);
  (void)limited;
  if (size > 1 << 16) return 0;
  std::vector<uint8_t> file;
  if (runprogram::BuildImage(std::span<const uint8_t>(data, size), file)) RunOnce(folder, file);
  // The headless transcript keeps every box until taken.
  platform::TakeTranscript();
  return 0;
}

}  // namespace vm_run_fuzz
