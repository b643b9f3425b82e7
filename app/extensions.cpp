#include "app/extensions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "app/menu.h"
#include "app/message_texts.h"
#include "app/startup/ini_file.h"
#include "common/messages.h"
#include "common/path.h"
#include "debugger/plugins.h"
#include "debugger/web_api.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"

namespace trov0 {

namespace {

using namespace messages::app;

constexpr int32_t kPluginMenuPosition = 2;
constexpr int32_t kPluginCommandRows = 10;  // the window routes 40010..40019 only

using SetComponentSupplierFunction = void (*)(IComponentSupplier*);

// Every module LoadExtensionDLLs loaded and FreeExtensionDLLs has not unloaded yet.
std::vector<platform::NativeModule*> g_shellModules;

// "/" never occurs as a Shift-JIS trail byte, so a byte-wise swap is safe.
std::string BackslashForm(std::string_view item) {
  std::string text(item);
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// The native library that stands for an item: "Foo.dll" -> "Foo.so"; a name
// without an extension gets ".so", as LoadLibrary added ".dll".
std::string NativeLibraryName(std::string_view item) {
  std::string name = BackslashForm(item);
  const std::string file = common::GetFileNamePart(name);
  const std::string extension = common::GetExtensionLower(file);
  if (extension == "dll") {
    name.replace(name.size() - 3, 3, "so");
  } else if (file.find('.') == std::string::npos) {
    name += ".so";
  }
  return name;
}

std::string BaseName(std::string_view item) {
  return common::RemoveExtension(common::GetFileNamePart(BackslashForm(item)));
}

bool IsInside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (folder.back() == '/' || path[folder.size()] == '/');
}

platform::NativeModule* LoadFile(const std::string& hostPath) {
  platform::HostEntryInfo info;
  if (!platform::StatHost(hostPath, info) || info.kind != platform::EntryKind::File) return nullptr;
  return platform::LoadNativeModule(hostPath);
}

platform::NativeModule* LoadResolved(platform::PathResolver& resolver, std::string_view name) {
  std::string host;
  if (!resolver.Resolve(name, host)) return nullptr;
  return LoadFile(host);
}

// The three places, in order. Every try goes through a resolver that keeps the
// result inside its folder; nothing reaches a system search path.
platform::NativeModule* LoadItem(const std::string& item, const std::string& dllFolder,
                                 const std::string& optionDFolder) {
  const std::string name = NativeLibraryName(item);
  if (!optionDFolder.empty()) {
    platform::PathResolver optionD;
    optionD.SetBaseFolder(optionDFolder);
    if (platform::NativeModule* module = LoadResolved(optionD, name)) return module;
  }
  // The DLL folder, then as written: relative to the game folder, or an absolute
  // path inside it. The save folder is an allowed root too, but no code is loaded
  // from there, not even through a link.
  platform::PathResolver& paths = platform::Paths();
  for (const std::string& candidate : {common::AddTrailingBackslash(dllFolder) + name, name}) {
    std::string host;
    std::string canonical;
    if (!paths.Resolve(candidate, host) || !platform::CanonicalHostPath(host, canonical) ||
        !IsInside(canonical, paths.BaseFolder()))
      continue;
    if (platform::NativeModule* module = LoadFile(canonical)) return module;
  }
  return nullptr;
}

#ifdef ZORNA_TEST_HOOKS
std::function<ITolvaDebugPlugin*(std::string_view)> g_providerForTesting;
#endif

struct PluginProvider {
  const char* name;
  ITolvaDebugPlugin* (*get)();  // borrowed; null while the component does not exist
};

// ORDER: attach order; a row's command number follows from it.
constexpr PluginProvider kPluginProviders[] = {
    {"DPAnalysis", dpanalysis::GetPlugin},   {"DPVariable", dpvariable::GetPlugin},
    {"DPLogViewer", dplogviewer::GetPlugin}, {"DPParts", dpparts::GetPlugin},
    {"DPSound", dpsound::GetPlugin},
};

const PluginProvider* FindProvider(const char* name) {
  for (const PluginProvider& provider : kPluginProviders)
    if (std::strcmp(provider.name, name) == 0) return &provider;
  return nullptr;
}

ITolvaDebugPlugin* ProvidedPlugin(const PluginProvider& provider) {
#ifdef ZORNA_TEST_HOOKS
  if (g_providerForTesting) return g_providerForTesting(provider.name);
#endif
  return provider.get();
}

}  // namespace

bool LoadExtensionDLLs(const std::string& dllFolder, IComponentSupplier* supplier,
                       ExtensionModules& modules, const startup::CIniFile& ini,
                       const std::string& optionDFolder) {
  const std::vector<std::string>& items = ini.LoadDLLList();
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string base = BaseName(items[i]);
    for (size_t j = i + 1; j < items.size(); ++j)
      if (BaseName(items[j]) == base)
        common::ShowMessageBox(kDuplicateDLL, common::ShownPath(items[i]).c_str());
  }
  // Handles still held would be lost by the resize below.
  FreeExtensionDLLs(modules);
  modules.assign(items.size(), nullptr);
  for (size_t i = 0; i < items.size(); ++i) {
    platform::NativeModule* module = LoadItem(items[i], dllFolder, optionDFolder);
    if (module == nullptr) {
      common::ShowMessageBox(kDLLLoadFailed, common::ShownPath(items[i]).c_str());
      return false;
    }
    modules[i] = module;
    g_shellModules.push_back(module);
    if (void* symbol = platform::FindNativeSymbol(module, "SetComponentSupplier"))
      reinterpret_cast<SetComponentSupplierFunction>(symbol)(supplier);
  }
  return true;
}

void FreeExtensionDLLs(ExtensionModules& modules) {
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
    if (*it == nullptr) continue;
    const auto held = std::find(g_shellModules.begin(), g_shellModules.end(), *it);
    if (held != g_shellModules.end()) g_shellModules.erase(held);
    platform::UnloadNativeModule(*it);
  }
  modules.clear();
}

platform::NativeModule* FindExtensionModule(std::string_view name) {
  platform::NativeModule* module = platform::FindNativeModule(name);
  const bool shells = module != nullptr && std::find(g_shellModules.begin(), g_shellModules.end(),
                                                     module) != g_shellModules.end();
  return shells ? module : nullptr;
}

DebugPluginTable::~DebugPluginTable() {
  DetachDebugPlugins(*this);
}

bool AttachDebugPlugins(DebugPluginTable& table, ITolvaDebug* host) {
  // Plug-ins still held from an attach without a detach keep no reference alive.
  DetachDebugPlugins(table);
  table.host = host;
  table.rows.fill(nullptr);
  table.pageNames.fill({});
  table.attachedCount = 0;
  // The windows are web pages: their server runs from here until exit. Without it
  // the plug-ins still attach; their pages just cannot open.
  debugger::StartWebDebugger();
  for (const PluginProvider& provider : kPluginProviders)
    if (!AttachDebugPlugin(provider.name, table)) return false;
  return true;
}

bool AttachDebugPlugin(const char* name, DebugPluginTable& table) {
  if (table.attachedCount >= kDebugPluginRows) {
    common::ShowMessageBox(kTooManyPlugins, table.attachedCount);
    return false;
  }
  // A row taken by a failing plug-in stays taken.
  ITolvaDebugPlugin*& row = table.rows[static_cast<size_t>(table.attachedCount++)];
  const PluginProvider* provider = FindProvider(name);
  if (provider == nullptr) {
    common::ShowMessageBox(kUnknownPlugin, name);
    return false;
  }
  ITolvaDebugPlugin* plugin = ProvidedPlugin(*provider);
  if (plugin == nullptr) {
    common::ShowMessageBox(kCreatePluginFailed, name);
    return false;
  }
  plugin->AddRef();
  row = plugin;
  std::string pageName = provider->name;
  for (char& c : pageName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  table.pageNames[static_cast<size_t>(table.attachedCount - 1)] = std::move(pageName);
  if (!plugin->Initialize(table.host)) {
    common::ShowMessageBox(kPluginInitFailed, name);
    return false;
  }
  return true;
}

void DetachDebugPlugins(DebugPluginTable& table) {
  for (ITolvaDebugPlugin*& row : table.rows) {
    if (row == nullptr) continue;
    row->CloseWindow();
    common::SafeRelease(row);
  }
}

bool BuildDebugPluginMenu(DebugPluginTable& table, CMenu* menuBar) {
  if (table.attachedCount <= 0) return true;
  if (table.popup == nullptr) {
    auto popup = std::make_shared<CMenu>();
    for (int32_t row = 0; row < table.attachedCount; ++row) {
      // A row left empty by a failed attach has no name to show; its neighbours
      // keep their command numbers.
      ITolvaDebugPlugin* plugin = table.rows[static_cast<size_t>(row)];
      if (plugin == nullptr) continue;
      const char* text = plugin->GetMenuName();
      if (!popup->InsertItem(row, {text != nullptr ? text : "", table.firstCommand + row, nullptr}))
        return false;
    }
    table.popup = std::move(popup);
  }
  if (menuBar == nullptr) return false;
  if (menuBar->GetSubmenu(kPluginMenuPosition) != nullptr) return true;
  return menuBar->InsertItem(kPluginMenuPosition, {kPluginMenuText, 0, table.popup});
}

bool RunDebugPluginCommand(DebugPluginTable& table, int32_t command) {
  const int64_t row = int64_t{command} - table.firstCommand;
  if (row < 0 || row >= kPluginCommandRows || row >= table.attachedCount) return false;
  ITolvaDebugPlugin* plugin = table.rows[static_cast<size_t>(row)];
  if (plugin == nullptr) return false;
  plugin->OpenWindow();
  debugger::OpenWebDebuggerPage(table.pageNames[static_cast<size_t>(row)]);
  return true;
}

#ifdef ZORNA_TEST_HOOKS
void SetDebugPluginProviderForTesting(
    std::function<ITolvaDebugPlugin*(std::string_view name)> provider) {
  g_providerForTesting = std::move(provider);
}
#endif

}  // namespace trov0
