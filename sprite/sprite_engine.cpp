/*
 * Keeps one sprite engine for the process and ties its sprite manager to the main system's
 * services. CreateSpriteEngine makes the object, but it can draw only once Init has built the
 * manager from those services. Update and TransitionUpdate then count a frame and hand the drawing
 * to the manager. TearDown undoes Init in a fixed order, before a new Init and at destruction,
 * because several of the objects hold bare pointers to one another.
 */
#include "sprite/sprite_engine.h"

#include <algorithm>
#include <new>
#include <string>

#include "common/messages.h"
#include "common/processor.h"
#include "common/service_calls.h"
#include "common/window_interfaces.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "sprite/message_texts.h"
#include "sprite/sprite_record.h"

namespace fenno {

namespace {

CPLOV* g_spriteEngine = nullptr;

template <typename T>
T* Query(IMainSystem* mainSystem, const common::GUID& guid) {
  return static_cast<T*>(mainSystem->QueryInterface(&guid));
}

}  // namespace

// ---- the sprite-number service

CGetSurface::CGetSurface(CSpriteManager* manager, CErrorMessage* reporter)
    : manager_(manager), reporter_(reporter) {
  if (reporter_ != nullptr) reporter_->AddRef();
}

CGetSurface::~CGetSurface() {
  common::SafeRelease(reporter_);
}

// Write access goes through GetSpriteSurfaceForWrite, while reading takes the surface straight
// from the record in the current table. A missing manager, view, record or surface ends in the
// same report and a null result.
ISurface* CGetSurface::Find(int32_t sprite, bool forWrite) {
  CSpriteViewState* view = manager_ != nullptr ? manager_->View() : nullptr;
  ISurface* surface = nullptr;
  if (view != nullptr) {
    if (forWrite) {
      surface = GetSpriteSurfaceForWrite(sprite, *view);
    } else if (const CSpriteRecord* record = FindSprite(sprite, view->current)) {
      surface = record->surface;
    }
  }
  if (surface == nullptr && reporter_ != nullptr) {
    reporter_->Report(common::FormatString(messages::sprite::kInvalidSpriteNumber, sprite));
  }
  return surface;
}

ISurface* CGetSurface::Change(int32_t sprite) {
  return Find(sprite, true);
}

ISurface* CGetSurface::ChangeForRead(int32_t sprite) {
  return Find(sprite, false);
}

// ---- the engine

void CPLOV::CFinalizer::OnExit() {
  // The owner is cleared before the call, so a second exit callback does nothing.
  if (CPLOV* owner = owner_) {
    owner_ = nullptr;
    owner->ReleaseDirect3DResources();
  }
}

CPLOV::CPLOV() : pluginManager_(new (std::nothrow) CDrawD3DPluginManager()) {}

CPLOV::~CPLOV() {
  TearDown();
  // A caller may still hold the plug-in manager; it then outlives the engine.
  common::SafeRelease(pluginManager_);
}

void CPLOV::TearDown() {
  // The plug-in manager keeps the service uncounted: it must not outlive its entry.
  // The manager is looked up afresh, as it may have gone first.
  drawpluginmanager::CApp* plugins = drawpluginmanager::GetDrawPluginManager();
  // drawPlugins_ is only compared here, not followed: the entries are touched only if the manager
  // now in place is the one Init used.
  if (numberService_ != nullptr && plugins != nullptr &&
      static_cast<IDrawPluginManager*>(plugins) == drawPlugins_) {
    // The casts must match those in Init, since two bases of one object can have different
    // addresses and the entries are compared as plain pointers.
    const struct {
      const common::GUID* guid;
      void* entry;
    } entries[] = {
        {&drawplugin::kChangeNumToISurfaceGuid, static_cast<IChangeNumToISurface*>(numberService_)},
        {&drawplugin::kChangeNumToISurface2Guid,
         static_cast<IChangeNumToISurface2*>(numberService_)},
    };
    for (const auto& e : entries) {
      // An entry that has since been replaced by another service is left alone.
      if (plugins->GetInterface(e.guid) == e.entry) plugins->RegisterInterface(e.guid, nullptr);
    }
  }
  drawPlugins_ = nullptr;
  common::SafeRelease(numberService_);
  // The old manager's listener leaves the graphics engine with it, so it never
  // draws again.
  if (pluginManager_ != nullptr) pluginManager_->SetManager(nullptr);
  // The view's reportError holds errors_ uncounted, so the manager goes before the reporter is
  // released.
  manager_.reset();
  common::SafeRelease(errors_);
}

// The result is false in every case, so Init can report and fail in one statement.
bool CPLOV::Report(const char* text) {
  if (errors_ != nullptr) errors_->Report(text);
  return false;
}

// The first failure returns false, and what was made by then stays until the next TearDown. A
// non-null Manager() therefore does not prove that Init succeeded.
bool CPLOV::Init(IMainSystem* mainSystem) {
  if (!common::RecordServiceCall("fenno::CPLOV::Init")) return false;
  // Run again by the script: the old manager and service go first, so no plug-in
  // keeps reaching a manager about to be replaced.
  TearDown();
  errors_ = new (std::nothrow) CErrorMessage();
  if (errors_ == nullptr || mainSystem == nullptr) return false;
  mainSystem_ = mainSystem;

  graph_ = graph::GetGraph();
  factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  drawPlugins_ = drawpluginmanager::GetDrawPluginManager(&drawplugin::kManagerReleasesPluginsGuid);
  if (graph_ == nullptr || factory_ == nullptr || drawPlugins_ == nullptr) return false;
  auto* mainSurface = Query<IMainSurface>(mainSystem, common::kMainSurfaceGuid);
  if (mainSurface == nullptr) return false;

  manager_ = std::unique_ptr<CSpriteManager>(new (std::nothrow) CSpriteManager());
  if (manager_ == nullptr) return false;
  timer_ = Query<ITimer>(mainSystem, common::kTimerGuid);
  vm_ = Query<IVM>(mainSystem, common::kVMGuid);
  mainWindow_ = Query<IMainWindow>(mainSystem, common::kMainWindow2Guid);
  if (mainWindow_ == nullptr) return false;
  auto* ini = Query<startup::ITrov0Ini2>(mainSystem, common::kTrov0Ini2Guid);
  if (ini == nullptr) return false;
  const char* codeName = ini->CodeName();
  auto* paths = Query<IZududPath>(mainSystem, common::kZududPathGuid);
  if (paths == nullptr) return false;

  // A missing timer or VM is reported as text, whereas the other required services fail without a
  // report.
  const std::string missing = MissingServicesText(timer_ != nullptr, vm_ != nullptr);
  if (!missing.empty()) return Report(missing.c_str());
  auto* debug = Query<IDebugMode>(mainSystem, common::kDebugModeGuid);
  // The service is optional: without it debug mode is off and UpdateMemory measures nothing.
  debugMode_ = debug != nullptr && debug->IsDebugMode();

  numberService_ = new (std::nothrow) CGetSurface(manager_.get(), errors_);
  if (numberService_ == nullptr) return false;
  errors_->SetVM(vm_);
  manager_->SetMainSystem(mainSystem);
  if (pluginManager_ != nullptr) pluginManager_->SetManager(manager_.get());
  if (!manager_->Init(mainSurface, graph_, factory_, timer_, paths,
                      codeName != nullptr ? codeName : "")) {
    return Report(messages::sprite::kManagerInitFailed);
  }
  manager_->View()->reportError = [errors = errors_](std::string_view text) {
    errors->Report(text);
  };
  if (!graph_->Init()) return Report(messages::sprite::kGraphInitFailed);

  // Registered only after the manager and the graph are initialised, so no plug-in reaches a
  // half-built manager through these entries.
  drawPlugins_->RegisterInterface(&drawplugin::kChangeNumToISurfaceGuid,
                                  static_cast<IChangeNumToISurface*>(numberService_));
  drawPlugins_->RegisterInterface(&drawplugin::kChangeNumToISurface2Guid,
                                  static_cast<IChangeNumToISurface2*>(numberService_));

  auto* callbacks = Query<ISetCallback>(mainSystem, common::kSetCallbackGuid);
  if (callbacks == nullptr) return false;
  // Once: the list would call a second entry of the same object again.
  if (!finalizerAdded_) {
    callbacks->Add(&finalizer_);
    finalizerAdded_ = true;
  }
  pacing_.Bind(timer_, mainWindow_);
  pacing_.ResetPacing();
  return true;
}

void CPLOV::UpdateMemory() {
  if (!debugMode_) return;
  currentMemory_ = common::GetWorkingSetMiB();
  // Readings of 120 and then 90 leave the peak at 120, and Init does not reset it.
  peakMemory_ = std::max(peakMemory_, currentMemory_);
}

bool CPLOV::Update() {
  const bool skipped = pacing_.CountFrameAndSkip();
  if (manager_ == nullptr) return false;
  // A skipped frame counts as success: it ticks the FPS but draws nothing and takes no memory
  // reading.
  if (skipped) {
    TickFPS(manager_->Fps());
    return true;
  }
  if (!manager_->DrawFrame()) return false;
  UpdateMemory();
  return true;
}

bool CPLOV::TransitionUpdate(float progress) {
  pacing_.CountFrame();
  if (manager_ == nullptr) return false;
  // Unlike in Update, the memory is read even when the drawing failed.
  const bool drawn = manager_->TransitionUpdate(progress);
  UpdateMemory();
  return drawn;
}

void CPLOV::ReleaseDirect3DResources() {
  // The exit callback can come after a later Init has failed, so the manager, listener and view
  // are each tested.
  if (manager_ == nullptr) return;
  if (CDXPlugin* listener = manager_->Listener()) listener->ReleaseResources();
  if (manager_->View() == nullptr) return;
  ReleaseTablePlugins(manager_->View()->current);
  ReleaseTablePlugins(manager_->View()->previous);
}

IDrawD3DPluginManager* CPLOV::GetDrawD3DPluginManager() {
  return pluginManager_;
}

bool CreateSpriteEngine() {
  // The old engine goes first, so a failure below leaves no engine at all.
  DestroySpriteEngine();
  auto* engine = new (std::nothrow) CPLOV();
  if (engine != nullptr && engine->GetDrawD3DPluginManager() == nullptr) {
    delete engine;
    engine = nullptr;
  }
  g_spriteEngine = engine;
  return engine != nullptr;
}

void DestroySpriteEngine() {
  // Deleting null does nothing, so this also works when no engine exists.
  delete g_spriteEngine;
  g_spriteEngine = nullptr;
}

CPLOV* GetSpriteEngine() {
  return g_spriteEngine;
}

IInterface* QueryDrawD3DPluginManager(const common::GUID& guid) {
  if (g_spriteEngine == nullptr || !(guid == kDrawD3DPluginManagerGuid)) return nullptr;
  IDrawD3DPluginManager* manager = g_spriteEngine->GetDrawD3DPluginManager();
  manager->AddRef();  // never null: the creator refuses an engine without one
  return manager;
}

}  // namespace fenno
