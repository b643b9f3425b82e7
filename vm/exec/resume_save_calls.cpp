// The resume-save system calls: 8 ResumeSave, 9 ResumeLoad, 22 ResumeWriteComment,
// 23 ResumeReadComment. Each pops its own arguments (the last one is on top).
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/path.h"
#include "vm/exec/instructions/syscalls.h"
#include "vm/exec/resume_save_calls.h"
#include "vm/exec/vm.h"
#include "vm/message_texts.h"
#include "vm/saves/resume_save.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

bool HasIni(CTolvaVM& vm) {
  if (vm.Ini() != nullptr) return true;
  vm.ReportVMError("%s", kIniMissing);
  return false;
}

std::string SaveFolder(CTolvaVM& vm) {
  std::string folder = vm.SaveFolderPath();
  common::EnsureTrailingBackslash(folder);
  return folder;
}

// A read asks for the folder to be made too; a write's writer makes it
// (common::MakeSaveFoldersFor).
std::string MakeSaveFolder(CTolvaVM& vm) {
  vm.CreateSaveFolder();
  return SaveFolder(vm);
}

bool ResumeWriteComment(CTolvaVM& vm) {
  const int32_t array = vm.Pop();
  std::string name;
  std::string key;
  if (!vm.PopStringArgument("system.ResumeWriteComment", name) ||
      !vm.PopStringArgument("system.ResumeWriteComment", key))
    return true;  // already reported
  const std::string folder = SaveFolder(vm);
  std::vector<std::string> comments;
  const VMPage* page = vm.Memory().GetPage(array);
  if (page == nullptr) return false;
  for (int32_t i = 0; i < page->GetElementCount(); ++i) {
    VMValue element = -1;
    page->GetSlot(static_cast<uint32_t>(i), element);
    const VMPage* text = vm.Memory().GetPage(element);
    if (text == nullptr) return false;
    comments.push_back(text->GetString());
  }
  vm.Push(WriteResumeComments(name, key, folder, comments, vm.Saves()) ? 1 : 0);
  return true;
}

bool ResumeReadComment(CTolvaVM& vm) {
  const int32_t array = vm.Pop();
  std::string name;
  std::string key;
  if (!vm.PopStringArgument("system.ResumeReadComment", name) ||
      !vm.PopStringArgument("system.ResumeReadComment", key))
    return true;
  const std::string folder = MakeSaveFolder(vm);
  std::vector<std::string> comments;
  CMemoryFrameManager& memory = vm.Memory();
  // The whole save is read for its comments: a large one does not hold the end, and the
  // array then stays as it was.
  bool stopped = false;
  const bool read = ReadResumeComments(folder, name, key, comments, vm.Saves(),
                                       [&vm, &stopped] { return stopped = vm.StopIfEnding(); });
  if (stopped) return true;
  if (!read) {
    if (!memory.FreeArrayPage(array)) return false;
    vm.Push(0);
    return true;
  }
  if (!memory.FreeArrayPage(array)) return false;
  if (!comments.empty()) {
    const int32_t sizes[] = {static_cast<int32_t>(comments.size())};
    if (!memory.AllocArrayPage(array, sizes, 1, true)) return false;
    VMPage* page = memory.GetPage(array);
    for (size_t i = 0; i < comments.size(); ++i) {
      VMValue element = -1;
      if (page == nullptr || !page->GetSlot(static_cast<uint32_t>(i), element)) return false;
      VMPage* text = memory.GetPage(element);
      if (text == nullptr || !text->AssignText(comments[i])) return false;
    }
  }
  vm.Push(1);
  return true;
}

}  // namespace

bool ResumeSaveWriter(std::string_view folder, std::string_view name, ResumeLoadResult& result,
                      CTolvaVM& vm, std::string_view key, SaveStore& store) {
  result.Clear();
  std::vector<std::string> comments;
  if (!ReadResumeComments(folder, name, key, comments, store)) comments.clear();
  SaveImage image;
  try {
    ResumeFrames frames;
    frames.ip = vm.IPOffset();
    const auto copy = [](std::span<const int32_t> from, std::vector<int32_t>& to) {
      to.assign(from.begin(), from.end());
    };
    copy(vm.StackWords(), frames.operandStack);
    copy(vm.LocalPages().Entries(), frames.localPages);
    copy(vm.CallKinds().Entries(), frames.callKinds);
    copy(vm.StructPages().Entries(), frames.structPages);
    copy(vm.ReturnAddresses().Entries(), frames.returnAddresses);
    if (!WriteResumeImage(image, vm.Program(), vm.Memory(), frames, key, comments)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The store replaces a disk file atomically: a failed write keeps the old save.
  return store.Write(folder, name, image, true);
}

bool ResumeLoadReader(std::string_view key, ResumeLoadResult& result, std::string_view folder,
                      std::string_view name, CTolvaVM& vm, SaveStore& store) {
  result.Clear();
  ResumeState state;
  // A save of many megabytes reads and checks for seconds, which an end does not wait
  // for; the script then stays as it was.
  const auto stop = [&vm] { return vm.StopIfEnding(); };
  {
    SaveImage image;
    if (!store.Read(name, folder, image, true, stop)) return false;
    if (!ParseResumeImage(image, vm.Program(), key, result, state, stop)) return false;
  }
  // Everything is checked before the VM changes, so a refused save leaves it running.
  if (!ValidateResumeState(state, vm.Program(), vm.CodeSize(), stop)) return false;
  if (state.version >= 6) RemapFunctionReferences(state, vm.Program(), result.names);
  if (!InstallResumePages(state, vm.Memory())) return false;

  const ResumeFrames& frames = state.frames;
  vm.JumpTo(frames.ip);
  vm.DropWords(vm.StackDepth());
  for (int32_t word : frames.operandStack) vm.Push(word);
  const auto restore = [](FrameStack& stack, const std::vector<int32_t>& entries) {
    stack.Clear();
    for (int32_t entry : entries) stack.Push(entry);
  };
  restore(vm.LocalPages(), frames.localPages);
  restore(vm.CallKinds(), frames.callKinds);
  restore(vm.StructPages(), frames.structPages);
  restore(vm.ReturnAddresses(), frames.returnAddresses);
  vm.SelectGlobalPage();
  return vm.SelectLocalPage() && vm.SelectStructPage();
}

void SysResumeSave(CTolvaVM& vm) {
  if (!HasIni(vm)) return;
  const int32_t slot = vm.Pop();
  const int32_t page = vm.Pop();
  std::string name;
  std::string key;
  if (!vm.PopStringArgument("system.ResumeSave", name) ||
      !vm.PopStringArgument("system.ResumeSave", key))
    return;
  const std::string folder = SaveFolder(vm);
  // IP already points after this call and the arguments are gone, so a load
  // resumes right here (where it pushes 0 instead of 1).
  ResumeLoadResult result;
  const bool saved = ResumeSaveWriter(folder, name, result, vm, key, vm.Saves());
  if (!vm.StoreRefIntResult(page, slot, saved ? 1 : 0)) return;
  vm.Push(1);
}

void SysResumeLoad(CTolvaVM& vm) {
  if (!HasIni(vm)) return;
  std::string name;
  std::string key;
  if (!vm.PopStringArgument("system.ResumeLoad", name) ||
      !vm.PopStringArgument("system.ResumeLoad", key))
    return;
  const std::string folder = SaveFolder(vm);
  ResumeLoadResult result;
  if (ResumeLoadReader(key, result, folder, name, vm, vm.Saves())) {
    vm.Push(0);
    vm.Memory().RebuildFreeList();
    return;
  }
  const std::string shown = common::ShownPath(name);
  if (result.crcMismatch != 0) {
    if (vm.IsDebugMode()) {
      vm.AskContinueAfterError(kCrcMismatchDebug, shown.c_str(), result.crcMessage.c_str());
    } else {
      vm.AskContinueAfterError(kCrcMismatch, shown.c_str());
    }
    return;
  }
  vm.ReportVMError(kLoadFailed, shown.c_str());
}

void SysResumeWriteComment(CTolvaVM& vm) {
  if (!HasIni(vm)) return;
  if (!ResumeWriteComment(vm)) vm.ReportVMError("%s", kWriteCommentFailed);
}

void SysResumeReadComment(CTolvaVM& vm) {
  if (!HasIni(vm)) return;
  if (!ResumeReadComment(vm)) vm.ReportVMError("%s", kReadCommentFailed);
}

}  // namespace trov3vm
