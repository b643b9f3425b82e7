#include "libs/system_service.h"

#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "common/files.h"
#include "common/path.h"
#include "common/string_wrapper.h"
#include "platform/clock.h"
#include "vm/program/hll_arguments.h"

namespace libs {
namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "libs/system_service.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kSystemServiceFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "libs/system_service.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kSystemServiceFunctionNames) == kSystemServiceFunctionCount);

SystemServiceInterfaces* g_record = nullptr;
SystemServiceHost g_host;

// Asks for one face and stores it; false when the main system has none.
template <typename T>
bool Ask(IMainSystem* main, const common::GUID& guid, T*& field) {
  field = static_cast<T*>(main->QueryInterface(&guid));
  return field != nullptr;
}

// The bound record, or null: every function starts here.
SystemServiceInterfaces* BoundServices() {
  return g_record != nullptr && BindSystemServiceInterfaces(g_record) ? g_record : nullptr;
}

void SetText(const HLLArgumentBlock& args, int at, const char* text) {
  IString* target = StringArg(args, at);
  if (target != nullptr) target->Set(text != nullptr ? text : "");
}

// The volume groups when the index is one of the groups in use, else null.
IVolumeValancer* Group(const HLLArgumentBlock& args) {
  SystemServiceInterfaces* record = BoundServices();
  if (record == nullptr) return nullptr;
  const int32_t index = IntArg(args, 0);
  return index >= 0 && index < record->volumeGroups->GetCount() ? record->volumeGroups : nullptr;
}

// The mixer functions with an index: false, and nothing called or written, for an
// index outside the groups in use.
template <typename Call>
bool OnGroup(const HLLArgumentBlock& args, uintptr_t* result, Call call) {
  IVolumeValancer* groups = Group(args);
  PutBool(result, groups != nullptr && call(*groups, IntArg(args, 0)));
  return true;
}

int32_t DXOption(int32_t option) {
  SystemServiceInterfaces* record = BoundServices();
  int32_t value = 0;
  if (record == nullptr || !record->dxOption->Get(option, &value)) return 0;
  return value;
}

// Getters with a ref int: the script's variable changes only when the face answers.
using SettingGetter = bool (*)(SystemServiceInterfaces*, int32_t, int32_t*);

bool GetSetting(const HLLArgumentBlock& args, SettingGetter get) {
  SystemServiceInterfaces* record = BoundServices();
  int32_t value = 0;
  if (record == nullptr || !get(record, IntArg(args, 0), &value)) return false;
  WriteRef(args, 1, value);
  return true;
}

// "<game folder>Manual\index.html"; empty while unbound.
std::string ManualPath() {
  SystemServiceInterfaces* record = BoundServices();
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
  return platform::LocalTimeNow();
}

void RunGetDate(const HLLArgumentBlock& args) {
  const std::tm now = LocalTime();
  WriteRef(args, 0, now.tm_year + 1900);
  WriteRef(args, 1, now.tm_mon + 1);
  WriteRef(args, 2, now.tm_mday);
  WriteRef(args, 3, now.tm_wday);
}

void RunGetTime(const HLLArgumentBlock& args) {
  const std::tm now = LocalTime();
  WriteRef(args, 0, now.tm_hour);
  WriteRef(args, 1, now.tm_min);
  WriteRef(args, 2, now.tm_sec);
}

bool GetMixerNumof(const HLLArgumentBlock&, uintptr_t* result) {
  SystemServiceInterfaces* record = BoundServices();
  PutInt(result, record != nullptr ? record->volumeGroups->GetCount() : 0);
  return true;
}
bool GetMixerName(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnGroup(args, result, [&](IVolumeValancer& groups, int32_t index) {
    const char* name = groups.GetName(index);
    if (name == nullptr) return false;
    SetText(args, 1, name);
    return true;
  });
}
bool GetMixerVolume(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnGroup(args, result, [&](IVolumeValancer& groups, int32_t index) {
    WriteRef(args, 1, groups.GetVolume(index));
    return true;
  });
}
bool GetMixerDefaultVolume(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnGroup(args, result, [&](IVolumeValancer& groups, int32_t index) {
    WriteRef(args, 1, groups.GetDefaultVolume(index));
    return true;
  });
}
bool GetMixerMute(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnGroup(args, result, [&](IVolumeValancer& groups, int32_t index) {
    WriteRef(args, 1, groups.GetMute(index) ? 1 : 0);
    return true;
  });
}
bool SetMixerName(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnGroup(args, result, [&](IVolumeValancer& groups, int32_t index) {
    groups.SetName(index, TextArg(args, 1));
    return true;
  });
}
bool SetMixerVolume(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnGroup(args, result, [&](IVolumeValancer& groups, int32_t index) {
    groups.SetVolume(index, IntArg(args, 1));
    return true;
  });
}
// Any non-zero word mutes.
bool SetMixerMute(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnGroup(args, result, [&](IVolumeValancer& groups, int32_t index) {
    groups.SetMute(index, args.words[1] != 0);
    return true;
  });
}
bool GetGameVersion(const HLLArgumentBlock&, uintptr_t* result) {
  SystemServiceInterfaces* record = BoundServices();
  PutInt(result, record != nullptr ? record->gameVersion->Get() : 0);
  return true;
}
bool GetGameName(const HLLArgumentBlock& args, uintptr_t*) {
  SystemServiceInterfaces* record = BoundServices();
  SetText(args, 0, record != nullptr ? record->startFile->GameName() : "");
  return true;
}
// The full-screen face's answer; false while unbound.
template <typename Call>
bool OnFullScreen(uintptr_t* result, Call call) {
  SystemServiceInterfaces* record = BoundServices();
  PutBool(result, record != nullptr && call(*record->fullScreen));
  return true;
}
bool IsFullScreen(const HLLArgumentBlock&, uintptr_t* result) {
  return OnFullScreen(result, [](IFullScreen& screen) { return screen.IsFullScreen(); });
}
bool ChangeNormalScreen(const HLLArgumentBlock&, uintptr_t* result) {
  return OnFullScreen(result, [](IFullScreen& screen) { return screen.LeaveFullScreen(); });
}
bool ChangeFullScreen(const HLLArgumentBlock&, uintptr_t* result) {
  return OnFullScreen(result, [](IFullScreen& screen) { return screen.EnterFullScreen(); });
}
bool InitMainWindowPosAndSize(const HLLArgumentBlock&, uintptr_t* result) {
  SystemServiceInterfaces* record = BoundServices();
  PutBool(result, record != nullptr && record->mainWindow->InitPosAndSize());
  return true;
}
bool UpdateView(const HLLArgumentBlock&, uintptr_t* result) {
  SystemServiceInterfaces* record = BoundServices();
  PutBool(result, record != nullptr && record->mainWindow->Present());
  return true;
}
bool GetViewWidth(const HLLArgumentBlock&, uintptr_t* result) {
  SystemServiceInterfaces* record = BoundServices();
  PutInt(result, record != nullptr ? record->mainWindow->GetViewWidth() : 0);
  return true;
}
bool GetViewHeight(const HLLArgumentBlock&, uintptr_t* result) {
  SystemServiceInterfaces* record = BoundServices();
  PutInt(result, record != nullptr ? record->mainWindow->GetViewHeight() : 0);
  return true;
}
// Its argument is not read and nothing changes.
bool SetUsePower2Texture(const HLLArgumentBlock&, uintptr_t* result) {
  PutBool(result, BoundServices() != nullptr);
  return true;
}
bool GetUsePower2Texture(const HLLArgumentBlock&, uintptr_t* result) {
  PutBool(result, true);
  return true;
}
bool SetDXOption(const HLLArgumentBlock& args, uintptr_t* result, int32_t option) {
  SystemServiceInterfaces* record = BoundServices();
  PutBool(result, record != nullptr && record->dxOption->Set(option, IntArg(args, 0)));
  return true;
}
bool SetAntiAliasingMode(const HLLArgumentBlock& args, uintptr_t* result) {
  return SetDXOption(args, result, IDXOption::kAntiAlias);
}
bool GetAntiAliasingMode(const HLLArgumentBlock&, uintptr_t* result) {
  PutInt(result, DXOption(IDXOption::kAntiAlias));
  return true;
}
bool SetWaitVSyncMode(const HLLArgumentBlock& args, uintptr_t* result) {
  return SetDXOption(args, result, IDXOption::kWaitVSync);
}
bool GetWaitVSyncMode(const HLLArgumentBlock&, uintptr_t* result) {
  PutInt(result, DXOption(IDXOption::kWaitVSync));
  return true;
}
// Without the faces these four answer false, not success.
bool SetWindowSetting(const HLLArgumentBlock& args, uintptr_t* result) {
  SystemServiceInterfaces* record = BoundServices();
  PutBool(result,
          record != nullptr && record->windowSetting->Set(IntArg(args, 0), IntArg(args, 1)));
  return true;
}
bool GetWindowSetting(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, GetSetting(args, [](SystemServiceInterfaces* r, int32_t t, int32_t* v) {
            return r->windowSetting->Get(t, v);
          }));
  return true;
}
bool SetMouseCursorConfig(const HLLArgumentBlock& args, uintptr_t* result) {
  SystemServiceInterfaces* record = BoundServices();
  PutBool(result,
          record != nullptr && record->mouseCursorConfig->Set(IntArg(args, 0), IntArg(args, 1)));
  return true;
}
bool GetMouseCursorConfig(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, GetSetting(args, [](SystemServiceInterfaces* r, int32_t t, int32_t* v) {
            return r->mouseCursorConfig->Get(t, v);
          }));
  return true;
}
bool GetGameFolderPath(const HLLArgumentBlock& args, uintptr_t*) {
  SystemServiceInterfaces* record = BoundServices();
  SetText(args, 0, record != nullptr ? record->paths->GetGameFolder() : "");
  return true;
}
bool GetDate(const HLLArgumentBlock& args, uintptr_t*) {
  RunGetDate(args);
  return true;
}
bool GetTime(const HLLArgumentBlock& args, uintptr_t*) {
  RunGetTime(args);
  return true;
}
// False, not true, without the face.
bool IsResetOnce(const HLLArgumentBlock&, uintptr_t* result) {
  SystemServiceInterfaces* record = BoundServices();
  PutBool(result, record != nullptr && record->reset->IsReset());
  return true;
}
bool OpenPlayingManual(const HLLArgumentBlock&, uintptr_t*) {
  const std::string path = ManualPath();
  if (ManualExists(path)) g_record->openWeb->OpenHTML(path.c_str());
  return true;
}
bool IsExistPlayingManual(const HLLArgumentBlock&, uintptr_t* result) {
  PutBool(result, ManualExists(ManualPath()));
  return true;
}
// 30 seconds from now.
bool RestrainScreensaver(const HLLArgumentBlock&, uintptr_t*) {
  SystemServiceInterfaces* record = BoundServices();
  if (record != nullptr) record->screensaver->Set(true);
  return true;
}
bool Debug_GetUseVideoMemorySize(const HLLArgumentBlock&, uintptr_t* result) {
  PutInt(result, g_host.usedVideoMemorySize != nullptr ? g_host.usedVideoMemorySize() : 0);
  return true;
}

constexpr Handler kSystemServiceHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/system_service.inc"
#undef ZORNA_HLL_FUNCTION
};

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

std::span<const char* const> SystemServiceFunctionNames() {
  return kSystemServiceFunctionNames;
}

bool DispatchSystemService(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // A call without its words or its result word asks nothing.
  if (args == nullptr || result == nullptr) return number < kSystemServiceFunctionCount;
  return DispatchTable<kSystemServiceHandlers>(number, args, result);
}

}  // namespace libs
