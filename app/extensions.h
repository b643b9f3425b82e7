// Extension libraries (native modules named by the start-up file's LoadDLL list,
// handed the component supplier) and the debugger windows attached in debug mode.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/components.h"
#include "common/debug_plugin.h"
#include "platform/process/native_library.h"

namespace startup {
class CIniFile;
}

namespace trov0 {

class CMenu;

// One per LoadDLL item, in list order; null for an item not loaded.
using ExtensionModules = std::vector<platform::NativeModule*>;

// Loads every LoadDLL item: from the option-D folder first (when given), then the
// extension library folder, then the item as written (a path inside the game
// folder; never a system search path). Each loaded library that exports
// "SetComponentSupplier" gets the supplier (no reference added). The first item
// that loads from nowhere shows its message and answers false; what loaded stays.
// An item "Foo.dll" (or "Foo") stands for the native library "Foo.so".
// `dllFolder` is in engine form; `optionDFolder` is a host folder (command line).
bool LoadExtensionDLLs(const std::string& dllFolder, IComponentSupplier* supplier,
                       ExtensionModules& modules, const startup::CIniFile& ini,
                       const std::string& optionDFolder);
// Unloads last loaded first and empties the list.
void FreeExtensionDLLs(ExtensionModules& modules);
// A module that LoadExtensionDLLs loaded and that is still loaded, by name as
// platform::FindNativeModule takes it ("Foo", "Foo.dll" or "Foo.so"); null when
// none. Nothing is loaded here: this is what GetModuleHandleA was to a plug-in.
platform::NativeModule* FindExtensionModule(std::string_view name);

inline constexpr int32_t kDebugPluginRows = 16;
inline constexpr int32_t kFirstDebugPluginCommand = 40010;

struct DebugPluginTable {
  std::array<ITolvaDebugPlugin*, kDebugPluginRows> rows{};  // one reference each
  // Each row's web page name ("dpanalysis"); empty for a row no plug-in took.
  std::array<std::string, kDebugPluginRows> pageNames{};
  int32_t attachedCount = 0;
  ITolvaDebug* host = nullptr;
  std::shared_ptr<CMenu> popup;  // built once, kept for the life of the main system
  int32_t firstCommand = kFirstDebugPluginCommand;

  DebugPluginTable() = default;
  DebugPluginTable(const DebugPluginTable&) = delete;
  DebugPluginTable& operator=(const DebugPluginTable&) = delete;
  // Closes and releases every plug-in still attached.
  ~DebugPluginTable();
};

// "DPAnalysis", "DPVariable", "DPLogViewer", "DPParts", "DPSound" in this order;
// stops at the first failure (false).
bool AttachDebugPlugins(DebugPluginTable& table, ITolvaDebug* host);
bool AttachDebugPlugin(const char* name, DebugPluginTable& table);
// Closes and releases each attached plug-in; the count and the menu stay.
void DetachDebugPlugins(DebugPluginTable& table);
// Builds the popup once and puts it at position 2 of the menu bar unless that
// position already holds a submenu.
bool BuildDebugPluginMenu(DebugPluginTable& table, CMenu* menuBar);
// Menu commands 40010..40019: opens that row's plug-in when it holds one; false
// for any other command or an empty row.
bool RunDebugPluginCommand(DebugPluginTable& table, int32_t command);

#ifdef ZORNA_TEST_HOOKS
// Test hook standing in for the debugger components: while set, the five plug-in
// names get their plug-in from here (null: that component does not exist).
void SetDebugPluginProviderForTesting(
    std::function<ITolvaDebugPlugin*(std::string_view name)> provider);
#endif

}  // namespace trov0
