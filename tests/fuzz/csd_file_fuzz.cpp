// The "CSD" reader of the CommonSystemData library over arbitrary bytes, through
// its dispatcher. A file that loads must save to a file that loads and saves to the
// same bytes.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/string_wrapper.h"
#include "libs/builtin_libraries.h"
#include "libs/common_system_data.h"
#include "tests/fuzz/fuzz_game_folder.h"
#include "tests/fuzz/library_calls.h"

namespace csd_file_fuzz {

namespace {

using fuzzcalls::Call;
using fuzzcalls::Word;

// A fresh instance that loads `name`; answers LoadAtStartup.
bool Load(const libs::BuiltinLibrary* csd, const char* name) {
  commonsystemdata::CreateCommonSystemData();
  common::CStringWrapper path(name);
  Call(csd, 0, {Word(&path)});  // SetFullPathSaveFileName
  return Call(csd, 1, {}) == 1;
}

std::vector<uint8_t> Read(const char* name) {
  std::vector<uint8_t> bytes;
  common::ReadWholeFile(name, bytes);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("csd");
  static const bool registered = libs::RegisterBuiltinLibrary(
      "CommonSystemData", commonsystemdata::CommonSystemDataFunctionNames(),
      &commonsystemdata::DispatchCommonSystemData);
  if (!registered) __builtin_trap();
  const libs::BuiltinLibrary* csd = libs::FindBuiltinLibrary("CommonSystemData");
  game.Empty();
  game.Write("in.csd", data, size);
  platform::Paths().InvalidateAll();

  if (Load(csd, "in.csd")) {
    commonsystemdata::GetCommonSystemData()->fileName = "out.csd";
    if (!commonsystemdata::SaveCommonSystemData()) __builtin_trap();
    const std::vector<uint8_t> first = Read("out.csd");
    if (!Load(csd, "out.csd")) __builtin_trap();
    commonsystemdata::GetCommonSystemData()->fileName = "again.csd";
    if (!commonsystemdata::SaveCommonSystemData() || Read("again.csd") != first) __builtin_trap();
  }
  commonsystemdata::DestroyCommonSystemData();
  return 0;
}

}  // namespace csd_file_fuzz
