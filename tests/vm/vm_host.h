// A small host for running the real VM in tests: the fake main system, a game
// folder with an assembled code image, and helpers to read what the script did.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/asm/code_image.h"
#include "tools/writers/fake_main_system.h"
#include "vm/exec/vm.h"

namespace vmtest {

using vmprograms::FakeMainSystem;

// A game folder, the fake main system and the VM made by CreateVMInstance.
class VMHostTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Assembles `source` into the game folder's code image; with `debugFileKey`,
  // also the ".DebugA" file carrying that key. Fails the test on assembly errors.
  void WriteProgram(std::string_view source, std::optional<int32_t> debugFileKey = {});
  // Assembles `source` as "main.zasm" and writes the code image and its whole
  // ".DebugA" (the source debugger's tables) with `key`; gives back both.
  void WriteDebugProgram(std::string_view source, int32_t key, tools::CodeImage& image,
                         std::vector<uint8_t>& debugFile);
  // A new VM and its Init; with `binder` (the real library binder), the code
  // image's script libraries bind.
  bool StartVM(trov3vm::ILibraryBinder* binder = nullptr);
  // WriteProgram, StartVM, Run; false when Init failed.
  bool RunProgram(std::string_view source, trov3vm::ILibraryBinder* binder = nullptr);
  trov3vm::CTolvaVM& vm() { return *vm_; }
  // The int in a global, by name, through IVMGlobal; nullopt when missing.
  std::optional<int32_t> GlobalInt(std::string_view name);
  // The VM error dialogs and message boxes since the last call: their texts cut
  // at the call-stack part, as UTF-8.
  std::vector<std::string> Messages();

  FakeMainSystem host_;
  trov3vm::CTolvaVM* vm_ = nullptr;
};

// The Shift-JIS bytes of a UTF-8 text.
std::string Sjis(std::string_view utf8);

}  // namespace vmtest
