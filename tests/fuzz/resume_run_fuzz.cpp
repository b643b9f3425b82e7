// Arbitrary bytes as the resume save of the resume tests' program: main finds the
// save and loads it, and the VM goes on running whatever state the load installed,
// with an instruction budget and a small page-memory ceiling. A load may fail; a
// loaded state must run without a crash.
#include <cstdint>
#include <string>
#include <vector>

#include "common/main_system.h"
#include "platform/ui/message_box.h"
#include "tests/fuzz/fuzz_game_folder.h"
#include "tests/vm/resume_program.h"
#include "tools/asm/assembler.h"
#include "tools/writers/fake_main_system.h"
#include "vm/exec/vm.h"
#include "vm/memory/memory_manager.h"
#include "vm/saves/save_compression.h"
#include "vm/saves/save_store.h"

namespace resume_run_fuzz {

namespace {

constexpr uint64_t kInstructionBudget = 20000;
constexpr uint64_t kPageMemory = uint64_t{32} << 20;
constexpr char kSaveName[] = "seed.sav";

std::vector<uint8_t> CodeImage() {
  std::vector<uint8_t> bytes;
  std::string errors;
  tools::AssembleOptions options;
  options.fileName = "resume.zasm";
  if (!tools::AssembleFile(resumetest::Program(kSaveName, false), options, bytes, errors))
    return {};
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzzsupport::FuzzGameFolder folder("resume-run");
  static const std::vector<uint8_t> code = CodeImage();
  static trov3vm::SaveCompression compression;
  static const bool ready = (trov3vm::SetPageMemoryLimit(kPageMemory), compression.Init());
  if (!ready || code.empty() || size > 1 << 20) return 0;

  folder.Empty();
  folder.Write("code.tvb", code.data(), code.size());
  vmprograms::FakeMainSystem host;
  host.gameFolder = folder.folder.string() + "\\";
  host.maxPumps = 200;
  trov3vm::SaveImage image;
  if (!image.Assign(data, static_cast<int32_t>(size))) return 0;
  image.cursor = static_cast<int32_t>(size);
  trov3vm::SaveStore store(&compression);
  if (store.Write(host.gameFolder + host.SaveFolder() + "\\", kSaveName, image, true)) {
    trov3vm::CreateVMInstance(nullptr, nullptr);
    auto* vm = static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm);
    vm->SetInstructionBudget(kInstructionBudget);
    if (vm->Init(&host, &host)) vm->Run();
    common::SafeRelease(trov3vm::g_vm);
  }
  // The headless transcript keeps every box until taken.
  platform::TakeTranscript();
  return 0;
}

}  // namespace resume_run_fuzz
