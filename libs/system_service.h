// The "SystemService" script library: the script's view of the runtime's own
// settings (volume groups, game name and version, window and full screen, view
// size, display options, cursor config, game folder, date and time, reset,
// manual, screensaver). It keeps no data: every function forwards to a face of
// the main system, asked for once by GUID and then kept (borrowed, never released).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>

#include "common/main_system.h"
#include "common/volume.h"
#include "common/window_interfaces.h"
#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace libs {

// What the library needs of the shell above it.
struct SystemServiceHost {
  // The component registry's main system, or null while there is none.
  IMainSystem* (*findMainSystem)() = nullptr;
  // Bytes of video memory the graphics engine holds; null answers 0.
  int32_t (*usedVideoMemorySize)() = nullptr;
  // The local calendar time now; null reads the host's clock and time zone.
  std::tm (*localTime)() = nullptr;
};

// ORDER: the order in which binding asks for them.
struct SystemServiceInterfaces {
  bool bound = false;
  IVolumeValancer* volumeGroups = nullptr;
  IGameVersion* gameVersion = nullptr;
  IFullScreen* fullScreen = nullptr;
  IDXOption* dxOption = nullptr;
  startup::ITrov0Ini* startFile = nullptr;
  IZududPath* paths = nullptr;
  IWindowSetting* windowSetting = nullptr;
  IMouseCursorConfig* mouseCursorConfig = nullptr;
  IDisableScreensaver* screensaver = nullptr;
  IMainWindow3* mainWindow = nullptr;
  IOpenWeb* openWeb = nullptr;
  IReset2* reset = nullptr;
};

// Deletes the previous record and makes a new unbound one with this host.
bool CreateSystemService(const SystemServiceHost& host);
void DestroySystemService();
// The live record, or null before CreateSystemService.
SystemServiceInterfaces* GetSystemService();

// True at once when bound. Otherwise asks the main system for the twelve faces in
// the record's order; the first missing one answers false, leaving the record
// unbound so the next call asks again for all.
bool BindSystemServiceInterfaces(SystemServiceInterfaces* record);

// The library's functions by dispatcher number (libs/system_service.inc).
enum class SystemServiceFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "libs/system_service.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kSystemServiceFunctionCount = 35;

// The function names in dispatcher order, and the dispatcher.
std::span<const char* const> SystemServiceFunctionNames();
bool DispatchSystemService(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace libs
