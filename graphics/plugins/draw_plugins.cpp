/*
 * Keeps the list of loaded draw plug-ins and the map of host interfaces, and offers both to the
 * host and, through a dispatch table, to scripts. A script call passes DispatchDrawPluginManager
 * and reaches a handler that turns the answer of CApp::Load or CApp::IsLoad into 1 or 0. Load
 * hands a new plug-in the interfaces registered so far, and RegisterInterface sends later ones to
 * the plug-ins in the list, so either may come first. One manager at a time lives in g_manager.
 */
#include "graphics/plugins/draw_plugins.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>

#include "common/messages.h"
#include "common/path.h"
#include "common/service_calls.h"
#include "graphics/message_texts.h"
#include "vm/program/hll_arguments.h"

namespace drawpluginmanager {
namespace {

using namespace messages::graphics;

constexpr std::string_view kBuiltInPlugin = "DrawGraph";
constexpr char kCreateInterface[] = "CreateInterface";

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

// The same list is expanded here as declarations, then as names and last as handlers, so a
// function keeps one number in all of them.
#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "graphics/plugins/draw_plugins.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "graphics/plugins/draw_plugins.inc"
#undef ZORNA_HLL_FUNCTION
};
// Stops the build when a row is added to the list but the count in the header, which also bounds
// the dispatcher's early answer, is left behind.
static_assert(std::size(kFunctionNames) == kDrawPluginManagerFunctionCount);

CApp* g_manager = nullptr;
DrawPluginHost g_host;

}  // namespace

void SetDrawPluginHost(const DrawPluginHost& host) {
  g_host = host;
}

// The first field that differs decides, and equal GUIDs compare false both ways, which is the
// strict ordering std::map needs to find a key again.
bool GuidLess::operator()(const common::GUID& a, const common::GUID& b) const {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  return std::lexicographical_compare(std::begin(a.Data4), std::end(a.Data4), std::begin(b.Data4),
                                      std::end(b.Data4));
}

CApp::~CApp() {
  UnloadAll();
}

int32_t CApp::AddRef() {
  return ++refCount_;
}

int32_t CApp::Release() {
  // A surplus Release leaves the count at 0 and does not unload a second time.
  if (refCount_ <= 0) return refCount_;
  if (--refCount_ == 0) UnloadAll();
  return refCount_;
}

void CApp::RegisterInterface(const common::GUID* guid, void* object) {
  if (guid == nullptr) return;
  // Registering a GUID again replaces the earlier object, and the loaded plug-ins are told of the
  // new one.
  interfaces_[*guid] = object;
  // By index: a plug-in may load another one from here.
  for (size_t i = 0; i < plugins_.size(); ++i)
    if (IDrawPlugin* plugin = plugins_[i].plugin) plugin->SetInterface(guid, object);
}

void* CApp::GetInterface(const common::GUID* guid) {
  if (guid == nullptr) return nullptr;
  const auto it = interfaces_.find(*guid);
  return it != interfaces_.end() ? it->second : nullptr;
}

bool CApp::AddExitCallback() {
  if (callbackRegistered_) return true;
  if (g_host.findMainSystem != nullptr) {
    IMainSystem* main = g_host.findMainSystem();
    auto* callbacks =
        main != nullptr
            ? static_cast<ISetCallback*>(main->QueryInterface(&common::kSetCallbackGuid))
            : nullptr;
    // The flag stays false here, so the next Load tries again.
    if (callbacks == nullptr) return false;
    callbacks->Add(&finalizer_);
  }
  // Also set when no host function exists, so a host installed after the first Load gets no
  // callback.
  callbackRegistered_ = true;
  return true;
}

IDrawPlugin* CApp::PluginOfModule(const std::string& name, platform::NativeModule*& module) {
  // Written before any check, so the caller's record holds either the module found or null.
  module = g_host.findModule != nullptr ? g_host.findModule(name) : nullptr;
  if (module == nullptr) return nullptr;
  void* symbol = platform::FindNativeSymbol(module, kCreateInterface);
  if (symbol == nullptr) {
    common::ShowMessageBox(kNoCreateInterface, common::ShownPath(name).c_str());
    return nullptr;
  }
  const auto create = reinterpret_cast<drawplugin::CreateInterfaceFunction>(symbol);
  // A null answer from the module shows no message; it only makes Load return false.
  return static_cast<IDrawPlugin*>(create(&drawplugin::kDrawPluginGuid));
}

bool CApp::Load(std::string_view name) {
  if (!common::RecordServiceCall("drawpluginmanager::CApp::Load")) return false;
  // Must succeed before anything is added to the list: with a host present, no plug-in is then
  // recorded that the exit callback would not unload.
  if (!AddExitCallback()) return false;
  if (IsLoad(name)) return false;
  Plugin record{nullptr, std::string(name), nullptr};
  if (name == kBuiltInPlugin) {
    // May be null and is recorded all the same: IsLoad then answers true for the built-in name,
    // and a second Load of it answers false.
    record.plugin = drawgraph::GetDrawGraph();
  } else {
    record.plugin = PluginOfModule(record.name, record.module);
    if (record.plugin == nullptr) return false;
  }
  // Catches the plug-in up on interfaces registered before it was loaded; once it is in the list,
  // RegisterInterface reaches it directly.
  if (record.plugin != nullptr)
    for (const auto& [guid, object] : interfaces_) record.plugin->SetInterface(&guid, object);
  plugins_.push_back(std::move(record));
  return true;
}

bool CApp::IsLoad(std::string_view name) const {
  return std::any_of(plugins_.begin(), plugins_.end(),
                     [name](const Plugin& p) { return p.name == name; });
}

bool CApp::Load(IString* name) {
  return name != nullptr && Load(std::string_view(name->Get()));
}

bool CApp::IsLoad(IString* name) const {
  return name != nullptr && IsLoad(std::string_view(name->Get()));
}

void CApp::UnloadAll() {
  // Taken out first: a plug-in's Release may come back to this manager.
  std::vector<Plugin> plugins = std::move(plugins_);
  plugins_.clear();
  // Off by default: the records are then dropped without a Release call on the plug-ins.
  if (releasePluginsOnUnload_)
    for (Plugin& p : plugins)
      if (p.plugin != nullptr) p.plugin->Release();
}

bool CreateDrawPluginManager() {
  // The old manager unloads its plug-ins before the new one exists, so the two never hold plug-ins
  // side by side.
  DestroyDrawPluginManager();
  g_manager = new (std::nothrow) CApp();
  return g_manager != nullptr;
}

void DestroyDrawPluginManager() {
  delete g_manager;
  g_manager = nullptr;
}

CApp* GetDrawPluginManager() {
  return g_manager;
}

IDrawPluginManager* GetDrawPluginManager(const common::GUID* guid) {
  if (g_manager == nullptr || guid == nullptr) return nullptr;
  // Asking is not a plain lookup: the identifier sets the flag on the one shared manager, so the
  // latest request decides for plug-ins already loaded too.
  if (*guid == drawplugin::kManagerKeepsPluginsGuid) {
    g_manager->SetReleasePluginsOnUnload(false);
  } else if (*guid == drawplugin::kManagerReleasesPluginsGuid) {
    g_manager->SetReleasePluginsOnUnload(true);
  } else {
    return nullptr;
  }
  return g_manager;
}

namespace {

// Both answer 1 or 0 without a manager too.
bool Load(const HLLArgumentBlock& args, uintptr_t* result) {
  CApp* manager = g_manager;
  PutInt(result, manager != nullptr && manager->Load(StringArg(args, 0)) ? 1 : 0);
  return true;
}
bool IsLoad(const HLLArgumentBlock& args, uintptr_t* result) {
  CApp* manager = g_manager;
  PutInt(result, manager != nullptr && manager->IsLoad(StringArg(args, 0)) ? 1 : 0);
  return true;
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "graphics/plugins/draw_plugins.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

std::span<const char* const> DrawPluginManagerFunctionNames() {
  return kFunctionNames;
}

bool DispatchDrawPluginManager(uint32_t number, trov3vm::HLLArgumentBlock* args,
                               uintptr_t* result) {
  // A call without arguments or without a result word is answered and loads nothing.
  if (args == nullptr || result == nullptr) return number < kDrawPluginManagerFunctionCount;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace drawpluginmanager
