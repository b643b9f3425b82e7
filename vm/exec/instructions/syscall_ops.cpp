// CALLSYS: the services of the runtime itself, by number. Arguments are on the
// operand stack, the last one on top; a string argument is a string page number.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/files.h"
#include "common/messages.h"
#include "common/window_interfaces.h"
#include "platform/clock.h"
#include "platform/end_deadline.h"
#include "platform/window/window.h"
#include "vm/exec/instructions/handlers.h"
#include "vm/exec/instructions/syscalls.h"
#include "vm/exec/vm.h"
#include "vm/memory/page.h"
#include "vm/message_texts.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

const VMPage* FindStringPage(CTolvaVM& vm, int32_t number) {
  return vm.Memory().GetPageOfKind(number, kStringPage);
}

// A new temporary string page pushed as the result, or the call's report.
void PushNewString(CTolvaVM& vm, const std::string& text, const char* failure) {
  const int32_t page = vm.Memory().NewStringPage(text);
  if (page < 0) {
    vm.ReportVMError("%s", failure);
    return;
  }
  vm.Push(page);
}

void Exit(CTolvaVM& vm) {
  vm.Pop();
  vm.MarkExit();
  if (vm.Shutdown() != nullptr) vm.Shutdown()->Shutdown();
  // The VM idles from here until the pump reports the end.
  vm.HaltExecution();
}

void LockPeek(CTolvaVM& vm) {
  vm.Push(vm.PeekLock().Lock());
}

void UnlockPeek(CTolvaVM& vm) {
  vm.Push(vm.PeekLock().Unlock());
}

void Reset(CTolvaVM& vm) {
  vm.DebugBreak();
  if (vm.ResetInterface() != nullptr) vm.ResetInterface()->Reset();
}

// Output, MsgBox and Error keep their argument: the page goes back on the stack.
void Output(CTolvaVM& vm) {
  if (!vm.IsDebugMode()) {
    vm.Push(vm.Pop());
    return;
  }
  const int32_t number = vm.Pop();
  const VMPage* page = FindStringPage(vm, number);
  if (page == nullptr) {
    vm.ReportVMError(kOutputPageMissing, number);
    return;
  }
  // The text is not a format: "%" stays as it is.
  common::PrintLog("%s", page->GetString().c_str());
  vm.Push(number);
}

void MsgBox(CTolvaVM& vm) {
  const int32_t number = vm.Pop();
  const VMPage* page = FindStringPage(vm, number);
  if (page == nullptr) {
    vm.ReportVMError(kMsgBoxPageMissing, number);
    return;
  }
  common::ShowMessageBox("%s", page->GetString().c_str());
  vm.Push(number);
}

void ExistFile(CTolvaVM& vm) {
  std::string path;
  if (!vm.PopStringArgument("system.ExistFile", path)) return;
  // Relative names start at the game folder (the path layer's base).
  vm.Push(common::FileExists(path) ? 1 : 0);
}

void OpenWeb(CTolvaVM& vm) {
  std::string url;
  if (!vm.PopStringArgument("system.OpenWeb", url)) return;
  if (vm.MainSystem() == nullptr) return;
  auto* web = static_cast<IOpenWeb*>(vm.MainSystem()->QueryInterface(&common::kOpenWebGuid));
  if (web != nullptr) web->OpenURL(url.c_str());
}

void GetSaveFolderName(CTolvaVM& vm) {
  // The name is answered even when the folder could not be made.
  vm.CreateSaveFolder();
  PushNewString(vm, vm.SaveFolderPath(), kSaveFolderNameFailed);
}

void GetTime(CTolvaVM& vm) {
  vm.Push(vm.Timer() != nullptr ? static_cast<int32_t>(vm.Timer()->GetTime()) : 0);
}

void GetGameName(CTolvaVM& vm) {
  const char* name = vm.Ini()->GameName();
  PushNewString(vm, name != nullptr ? name : "", kGameNameFailed);
}

void Error(CTolvaVM& vm) {
  const int32_t number = vm.Pop();
  const VMPage* page = FindStringPage(vm, number);
  if (page == nullptr) {
    vm.ReportVMError(kErrorPageMissing, number);
    return;
  }
  // Skipped texts and a closed dialog both go on with the page pushed back; a
  // stop has halted the VM meanwhile.
  vm.ReportContinuableErrorText(page->GetString());
  vm.Push(number);
}

void ExistSaveFile(CTolvaVM& vm) {
  std::string name;
  if (!vm.PopStringArgument("system.ExistSaveFile", name)) return;
  vm.Push(vm.Saves().Exists(vm.SaveFolderPath(), name) ? 1 : 0);
}

void IsDebugMode(CTolvaVM& vm) {
  vm.Push(vm.IsDebugMode() ? 1 : 0);
}

void MsgBoxOkCancel(CTolvaVM& vm) {
  std::string text;
  if (!vm.PopStringArgument("system.MsgBoxOkCancel", text)) return;
  vm.Push(common::ShowMessageBoxOkCancel("%s", text.c_str()) == common::kIdOk ? 1 : 0);
}

void GetFuncStackName(CTolvaVM& vm) {
  const int32_t depth = vm.Pop();
  std::string name;
  int32_t page = -1;
  if (vm.LocalPages().FromTop(depth, page)) {
    const VMPage* frame = vm.Memory().GetPage(page);
    const FunctionRecord* function =
        frame != nullptr && frame->layoutIndex >= 0
            ? vm.Program().GetFunction(static_cast<uint32_t>(frame->layoutIndex))
            : nullptr;
    // The stored form: a method stays "Struct@method".
    if (function != nullptr) name = function->name;
  }
  PushNewString(vm, name, kFuncStackNameFailed);
}

// The input engine binds exactly when the main system answers its input device
// and key state: the profiler's switch needs both, as the engine does.
bool InputEngineBinds(CTolvaVM& vm) {
  IMainSystem* main = vm.MainSystem();
  if (main == nullptr || main->QueryInterface(&common::kInputDeviceGuid) == nullptr) return false;
  auto* keys = static_cast<IKeyState*>(main->QueryInterface(&common::kKeyStateGuid));
  if (keys == nullptr) return false;
  keys->Release();
  return true;
}

void Peek(CTolvaVM& vm) {
  if (!vm.PumpMessages()) {
    vm.SetState(kStateStopped);
    return;
  }
  if (!vm.IsDebugMode()) return;
  vm.ProfilerFollowSwitch(InputEngineBinds(vm) && platform::IsScrollLockOn());
}

// system.Sleep sleeps in pieces of at most this long, asking between them whether the
// process is ending: a script's sleep, however long it asked for, never holds the end.
constexpr uint64_t kSleepPieceNs = 20'000'000;

void Sleep(CTolvaVM& vm) {
  const int32_t ms = vm.Pop();
  if (ms < 0) return;
  if (vm.StopIfEnding()) return;
  // A sleep of 0 still yields once.
  if (ms == 0) {
    platform::SleepMs(0);
    return;
  }
  // Every piece sleeps to the one deadline: the sleep lasts what was asked, only the
  // last piece's lateness added, never each piece's.
  const uint64_t until = platform::NowNs() + static_cast<uint64_t>(ms) * 1'000'000;
  for (;;) {
    platform::SleepUntilNs(std::min(until, platform::NowNs() + kSleepPieceNs));
    if (platform::NowNs() >= until || vm.StopIfEnding()) return;
  }
}

void DeleteSaveFile(CTolvaVM& vm) {
  std::string name;
  if (!vm.PopStringArgument("system.DeleteSaveFile", name)) return;
  vm.Push(vm.Saves().Delete(vm.SaveFolderPath(), name) ? 1 : 0);
}

void ExistFunc(CTolvaVM& vm) {
  std::string name;
  if (!vm.PopStringArgument("system.ExistFunc", name)) return;
  vm.Push(vm.Program().functionList.Find(std::string_view(name)) != -1 ? 1 : 0);
}

void CopySaveFile(CTolvaVM& vm) {
  std::string source;
  std::string destination;
  if (!vm.PopStringArgument("system.CopySaveFile", source)) return;
  if (!vm.PopStringArgument("system.CopySaveFile", destination)) return;
  vm.Push(vm.Saves().Copy(destination, vm.SaveFolderPath(), source) ? 1 : 0);
}

using SystemCall = void (*)(CTolvaVM& vm);

struct SystemCallEntry {
  SystemCall call;
  int32_t words;  // argument words it pops
  bool needsIni;  // reports a null ITrov0Ini2 before popping anything
  bool saves;     // a save under way, which the end finishes
  const char* name;
};

// ORDER: by system-call number (docs/asm.md lists the same numbers and names).
constexpr std::array<SystemCallEntry, 29> kSystemCalls = {{
    {&Exit, 1, false, false, "system.Exit"},
    {&SysGlobalSave, 2, true, true, "system.GlobalSave"},
    {&SysGlobalLoad, 2, true, false, "system.GlobalLoad"},
    {&LockPeek, 0, false, false, "system.LockPeek"},
    {&UnlockPeek, 0, false, false, "system.UnlockPeek"},
    {&Reset, 0, false, false, "system.Reset"},
    {&Output, 1, false, false, "system.Output"},
    {&MsgBox, 1, false, false, "system.MsgBox"},
    {&SysResumeSave, 4, true, true, "system.ResumeSave"},
    {&SysResumeLoad, 2, true, false, "system.ResumeLoad"},
    {&ExistFile, 1, false, false, "system.ExistFile"},
    {&OpenWeb, 1, false, false, "system.OpenWeb"},
    {&GetSaveFolderName, 0, true, false, "system.GetSaveFolderName"},
    {&GetTime, 0, false, false, "system.GetTime"},
    {&GetGameName, 0, true, false, "system.GetGameName"},
    {&Error, 1, false, false, "system.Error"},
    {&ExistSaveFile, 1, true, false, "system.ExistSaveFile"},
    {&IsDebugMode, 0, false, false, "system.IsDebugMode"},
    {&MsgBoxOkCancel, 1, false, false, "system.MsgBoxOkCancel"},
    {&GetFuncStackName, 1, false, false, "system.GetFuncStackName"},
    {&Peek, 0, false, false, "system.Peek"},
    {&Sleep, 1, false, false, "system.Sleep"},
    {&SysResumeWriteComment, 3, true, true, "system.ResumeWriteComment"},
    {&SysResumeReadComment, 3, true, false, "system.ResumeReadComment"},
    {&SysGroupSave, 5, true, true, "system.GroupSave"},
    {&SysGroupLoad, 5, true, false, "system.GroupLoad"},
    {&DeleteSaveFile, 1, true, false, "system.DeleteSaveFile"},
    {&ExistFunc, 1, true, false, "system.ExistFunc"},
    {&CopySaveFile, 2, true, true, "system.CopySaveFile"},
}};
}  // namespace

bool CTolvaVM::PopStringArgument(const char* callName, std::string& text) {
  // A short stack reports its underflow once, not a missing page after it.
  if (StackDepth() < 1) {
    Pop();
    return false;
  }
  const int32_t number = Pop();
  const VMPage* page = FindStringPage(*this, number);
  if (page == nullptr) return ReportInstructionError(callName, kFramePageMissing, number);
  text = page->GetString();
  if (!memory_.ReleasePage(number)) return ReportInstructionError(callName, "%s", kReleaseMissing);
  return true;
}

bool CTolvaVM::StoreRefIntResult(int32_t page, int32_t slot, int32_t value) {
  VMPage* record = memory_.GetPage(page);
  if (record == nullptr) return ReportInstructionError("system.ResumeSave", kNoPageAt, page, slot);
  if (!record->SetSlot(static_cast<uint32_t>(slot), value)) {
    return ReportInstructionError("system.ResumeSave", kVariableSetError, page, slot, value,
                                  static_cast<int32_t>(record->SlotCount()));
  }
  return true;
}

std::string CTolvaVM::SaveFolderPath() const {
  if (ini_ == nullptr) return {};
  std::string folder;
  if (zududPath_ != nullptr && zududPath_->GetSaveFolder() != nullptr)
    folder = zududPath_->GetSaveFolder();
  if (ini_->SaveFolder() != nullptr) folder += ini_->SaveFolder();
  return folder;
}

bool CTolvaVM::CreateSaveFolder() const {
  const std::string folder = SaveFolderPath();
  if (folder.empty()) return false;
  return common::FolderExists(folder) || common::CreateFolderPath(folder);
}

void Exec_CALLSYS(CTolvaVM& vm) {
  const int32_t number = vm.FetchOperand();
  if (number < 0 || static_cast<size_t>(number) >= kSystemCalls.size()) {
    vm.ReportVMError(kNotImplemented, number);
    return;
  }
  const SystemCallEntry& entry = kSystemCalls[static_cast<size_t>(number)];
  if (entry.needsIni && vm.Ini() == nullptr) {
    vm.ReportVMError("%s", kIniMissing);
    return;
  }
  // A short stack: the pops reach its bottom and report the underflow once; the
  // call does nothing, so no missing-page report follows.
  if (vm.StackDepth() < entry.words) {
    vm.DropWords(vm.StackDepth());
    vm.Pop();
    return;
  }
  const platform::HeldBy held(entry.name);
  std::optional<platform::SaveUnderWay> save;
  if (entry.saves) save.emplace();
  entry.call(vm);
}

}  // namespace trov3vm
