// The "PSR" and "VSF" readers of the PassRegister and VSFile libraries over
// arbitrary bytes, through their dispatchers. A PSR file that loads must write back
// to a file that loads to the same sets; VSF reads stay inside the file.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "common/main_system.h"
#include "common/string_wrapper.h"
#include "libs/builtin_libraries.h"
#include "libs/pass_register.h"
#include "libs/vs_file.h"
#include "tests/fuzz/fuzz_game_folder.h"
#include "tests/fuzz/library_calls.h"

namespace psr_vsf_files_fuzz {

namespace {

using fuzzcalls::Call;
using fuzzcalls::Word;

class SaveFolderHost final : public IMainSystem, public IZududPath, public startup::ITrov0Ini2 {
 public:
  explicit SaveFolderHost(std::string folder) : folder_(std::move(folder)) {}
  void* QueryInterface(const common::GUID* guid) override {
    if (*guid == common::kZududPathGuid) return static_cast<IZududPath*>(this);
    if (*guid == common::kTrov0Ini2Guid) return static_cast<startup::ITrov0Ini2*>(this);
    return nullptr;
  }
  const char* GetGameFolder() override { return folder_.c_str(); }
  const char* GetGameFolder2() override { return folder_.c_str(); }
  const char* GetSaveFolder() override { return folder_.c_str(); }
  int32_t IniFileVersion() const override { return 1; }
  int32_t ViewWidth() const override { return 800; }
  int32_t ViewHeight() const override { return 600; }
  const char* GameName() const override { return "Fuzz"; }
  const char* RegName() const override { return "Fuzz"; }
  const char* CodeName() const override { return "code.tvb"; }
  const char* MainVM() const override { return "tolva"; }
  const char* DLL() const override { return ""; }
  const char* LoadDLL(int32_t) const override { return nullptr; }
  const char* SaveFolder() const override { return "Save"; }

 private:
  std::string folder_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("psr-vsf");
  static SaveFolderHost host(platform::PathResolver::ToEngineForm(game.folder.string()) + "\\");
  static const bool registered =
      libs::RegisterBuiltinLibrary("PassRegister", passregister::PassRegisterFunctionNames(),
                                   &passregister::DispatchPassRegister) &&
      libs::RegisterBuiltinLibrary("VSFile", vsfile::VSFileFunctionNames(),
                                   &vsfile::DispatchVSFile);
  if (!registered) __builtin_trap();
  const libs::BuiltinLibrary* psr = libs::FindBuiltinLibrary("PassRegister");
  const libs::BuiltinLibrary* vsf = libs::FindBuiltinLibrary("VSFile");
  game.Empty();
  std::filesystem::create_directories(game.folder / "Save");
  game.Write("Save/in.psr", data, size);
  game.Write("in.vsf", data, size);
  platform::Paths().InvalidateAll();

  // PSR: a file that loads is rewritten by a change and loads again the same.
  common::CStringWrapper name("in.psr");
  passregister::CreatePassRegister(&host);
  Call(psr, 0, {Word(1), Word(&name)});  // SetFileName
  if (Call(psr, 6, {Word(1), Word(-7)}) == 0 && Call(psr, 1, {Word(1), Word(-7)}) == 1) {
    // ExistNumber(-7) was false after a good load; RegistNumber wrote the file.
    passregister::CreatePassRegister(&host);
    Call(psr, 0, {Word(1), Word(&name)});
    if (Call(psr, 6, {Word(1), Word(-7)}) != 1) __builtin_trap();
  }
  passregister::DestroyPassRegister();

  // VSF: reads of every kind in an order the input picks; each stays in the file.
  common::CStringWrapper vsfName("in.vsf"), text;
  vsfile::CreateVSFile();
  if (Call(vsf, 1, {Word(&vsfName)}) == 1 && size > 0) {
    int32_t slot = 0;
    for (size_t i = 0; i < size + 1; ++i) {
      const uint32_t read = 7 + data[i % size] % 4u;  // ReadByte .. ReadString
      Call(vsf, read, {read == 10 ? Word(&text) : Word(&slot)});
    }
  }
  vsfile::DestroyVSFile();
  return 0;
}

}  // namespace psr_vsf_files_fuzz
