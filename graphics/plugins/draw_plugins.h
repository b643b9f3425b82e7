// The draw plug-in manager and its script library "DrawPluginManager": plug-ins
// loaded by name (the built-in "DrawGraph" or an extension module the shell has
// loaded), and a small exchange handing every registered host interface to every
// plug-in, present or future. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/main_system.h"
#include "common/string_wrapper.h"
#include "graphics/plugins/draw_graph.h"
#include "graphics/plugins/draw_plugin.h"
#include "platform/process/native_library.h"
#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace drawpluginmanager {

// What the manager needs of the shell above it.
struct DrawPluginHost {
  // The component registry's main system, or null while there is none.
  IMainSystem* (*findMainSystem)() = nullptr;
  // An extension module the shell has loaded, by name; null when none. Nothing is
  // loaded through it.
  platform::NativeModule* (*findModule)(std::string_view name) = nullptr;
};

// Set by the shell before the first Load. Without a host (tools and tests outside
// the shell) no exit callback is added and only the built-in plug-in loads.
void SetDrawPluginHost(const DrawPluginHost& host);

// The exit callback: unloads its manager's plug-ins once, when the run ends.
template <class T>
class CFinalizer final : public IExitCallback {
 public:
  explicit CFinalizer(T* owner) : owner_(owner) {}
  int32_t AddRef() override { return 1; }
  void OnExit() override {
    if (T* owner = owner_) {
      owner_ = nullptr;
      owner->UnloadAll();
    }
  }

 private:
  T* owner_;
};

struct GuidLess {
  bool operator()(const common::GUID& a, const common::GUID& b) const;
};

class CApp final : public IDrawPluginManager {
 public:
  CApp() = default;
  CApp(const CApp&) = delete;
  CApp& operator=(const CApp&) = delete;
  ~CApp();

  int32_t AddRef() override;
  // Never frees the object; the count reaching 0 unloads every plug-in.
  int32_t Release() override;
  void RegisterInterface(const common::GUID* guid, void* object) override;
  void* GetInterface(const common::GUID* guid) override;

  // False when the exit callback cannot be added yet, the name is loaded already,
  // or its plug-in cannot be had; only a module without "CreateInterface" says so.
  bool Load(std::string_view name);
  // Exactly that name (same bytes, same length).
  bool IsLoad(std::string_view name) const;
  // The shell's forms; no name: false.
  bool Load(IString* name);
  bool IsLoad(IString* name) const;
  // Releases each plug-in when asked to, in load order; the list ends empty and the
  // registered interfaces stay. Modules stay loaded (the shell owns them).
  void UnloadAll();
  void SetReleasePluginsOnUnload(bool on) { releasePluginsOnUnload_ = on; }
  size_t LoadedCount() const { return plugins_.size(); }

 private:
  struct Plugin {
    platform::NativeModule* module;  // null for the built-in plug-in
    std::string name;
    IDrawPlugin* plugin;  // null when the built-in plug-in does not exist
  };

  bool AddExitCallback();
  IDrawPlugin* PluginOfModule(const std::string& name, platform::NativeModule*& module);

  CFinalizer<CApp> finalizer_{this};
  bool callbackRegistered_ = false;
  std::vector<Plugin> plugins_;
  int32_t refCount_ = 1;
  bool releasePluginsOnUnload_ = false;
  std::map<common::GUID, void*, GuidLess> interfaces_;
};

// Destroys the previous manager (unloading its plug-ins) and makes a new one.
bool CreateDrawPluginManager();
void DestroyDrawPluginManager();
// Borrowed; null while none exists.
CApp* GetDrawPluginManager();
// The manager for kManagerKeepsPluginsGuid or kManagerReleasesPluginsGuid, which
// also sets whether unloading releases the plug-ins; any other GUID: null. No
// reference added.
IDrawPluginManager* GetDrawPluginManager(const common::GUID* guid);

// The library's functions by dispatcher number (graphics/plugins/draw_plugins.inc),
// each (string name) -> int 1 or 0.
enum class DrawPluginManagerFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "graphics/plugins/draw_plugins.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kDrawPluginManagerFunctionCount = 2;

std::span<const char* const> DrawPluginManagerFunctionNames();
bool DispatchDrawPluginManager(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace drawpluginmanager
