#include "libs/file_dialog_library.h"

#include <iterator>
#include <vector>

#include "common/message_texts.h"
#include "common/path.h"
#include "common/string_wrapper.h"
#include "common/window_interfaces.h"
#include "platform/files/path_resolver.h"
#include "platform/ui/gtk_ui.h"
#include "vm/interfaces/vm_data_interfaces.h"
#include "vm/program/hll_arguments.h"

namespace filedialog {

namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "libs/file_dialog_library.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "libs/file_dialog_library.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFunctionNames) == kFileDialogFunctionCount);

constexpr int32_t kStringType = 12;

IMainSystem* (*g_findMainSystem)() = nullptr;

void Init(FileDialogRecord& record, uint32_t flags) {
  record = FileDialogRecord();
  record.flags = flags;
}

// The record's filter pairs; a pair cut short (a log viewer's own bytes) ends the list.
std::vector<platform::FileFilter> Filters(const FileDialogRecord& record) {
  std::vector<platform::FileFilter> filters;
  const std::string_view bytes(record.filterBuffer.data(),
                               static_cast<size_t>(record.filterLength));
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t descriptionEnd = bytes.find('\0', at);
    if (descriptionEnd == std::string_view::npos) break;
    const size_t patternEnd = bytes.find('\0', descriptionEnd + 1);
    if (patternEnd == std::string_view::npos) break;
    filters.push_back(
        {std::string(bytes.substr(at, descriptionEnd - at)),
         std::string(bytes.substr(descriptionEnd + 1, patternEnd - descriptionEnd - 1))});
    at = patternEnd + 1;
  }
  return filters;
}

int32_t Count(IVMArray* array) {
  return array != nullptr ? array->GetNumof() : 0;
}

// Element `index` of a string array, or null.
IString* StringAt(IVMArray* array, int32_t index) {
  if (array->GetType() != kStringType) return nullptr;
  return static_cast<IString*>(array->GetAt(index));
}

// OpenLoadDialog / OpenSaveDialog (ref string path, string title, string folder,
// array@string descriptions, array@string patterns)
bool OpenDialog(bool save, const HLLArgumentBlock& args) {
  IMainSystem* main = g_findMainSystem != nullptr ? g_findMainSystem() : nullptr;
  if (main == nullptr) return false;
  auto* window = static_cast<IWindow*>(main->QueryInterface(&common::kWindowGuid));
  if (window == nullptr) return false;

  FileDialogRecord record;
  if (save) {
    InitOpenFileName(record);
  } else {
    InitOpenFileNameForLoad(record);
  }
  record.owner = window->GetHWND();
  IString* path = StringArg(args, 0);
  const std::string_view folder = TextArg(args, 2);
  if (!folder.empty() && !SetFileDialogFolder(record, folder)) return false;
  const std::string_view proposed = path != nullptr ? path->Get() : "";
  if (!proposed.empty() && !SetFileDialogFileName(record, proposed)) return false;
  record.title = TextArg(args, 1);

  auto* descriptions = ArrayArg<IVMArray>(args, 3);
  auto* patterns = ArrayArg<IVMArray>(args, 4);
  const int32_t count = Count(descriptions);
  if (count != Count(patterns)) return false;
  for (int32_t i = 0; i < count; ++i) {
    IString* description = StringAt(descriptions, i);
    IString* pattern = StringAt(patterns, i);
    if (description == nullptr || pattern == nullptr) return false;
    if (!AddFileDialogFilter(record, description->Get(), pattern->Get())) return false;
  }

  if (!RunFileDialog(record)) return false;
  if (path != nullptr) path->Set(record.fileName.c_str());
  return true;
}

bool OpenLoadDialog(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, OpenDialog(false, args));
  return true;
}
bool OpenSaveDialog(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, OpenDialog(true, args));
  return true;
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/file_dialog_library.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

void InitOpenFileNameForLoad(FileDialogRecord& record) {
  Init(record, kLoadFlags);
}

void InitOpenFileName(FileDialogRecord& record) {
  Init(record, kSaveFlags);
}

bool AddFileDialogFilter(FileDialogRecord& record, std::string_view description,
                         std::string_view pattern) {
  const size_t used = static_cast<size_t>(record.filterLength);
  const size_t needed = description.size() + 1 + pattern.size() + 1;
  if (used + needed + 1 > FileDialogRecord::kFilterSize) return false;  // + the list's NUL
  record.filterBuffer.resize(used);
  record.filterBuffer.append(description).push_back('\0');
  record.filterBuffer.append(pattern).push_back('\0');
  record.filterLength = static_cast<int32_t>(record.filterBuffer.size());
  return true;
}

bool SetFileDialogFolder(FileDialogRecord& record, std::string_view folder) {
  std::string trimmed = common::RemoveTrailingBackslash(folder);
  if (trimmed.size() >= FileDialogRecord::kInitialDirSize) return false;
  record.initialDir = std::move(trimmed);
  return true;
}

bool SetFileDialogFileName(FileDialogRecord& record, std::string_view name) {
  if (name.size() >= FileDialogRecord::kFileNameSize) return false;
  record.fileName = name;
  return true;
}

bool RunFileDialog(FileDialogRecord& record) {
  platform::FileDialogRequest request;
  request.kind = (record.flags & kOverwritePrompt) != 0 ? platform::FileDialogKind::kSave
                                                        : platform::FileDialogKind::kOpen;
  request.title = record.title;
  request.filters = Filters(record);
  request.filterIndex = 1;
  if (!record.initialDir.empty() &&
      !platform::Paths().Resolve(record.initialDir, request.hostFolder))
    request.hostFolder.clear();
  request.fileName = record.fileName;
  request.cancelLabel = messages::common::kCancelLabel;
  platform::FileDialogResult chosen;
  if (!platform::ShowFileDialog(request, chosen)) return false;
  std::string enginePath = platform::PathResolver::ToEngineForm(chosen.hostPath);
  if (enginePath.size() >= FileDialogRecord::kFileNameSize) return false;
  record.fileName = std::move(enginePath);
  return true;
}

void SetFileDialogMainSystemFinder(IMainSystem* (*findMainSystem)()) {
  g_findMainSystem = findMainSystem;
}

std::span<const char* const> FileDialogFunctionNames() {
  return kFunctionNames;
}

bool DispatchFileDialog(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // A call without its words or its result word shows no dialog.
  if (args == nullptr || result == nullptr) return number < kFileDialogFunctionCount;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace filedialog
