#include "app/components.h"

#include <array>
#include <cstring>
#include <new>

#include "app/input/input_engine.h"
#include "common/compression.h"
#include "common/surface.h"
#include "debugger/log_store.h"
#include "debugger/plugins.h"
#include "debugger/script_log.h"
#include "engine3d/core/app.h"
#include "formats/archive/qrd.h"
#include "formats/archive/uzo_factory.h"
#include "formats/cg/cg_manager.h"
#include "formats/cg/decode_cg.h"
#include "formats/definition/main_ex_file.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "gui/gui_engine.h"
#include "libs/adv_engine.h"
#include "libs/clipboard_library.h"
#include "libs/common_system_data.h"
#include "libs/dunlo_model_engine.h"
#include "libs/http_downloader.h"
#include "libs/input_string_library.h"
#include "libs/math_library.h"
#include "libs/msg_skip.h"
#include "libs/pass_register.h"
#include "libs/system_service.h"
#include "libs/vs_file.h"
#include "parts/base/parts_host.h"
#include "parts/parts_engine.h"
#include "sound/sound_engine.h"
#include "sprite/sprite_engine.h"
#include "vm/exec/vm_interfaces.h"

namespace trov0 {

IMainSystem* CComponentSupplier::GetMainSystem() {
  // Asked afresh each time, so a supplier kept across a reset sees the new registry.
  return static_cast<IMainSystem*>(FindComponent(common::kMainSystemGuid));
}

void* CComponentSupplier::QueryInterface(const common::GUID* guid) {
  if (guid == nullptr) return nullptr;
  const common::GUID& id = *guid;
  if (id == decodecg::kDecodeCGGuid || id == decodecg::kDecodeCG2Guid) {
    IDecodeCG* decoder = decodecg::QueryDecodeCG(id);  // reference added
    return decoder;
  }
  if (id == graph::kGraphGuid) return graph::GetGraph();
  if (id == common::kLockedSurfaceFactoryGuid) {
    return surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  }
  if (id == kDrawD3DPluginManagerGuid) return fenno::QueryDrawD3DPluginManager(id);
  if (id == kDunloModelEngineGuid) return dunlo::GetInterface(guid);
  // A new coder on every call, its one reference the caller's.
  return selk::CreateZlibCoder(guid);
}

namespace {

struct StepArguments {
  void* moduleInstance;
  IMainSystem* mainSystem;
  IComponentSupplier* supplier;
};

enum class Argument { kNone, kModuleInstance, kSupplier };

struct ComponentStep {
  const char* creator;
  Argument argument;
  bool (*create)(const StepArguments&);  // null: nothing to make, the step succeeds
  void (*destroy)();                     // null: nothing to free
};

bool CreateMathStep(const StepArguments&) {
  return libs::CreateMathLibrary();
}
bool CreateDunloStep(const StepArguments&) {
  return dunlo::CreateDunloModelEngine();
}
bool CreateFactories(const StepArguments&) {
  return surfacefactory::CreateSurfaceFactories();
}
bool CreateGraphStep(const StepArguments&) {
  return graph::CreateGraph();
}
// The archives are read by the script's calls (and the start's loads on its thread):
// an entry or a table of a gigabyte gives up as the call does once the game ends.
bool ScriptCallStops() {
  return trov3vm::StopScriptCallIfEnding();
}
bool CreateQRDStep(const StepArguments&) {
  return qrdloader::CreateQRDLoader(ScriptCallStops);
}
bool CreateUZOStep(const StepArguments& args) {
  return uzofactory::CreateUZOFactory(args.mainSystem, ScriptCallStops);
}
bool CreateDecodeStep(const StepArguments&) {
  return decodecg::CreateDecodeCG(
      surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
      surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid));
}
bool CreateMsgSkipStep(const StepArguments&) {
  return libs::CreateMsgSkip();
}
bool CreateCommonSystemDataStep(const StepArguments&) {
  return commonsystemdata::CreateCommonSystemData();
}
bool CreatePassRegisterStep(const StepArguments& args) {
  return passregister::CreatePassRegister(args.mainSystem);
}
bool CreateVSFileStep(const StepArguments&) {
  return vsfile::CreateVSFile();
}
bool CreateHTTPDownloaderStep(const StepArguments&) {
  return httpdownloader::CreateHTTPDownloader();
}
bool CreateInputEngineStep(const StepArguments&) {
  return umbo::CreateUmboInputEngine();
}
bool CreateCGManagerStep(const StepArguments&) {
  return cgmanager::CreateCGManager();
}
bool CreateMainEXStep(const StepArguments&) {
  return mainex::CreateMainEXFile();
}
bool CreateDrawGraphStep(const StepArguments&) {
  return drawgraph::CreateDrawGraph();
}
bool CreateDrawPluginManagerStep(const StepArguments&) {
  return drawpluginmanager::CreateDrawPluginManager();
}
IMainSystem* RegisteredMainSystem() {
  return static_cast<IMainSystem*>(FindComponent(common::kMainSystemGuid));
}
// The graphics engine is made by its first request; 0 when either step fails.
int32_t UsedVideoMemorySize() {
  IMainSystem* main = RegisteredMainSystem();
  auto* engine = main != nullptr
                     ? static_cast<IGraphEngine*>(main->QueryInterface(&common::kGraphEngineGuid))
                     : nullptr;
  if (engine == nullptr) return 0;
  const int32_t bytes = engine->GetUsedVideoMemorySize();
  engine->Release();
  return bytes;
}
bool CreateSystemServiceStep(const StepArguments&) {
  return libs::CreateSystemService({&RegisteredMainSystem, &UsedVideoMemorySize, nullptr});
}
bool CreateInputStringStep(const StepArguments&) {
  return libs::CreateInputString(&RegisteredMainSystem);
}
bool CreateClipboardStep(const StepArguments&) {
  return libs::CreateClipboardLibrary();
}
bool CreateADVStep(const StepArguments&) {
  return libs::CreateKobarADVEngine();
}
bool CreateSpriteStep(const StepArguments&) {
  return fenno::CreateSpriteEngine();
}
bool CreateSoundStep(const StepArguments&) {
  return pirra::CreatePirraSoundEngine();
}
bool CreatePartsStep(const StepArguments&) {
  // The parts engine finds the main system (view size, paths, the VM's error dialog)
  // through the registry, asked afresh each time.
  partsengine::SetMainSystemFinder(&RegisteredMainSystem);
  return partsengine::CreatePartsEngine();
}
bool CreateGUIStep(const StepArguments&) {
  return guiengine::CreateGUIEngine();
}
bool CreateLogViewerStep(const StepArguments& args) {
  // OpenViewer finds the main system (its exit callbacks, its window) through the registry.
  wendle::SetMainSystemFinder(&RegisteredMainSystem);
  return wendle::CreateLogViewer(args.moduleInstance);
}
bool Create3DStep(const StepArguments& args) {
  return harroengine::CreateApp(args.supplier);
}
bool CreateAnalysisStep(const StepArguments& args) {
  return dpanalysis::CreatePlugin(args.moduleInstance);
}
bool CreateVariableStep(const StepArguments& args) {
  return dpvariable::CreatePlugin(args.moduleInstance);
}
bool CreateLogStoreStep(const StepArguments& args) {
  if (!dplogviewer::CreatePlugin(args.moduleInstance)) return false;
  // Its tabs save into the save folder, which only the main system knows.
  dplogviewer::GetOutputLog()->SetMainSystem(args.mainSystem);
  return true;
}
bool CreatePartsDebuggerStep(const StepArguments& args) {
  return dpparts::CreatePlugin(args.moduleInstance);
}
bool CreateSoundDebuggerStep(const StepArguments& args) {
  return dpsound::CreatePlugin(args.moduleInstance);
}

// ORDER: the build order; the tear-down walks it backwards.
constexpr std::array<ComponentStep, 32> kSteps = {{
    {"CreateMainEXFile", Argument::kNone, CreateMainEXStep, mainex::DestroyMainEXFile},
    {"CreateSurfaceFactories", Argument::kNone, CreateFactories,
     surfacefactory::DestroySurfaceFactories},  // locked first, then plain
    {"CreateGraph", Argument::kNone, CreateGraphStep, graph::DestroyGraph},
    {"CreateQRDLoader", Argument::kNone, CreateQRDStep, qrdloader::DestroyQRDLoader},
    {"CreateUZOFactory", Argument::kNone, CreateUZOStep, uzofactory::DestroyUZOFactory},
    {"CreateDecodeCG", Argument::kNone, CreateDecodeStep, decodecg::DestroyDecodeCG},
    {"CreateMathLibrary", Argument::kNone, CreateMathStep, nullptr},  // a static state
    {"CreateSystemService", Argument::kNone, CreateSystemServiceStep, libs::DestroySystemService},
    {"CreateMsgSkip", Argument::kNone, CreateMsgSkipStep, libs::DestroyMsgSkip},
    {"CreateDunloModelEngine", Argument::kNone, CreateDunloStep, dunlo::DestroyDunloModelEngine},
    {"CreateDrawGraph", Argument::kNone, CreateDrawGraphStep, drawgraph::DestroyDrawGraph},
    {"CreateDrawPluginManager", Argument::kNone, CreateDrawPluginManagerStep,
     drawpluginmanager::DestroyDrawPluginManager},
    {"CreateInputString", Argument::kNone, CreateInputStringStep, libs::DestroyInputString},
    {"CreatePassRegister", Argument::kNone, CreatePassRegisterStep,
     passregister::DestroyPassRegister},
    {"CreateVSFile", Argument::kNone, CreateVSFileStep, vsfile::DestroyVSFile},
    {"CreateUmboInputEngine", Argument::kNone, CreateInputEngineStep, umbo::DestroyUmboInputEngine},
    {"CreateCGManager", Argument::kNone, CreateCGManagerStep, cgmanager::DestroyCGManager},
    {"CreateSpriteEngine", Argument::kNone, CreateSpriteStep, fenno::DestroySpriteEngine},
    {"CreatePirraSoundEngine", Argument::kNone, CreateSoundStep, pirra::DestroyPirraSoundEngine},
    {"CreatePartsEngine", Argument::kNone, CreatePartsStep, partsengine::DestroyPartsEngine},
    {"CreateGUIEngine", Argument::kNone, CreateGUIStep, guiengine::DestroyGUIEngine},
    {"CreateKobarADVEngine", Argument::kNone, CreateADVStep, libs::DestroyKobarADVEngine},
    {"CreateCommonSystemData", Argument::kNone, CreateCommonSystemDataStep,
     commonsystemdata::DestroyCommonSystemData},
    {"wendle::CreateLogViewer", Argument::kModuleInstance, CreateLogViewerStep,
     wendle::DestroyLogViewer},
    // The 3D engine keeps the supplier without adding a reference.
    {"harroengine::CreateApp", Argument::kSupplier, Create3DStep, harroengine::DestroyApp},
    {"CreateHTTPDownloader", Argument::kNone, CreateHTTPDownloaderStep,
     httpdownloader::DestroyHTTPDownloader},
    {"CreateClipboardLibrary", Argument::kNone, CreateClipboardStep, libs::DestroyClipboardLibrary},
    {"dpanalysis::CreatePlugin", Argument::kModuleInstance, CreateAnalysisStep,
     dpanalysis::DestroyPlugin},
    {"dpvariable::CreatePlugin", Argument::kModuleInstance, CreateVariableStep,
     dpvariable::DestroyPlugin},
    {"dplogviewer::CreatePlugin", Argument::kModuleInstance, CreateLogStoreStep,
     dplogviewer::DestroyPlugin},
    {"dpparts::CreatePlugin", Argument::kModuleInstance, CreatePartsDebuggerStep,
     dpparts::DestroyPlugin},
    {"dpsound::CreatePlugin", Argument::kModuleInstance, CreateSoundDebuggerStep,
     dpsound::DestroyPlugin},
}};

constexpr std::array<const char*, kSteps.size()> MakeCreatorNames() {
  std::array<const char*, kSteps.size()> names{};
  for (size_t i = 0; i < kSteps.size(); ++i) names[i] = kSteps[i].creator;
  return names;
}
constexpr std::array<const char*, kSteps.size()> kCreatorNames = MakeCreatorNames();

// Each step's global is set: what the tear-down must release, and with what.
std::array<bool, kSteps.size()> g_built{};
std::array<const void*, kSteps.size()> g_builtArgument{};

#ifdef ZORNA_TEST_HOOKS
std::vector<ComponentCall> g_calls;
const char* g_failingCreator = nullptr;

void RecordCall(bool create, const ComponentStep& step, const void* argument) {
  g_calls.push_back({create, step.creator, argument});
}

bool FailsForTesting(const ComponentStep& step) {
  return g_failingCreator != nullptr && std::strcmp(g_failingCreator, step.creator) == 0;
}
#else
void RecordCall(bool, const ComponentStep&, const void*) {}

bool FailsForTesting(const ComponentStep&) {
  return false;
}
#endif

const void* ArgumentOf(const ComponentStep& step, const StepArguments& args) {
  switch (step.argument) {
    case Argument::kModuleInstance:
      return args.moduleInstance;
    case Argument::kSupplier:
      return args.supplier;
    case Argument::kNone:
      break;
  }
  return nullptr;
}

void ReleaseStep(size_t i) {
  if (!g_built[i]) return;
  g_built[i] = false;
  const void* argument = g_builtArgument[i];
  g_builtArgument[i] = nullptr;
  if (kSteps[i].destroy != nullptr) kSteps[i].destroy();
  RecordCall(false, kSteps[i], argument);
}

bool RunStep(size_t i, const StepArguments& args) {
  const ComponentStep& step = kSteps[i];
  ReleaseStep(i);  // a creator first drops its previous instance
  const void* argument = ArgumentOf(step, args);
  RecordCall(true, step, argument);
  if (FailsForTesting(step)) return false;
  if (step.create != nullptr && !step.create(args)) return false;
  g_built[i] = true;
  g_builtArgument[i] = argument;
  return true;
}

}  // namespace

bool CreateAllComponents(void* moduleInstance, IMainSystem* mainSystem,
                         IComponentSupplier* supplier) {
  DestroyAllComponents();
  CreateComponentRegistry();
  RegisterComponent(common::kMainSystemGuid, mainSystem);
  const StepArguments args{moduleInstance, mainSystem, supplier};
  for (size_t i = 0; i < kSteps.size(); ++i) {
    if (!RunStep(i, args)) return false;
  }
  return true;
}

void DestroyAllComponents() {
  for (size_t i = kSteps.size(); i-- > 0;) ReleaseStep(i);
  delete g_componentRegistry;
  g_componentRegistry = nullptr;
}

std::span<const char* const> ComponentCreationOrder() {
  return kCreatorNames;
}

#ifdef ZORNA_TEST_HOOKS

const std::vector<ComponentCall>& RecordedComponentCalls() {
  return g_calls;
}

void ClearRecordedComponentCalls() {
  g_calls.clear();
}

void FailComponentStepForTesting(const char* creator) {
  g_failingCreator = creator;
}

#endif

}  // namespace trov0
