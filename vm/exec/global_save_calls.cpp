// system.GlobalSave, GlobalLoad, GroupSave and GroupLoad: arguments off the
// operand stack, the save path from the save folder, then CGlobalSaver or
// CGlobalLoader on the VM's program and page memory.
#include <cstdint>
#include <string>

#include "common/files.h"
#include "common/path.h"
#include "vm/exec/instructions/syscalls.h"
#include "vm/exec/vm.h"
#include "vm/message_texts.h"
#include "vm/saves/global_save.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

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
    vm.ReportVMError(kGlobalLoadFailed, common::ShownPath(path).c_str());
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
