#include "libs/system_service.h"

#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "common/files.h"
#include "common/path.h"
#include "common/string_wrapper.h"
#include "libs/builtin_libraries.h"
#include "vm/program/hll_arguments.h"

namespace libs {
namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

// ORDER: the dispatcher numbers.
constexpr const char* kFunctionNames[] = {
    "GetMixerNumof",
    "GetMixerName",
    "GetMixerVolume",
    "GetMixerDefaultVolume",
    "GetMixerMute",
    "SetMixerName",
    "SetMixerVolume",
    "SetMixerMute",
    "GetGameVersion",
    "GetGameName",
    "IsFullScreen",
    "ChangeNormalScreen",
    "ChangeFullScreen",
    "InitMainWindowPosAndSize",
    "UpdateView",
    "GetViewWidth",
    "GetViewHeight",
    "SetUsePower2Texture",
    "GetUsePower2Texture",
    "SetAntiAliasingMode",
    "GetAntiAliasingMode",
    "SetWaitVSyncMode",
    "GetWaitVSyncMode",
    "SetWindowSetting",
    "GetWindowSetting",
    "SetMouseCursorConfig",
    "GetMouseCursorConfig",
    "GetGameFolderPath",
    "GetDate",
    "GetTime",
    "IsResetOnce",
    "OpenPlayingManual",
    "IsExistPlayingManual",
    "RestrainScreensaver",
    "Debug_GetUseVideoMemorySize",
};

SystemServiceInterfaces* g_record = nullptr;
SystemServiceHost g_host;

// Asks for one face and stores it; false when the main system has none.
template <typename T>
bool Ask(IMainSystem* main, const common::GUID& guid, T*& field) {
  field = static_cast<T*>(main->QueryInterface(&guid));
  return field != nullptr;
}

// The bound record, or null: every function starts here.
SystemServiceInterfaces* Bound() {
  return g_record != nullptr && BindSystemServiceInterfaces(g_record) ? g_record : nullptr;
}

void SetText(const HLLArgumentBlock* args, int at, const char* text) {
  IString* target = reinterpret_cast<IString*>(args->words[at]);
  if (target != nullptr) target->Set(text != nullptr ? text : "");
}

// The volume groups when the index is one of the groups in use, else null.
IVolumeValancer* Group(const HLLArgumentBlock* args) {
  SystemServiceInterfaces* record = Bound();
  if (record == nullptr) return nullptr;
  const int32_t index = IntArg(args, 0);
  return index >= 0 && index < record->volumeGroups->GetCount() ? record->volumeGroups : nullptr;
}

// Functions 1 to 7: false, and nothing called or written, for an index outside.
bool RunGroupFunction(uint32_t number, const HLLArgumentBlock* args) {
  IVolumeValancer* groups = Group(args);
  if (groups == nullptr) return false;
  const int32_t index = IntArg(args, 0);
  switch (number) {
    case 1: {
      const char* name = groups->GetName(index);
      if (name == nullptr) return false;
      SetText(args, 1, name);
      return true;
    }
    case 2:
      WriteRef(args, 1, groups->GetVolume(index));
      return true;
    case 3:
      WriteRef(args, 1, groups->GetDefaultVolume(index));
      return true;
    case 4:
      WriteRef(args, 1, groups->GetMute(index) ? 1 : 0);
      return true;
    case 5:
      groups->SetName(index, TextArg(args, 1));
      return true;
    case 6:
      groups->SetVolume(index, IntArg(args, 1));
      return true;
    case 7:
      groups->SetMute(index, args->words[1] != 0);
      return true;
  }
  return false;
}

int32_t DXOption(int32_t option) {
  SystemServiceInterfaces* record = Bound();
  int32_t value = 0;
  if (record == nullptr || !record->dxOption->Get(option, &value)) return 0;
  return value;
}

// Getters with a ref int: the script's variable changes only when the face answers.
using SettingGetter = bool (*)(SystemServiceInterfaces*, int32_t, int32_t*);

bool GetSetting(const HLLArgumentBlock* args, SettingGetter get) {
  SystemServiceInterfaces* record = Bound();
  int32_t value = 0;
  if (record == nullptr || !get(record, IntArg(args, 0), &value)) return false;
  WriteRef(args, 1, value);
  return true;
}

// "<game folder>Manual\index.html"; empty while unbound.
std::string ManualPath() {
  SystemServiceInterfaces* record = Bound();
  if (record == nullptr) return {};
  const char* folder = record->paths->GetGameFolder();
  return common::AddTrailingBackslash(std::string(folder != nullptr ? folder : "") + "Manual") +
         "index.html";
}

bool ManualExists(const std::string& path) {
  return !path.empty() && common::FileExists(path);
}

std::tm LocalTime() {
  if (g_host.localTime != nullptr) return g_host.localTime();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void RunGetDate(const HLLArgumentBlock* args) {
  const std::tm now = LocalTime();
  WriteRef(args, 0, now.tm_year + 1900);
  WriteRef(args, 1, now.tm_mon + 1);
  WriteRef(args, 2, now.tm_mday);
  WriteRef(args, 3, now.tm_wday);
}

void RunGetTime(const HLLArgumentBlock* args) {
  const std::tm now = LocalTime();
  WriteRef(args, 0, now.tm_hour);
  WriteRef(args, 1, now.tm_min);
  WriteRef(args, 2, now.tm_sec);
}

bool Dispatch(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number >= std::size(kFunctionNames)) return false;
  if (args == nullptr || result == nullptr) return true;
  switch (number) {
    case 0: {  // GetMixerNumof() -> int
      SystemServiceInterfaces* record = Bound();
      *result = IntResult(record != nullptr ? record->volumeGroups->GetCount() : 0);
      break;
    }
    case 1:  // GetMixerName(int index, ref string name) -> bool
    case 2:  // GetMixerVolume(int index, ref int volume) -> bool
    case 3:  // GetMixerDefaultVolume(int index, ref int volume) -> bool
    case 4:  // GetMixerMute(int index, ref bool mute) -> bool
    case 5:  // SetMixerName(int index, string name) -> bool
    case 6:  // SetMixerVolume(int index, int volume) -> bool
    case 7:  // SetMixerMute(int index, bool mute) -> bool
      *result = BoolResult(RunGroupFunction(number, args));
      break;
    case 8: {  // GetGameVersion() -> int
      SystemServiceInterfaces* record = Bound();
      *result = IntResult(record != nullptr ? record->gameVersion->Get() : 0);
      break;
    }
    case 9: {  // GetGameName(ref string name)
      SystemServiceInterfaces* record = Bound();
      SetText(args, 0, record != nullptr ? record->startFile->GameName() : "");
      break;
    }
    case 10:    // IsFullScreen() -> bool
    case 11:    // ChangeNormalScreen() -> bool
    case 12: {  // ChangeFullScreen() -> bool
      SystemServiceInterfaces* record = Bound();
      bool answer = false;
      if (record != nullptr) {
        IFullScreen* screen = record->fullScreen;
        answer = number == 10   ? screen->IsFullScreen()
                 : number == 11 ? screen->LeaveFullScreen()
                                : screen->EnterFullScreen();
      }
      *result = BoolResult(answer);
      break;
    }
    case 13: {  // InitMainWindowPosAndSize() -> bool
      SystemServiceInterfaces* record = Bound();
      *result = BoolResult(record != nullptr && record->mainWindow->InitPosAndSize());
      break;
    }
    case 14: {  // UpdateView() -> bool
      SystemServiceInterfaces* record = Bound();
      *result = BoolResult(record != nullptr && record->mainWindow->Present());
      break;
    }
    case 15:    // GetViewWidth() -> int
    case 16: {  // GetViewHeight() -> int
      SystemServiceInterfaces* record = Bound();
      int32_t size = 0;
      if (record != nullptr)
        size =
            number == 15 ? record->mainWindow->GetViewWidth() : record->mainWindow->GetViewHeight();
      *result = IntResult(size);
      break;
    }
    case 17:  // SetUsePower2Texture(not read) -> bool: changes nothing
      *result = BoolResult(Bound() != nullptr);
      break;
    case 18:  // GetUsePower2Texture() -> bool
      *result = 1;
      break;
    case 19:    // SetAntiAliasingMode(int mode) -> bool
    case 21: {  // SetWaitVSyncMode(int mode) -> bool
      SystemServiceInterfaces* record = Bound();
      const int32_t option = number == 19 ? IDXOption::kAntiAlias : IDXOption::kWaitVSync;
      *result = BoolResult(record != nullptr && record->dxOption->Set(option, IntArg(args, 0)));
      break;
    }
    case 20:  // GetAntiAliasingMode() -> int
      *result = IntResult(DXOption(IDXOption::kAntiAlias));
      break;
    case 22:  // GetWaitVSyncMode() -> int
      *result = IntResult(DXOption(IDXOption::kWaitVSync));
      break;
    // Without the faces these four answer false, not success.
    case 23: {  // SetWindowSetting(int type, int value) -> bool
      SystemServiceInterfaces* record = Bound();
      *result = BoolResult(record != nullptr &&
                           record->windowSetting->Set(IntArg(args, 0), IntArg(args, 1)));
      break;
    }
    case 24:  // GetWindowSetting(int type, ref int value) -> bool
      *result = BoolResult(GetSetting(args, [](SystemServiceInterfaces* r, int32_t t, int32_t* v) {
        return r->windowSetting->Get(t, v);
      }));
      break;
    case 25: {  // SetMouseCursorConfig(int type, int value) -> bool
      SystemServiceInterfaces* record = Bound();
      *result = BoolResult(record != nullptr &&
                           record->mouseCursorConfig->Set(IntArg(args, 0), IntArg(args, 1)));
      break;
    }
    case 26:  // GetMouseCursorConfig(int type, ref int value) -> bool
      *result = BoolResult(GetSetting(args, [](SystemServiceInterfaces* r, int32_t t, int32_t* v) {
        return r->mouseCursorConfig->Get(t, v);
      }));
      break;
    case 27: {  // GetGameFolderPath(ref string path)
      SystemServiceInterfaces* record = Bound();
      SetText(args, 0, record != nullptr ? record->paths->GetGameFolder() : "");
      break;
    }
    case 28:  // GetDate(ref int year, ref int month, ref int day, ref int weekday)
      RunGetDate(args);
      break;
    case 29:  // GetTime(ref int hour, ref int minute, ref int second)
      RunGetTime(args);
      break;
    case 30: {  // IsResetOnce() -> bool; false, not true, without the face
      SystemServiceInterfaces* record = Bound();
      *result = BoolResult(record != nullptr && record->reset->IsReset());
      break;
    }
    case 31: {  // OpenPlayingManual()
      const std::string path = ManualPath();
      if (ManualExists(path)) g_record->openWeb->OpenHTML(path.c_str());
      break;
    }
    case 32:  // IsExistPlayingManual() -> bool
      *result = BoolResult(ManualExists(ManualPath()));
      break;
    case 33: {  // RestrainScreensaver(): 30 seconds from now
      SystemServiceInterfaces* record = Bound();
      if (record != nullptr) record->screensaver->Set(true);
      break;
    }
    case 34:  // Debug_GetUseVideoMemorySize() -> int
      *result = IntResult(g_host.usedVideoMemorySize != nullptr ? g_host.usedVideoMemorySize() : 0);
      break;
  }
  return true;
}

}  // namespace

bool CreateSystemService(const SystemServiceHost& host) {
  DestroySystemService();
  g_host = host;
  g_record = new (std::nothrow) SystemServiceInterfaces();
  return g_record != nullptr;
}

void DestroySystemService() {
  delete g_record;
  g_record = nullptr;
  g_host = {};
}

SystemServiceInterfaces* GetSystemService() {
  return g_record;
}

bool BindSystemServiceInterfaces(SystemServiceInterfaces* record) {
  if (record == nullptr) return false;
  if (record->bound) return true;
  IMainSystem* main = g_host.findMainSystem != nullptr ? g_host.findMainSystem() : nullptr;
  if (main == nullptr) return false;
  // ORDER: the record's fields; the pointers stored before a refusal stay.
  record->bound = Ask(main, common::kVolumeValancerGuid, record->volumeGroups) &&
                  Ask(main, common::kGameVersionGuid, record->gameVersion) &&
                  Ask(main, common::kFullScreenGuid, record->fullScreen) &&
                  Ask(main, common::kDXOptionGuid, record->dxOption) &&
                  Ask(main, common::kTrov0IniGuid, record->startFile) &&
                  Ask(main, common::kZududPathGuid, record->paths) &&
                  Ask(main, common::kWindowSettingGuid, record->windowSetting) &&
                  Ask(main, common::kMouseCursorConfigGuid, record->mouseCursorConfig) &&
                  Ask(main, common::kDisableScreensaverGuid, record->screensaver) &&
                  Ask(main, common::kMainWindow3Guid, record->mainWindow) &&
                  Ask(main, common::kOpenWebGuid, record->openWeb) &&
                  Ask(main, common::kReset2Guid, record->reset);
  return record->bound;
}

bool RegisterSystemServiceLibrary() {
  return RegisterBuiltinLibrary("SystemService", kFunctionNames, &Dispatch);
}

}  // namespace libs
