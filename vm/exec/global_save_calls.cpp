// system.GlobalSave, GlobalLoad, GroupSave and GroupLoad: arguments off the
// operand stack, the save path from the save folder, then CGlobalSaver or
// CGlobalLoader on the VM's program and page memory.
#include <cstdint>
#include <string>

#include "common/files.h"
#include "common/path.h"
#include "vm/exec/instructions/syscalls.h"
#include "vm/exec/vm.h"
#include "vm/saves/global_save.h"

namespace trov3vm {
namespace {

// ITrov0Ini2インターフェイスがNULLです
constexpr char kIniMissing[] =
    "ITrov0Ini2\x83\x43\x83\x93\x83\x5e\x81\x5b\x83\x74\x83\x46\x83\x43\x83\x58\x82\xaa"
    "NULL\x82\xc5\x82\xb7";
// 参照カウンタの全クリアに失敗しました
constexpr char kResetReferencesFailed[] =
    "\x8e\x51\x8f\xc6\x83\x4a\x83\x45\x83\x93\x83\x5e\x82\xcc\x91\x53\x83\x4e\x83\x8a\x83\x41\x82"
    "\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
// セーブデータ【 %s 】のロードに失敗しました\nシステムを停止します
constexpr char kGlobalLoadFailed[] =
    "\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x81\x79 %s \x81\x7a\x82\xcc\x83\x8d\x81\x5b"
    "\x83\x68\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n\x83\x56\x83\x58\x83\x65"
    "\x83\x80\x82\xf0\x92\xe2\x8e\x7e\x82\xb5\x82\xdc\x82\xb7";
// Page = %d, Index = %dへの値書き込みに失敗しました
constexpr char kCountStoreFailed[] =
    "Page = %d, Index = %d\x82\xd6\x82\xcc\x92\x6c\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8"
    "\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";

// The calls that use the save folder refuse to run, popping nothing, without it.
bool HaveIni(CTolvaVM& vm) {
  if (vm.Ini() != nullptr) return true;
  vm.ReportVMError("%s", kIniMissing);
  return false;
}

std::string SavePath(const std::string& folder, const std::string& name) {
  return common::AddTrailingBackslash(folder) + name;
}

struct GroupArguments {
  int32_t page = -1;
  int32_t slot = 0;
  std::string group;
  std::string file;
  std::string key;
};

// ref int count (slot on top, then page), group name, file name, key.
bool PopGroupArguments(CTolvaVM& vm, const char* call, GroupArguments& a) {
  a.slot = vm.Pop();
  a.page = vm.Pop();
  return vm.PopStringArgument(call, a.group) && vm.PopStringArgument(call, a.file) &&
         vm.PopStringArgument(call, a.key);
}

bool StoreCount(CTolvaVM& vm, const char* call, const GroupArguments& a, int32_t count) {
  if (a.slot >= 0 && vm.Memory().SetSlotValue(a.page, static_cast<uint32_t>(a.slot), count)) {
    return true;
  }
  return vm.ReportInstructionError(call, kCountStoreFailed, a.page, a.slot);
}

}  // namespace

void SysGlobalSave(CTolvaVM& vm) {
  constexpr char kCall[] = "system.GlobalSave";
  if (!HaveIni(vm)) return;
  std::string file;
  std::string key;
  if (!vm.PopStringArgument(kCall, file) || !vm.PopStringArgument(kCall, key)) return;
  const std::string folder = vm.SaveFolderPath();
  vm.CreateSaveFolder();
  if (!vm.Memory().ResetReferences()) {
    vm.ReportInstructionError(kCall, "%s", kResetReferencesFailed);
    return;
  }
  CGlobalSaver saver(vm.Compression());
  int32_t count = 0;
  const bool saved = saver.Save(SavePath(folder, file), key, count, vm.Program(), vm.Memory());
  vm.Push(saved ? 1 : 0);
}

void SysGlobalLoad(CTolvaVM& vm) {
  constexpr char kCall[] = "system.GlobalLoad";
  if (!HaveIni(vm)) return;
  std::string file;
  std::string key;
  if (!vm.PopStringArgument(kCall, file) || !vm.PopStringArgument(kCall, key)) return;
  if (!vm.Memory().ResetReferences()) {
    vm.ReportInstructionError(kCall, "%s", kResetReferencesFailed);
    return;
  }
  const std::string path = SavePath(vm.SaveFolderPath(), file);
  CGlobalLoader loader(vm.Compression());
  int32_t count = 0;
  if (!loader.Load(key, path, count, vm.Program(), vm.Memory())) {
    vm.ReportVMError(kGlobalLoadFailed, path.c_str());
    return;
  }
  vm.Push(1);
}

void SysGroupSave(CTolvaVM& vm) {
  constexpr char kCall[] = "system.GroupSave";
  if (!HaveIni(vm)) return;
  GroupArguments a;
  if (!PopGroupArguments(vm, kCall, a)) return;
  if (a.group.empty()) {
    if (StoreCount(vm, kCall, a, 0)) vm.Push(0);
    return;
  }
  const std::string folder = vm.SaveFolderPath();
  vm.CreateSaveFolder();
  CGlobalSaver saver(vm.Compression());
  saver.groupName = a.group;
  saver.groupMode = true;
  int32_t count = 0;
  const bool saved = saver.Save(SavePath(folder, a.file), a.key, count, vm.Program(), vm.Memory());
  if (StoreCount(vm, kCall, a, count)) vm.Push(saved ? 1 : 0);
}

void SysGroupLoad(CTolvaVM& vm) {
  constexpr char kCall[] = "system.GroupLoad";
  if (!HaveIni(vm)) return;
  GroupArguments a;
  if (!PopGroupArguments(vm, kCall, a)) return;
  CGlobalLoader loader(vm.Compression());
  loader.groupName = a.group;
  loader.groupMode = true;
  int32_t count = 0;
  const bool loaded =
      loader.Load(a.key, SavePath(vm.SaveFolderPath(), a.file), count, vm.Program(), vm.Memory());
  if (StoreCount(vm, kCall, a, count)) vm.Push(loaded ? 1 : 0);
}

}  // namespace trov3vm
