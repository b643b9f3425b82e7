#include "engine3d/core/app.h"

#include <new>

#include "common/interface.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "sprite/sprite_engine.h"

namespace harroengine {
namespace {

CApp* g_app = nullptr;

}  // namespace

// ---- Plug-in --------------------------------------------------------------------

CPlugin::CPlugin() = default;
CPlugin::~CPlugin() = default;

int32_t CPlugin::AddRef() {
  return count_.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t CPlugin::Release() {
  const int32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left > 0) return left;
  delete this;  // the engine releases itself on the way
  return 0;
}

bool CPlugin::BuildView() {
  return engine_.Scene().renderMode <= 0 || engine_.BuildView();
}

bool CPlugin::DrawView() {
  return engine_.DrawView();
}

void CPlugin::BeginFrameOfViews() {
  // A view that draws nothing (render mode 0, suspended) is no view of the frame.
  const bool drawn = engine_.Scene().renderMode > 0 && !engine_.IsSuspended();
  BeginViewFrame(drawn ? engine_.ViewNumber() : -1);
}

void CPlugin::EndFrameOfViews() {
  EndViewFrame();
}

// ---- Application object -----------------------------------------------------------

CApp::CApp(IComponentSupplier* supplier) : supplier_(supplier) {}

CApp::~CApp() {
  ReleaseEveryPlugin();
  common::SafeRelease(manager_);
}

int32_t CApp::AddRef() {
  return ++count_;
}

int32_t CApp::Release() {
  if (count_ > 0) --count_;
  return count_;
}

void CApp::ReleaseResources() {
  for (CPlugin* plugin : plugins_) {
    if (plugin != nullptr) plugin->Engine().ReleaseResources();
  }
  DropGraphEngine();
}

IGraphEngine* CApp::AcquireGraphEngine() {
  if (!HoldGraphEngine()) return nullptr;
  graphEngine_->AddRef();
  return graphEngine_;
}

int32_t CApp::CreatePlugin() {
  if (supplier_ == nullptr || !HoldGraphEngine()) return -1;
  auto* plugin = new CPlugin();
  plugin->Engine().SetGraphEngineSource(this);
  if (!plugin->Engine().Init(graphEngine_, supplier_)) {
    plugin->Release();
    return -1;
  }
  plugins_.push_back(plugin);
  const auto index = static_cast<int32_t>(plugins_.size()) - 1;
  plugin->Engine().SetViewNumber(index);
  return index;
}

bool CApp::ReleasePlugin(int32_t index) {
  if (index < 0 || index >= GetNumofPlugin()) return false;
  CPlugin*& plugin = plugins_[index];
  if (plugin == nullptr) return true;
  if (manager_ != nullptr) {
    manager_->ReleasePlugin(plugin->SpriteNumber());
    manager_->RemovePlugin(plugin);
  }
  LetGo(plugin);
  return true;
}

bool CApp::BindPlugin(int32_t index, int32_t sprite) {
  CPlugin* plugin = GetPlugin(index);
  if (plugin == nullptr) return false;
  if (manager_ != nullptr) {
    manager_->ReleasePlugin(plugin->SpriteNumber());
    manager_->SetPlugin(sprite, plugin);  // refused for a sprite not made yet
  }
  plugin->SetSpriteNumber(sprite);
  return true;
}

bool CApp::UnbindPlugin(int32_t index) {
  CPlugin* plugin = GetPlugin(index);
  if (plugin == nullptr) return false;
  if (manager_ != nullptr) manager_->ReleasePlugin(plugin->SpriteNumber());
  return true;
}

bool CApp::SetRenderMode(int32_t index, int32_t mode) {
  CPlugin* plugin = GetPlugin(index);
  if (plugin == nullptr) return false;
  CGossaEngine& engine = plugin->Engine();
  if (mode <= 0) {
    engine.SetDrawMode(mode);
    DetachAllPlugins();
    return true;
  }
  if (!AttachToGraphEngine()) {
    ReportEngineError("%s", messages::engine3d::kRenderModeSwitchFailed);
    return true;
  }
  const bool wasOff = engine.Scene().renderMode <= 0;
  engine.SetDrawMode(mode);
  if (wasOff) AttachAllPlugins();
  return true;
}

void CApp::ReleaseEveryPlugin() {
  for (CPlugin*& plugin : plugins_) LetGo(plugin);
  plugins_.clear();
  DropGraphEngine();
}

CPlugin* CApp::GetPlugin(int32_t index) const {
  if (index < 0 || index >= GetNumofPlugin()) return nullptr;
  return plugins_[index];
}

CGossaEngine* CApp::GetEngine(int32_t index) const {
  CPlugin* plugin = GetPlugin(index);
  return plugin != nullptr ? &plugin->Engine() : nullptr;
}

void CApp::LetGo(CPlugin*& plugin) {
  if (plugin == nullptr) return;
  // A sprite may carry the plug-in on after the CApp is gone.
  plugin->Engine().SetGraphEngineSource(nullptr);
  common::SafeRelease(plugin);
}

bool CApp::HoldGraphEngine() {
  if (graphEngine_ != nullptr) return true;
  IMainSystem* system = supplier_ != nullptr ? supplier_->GetMainSystem() : nullptr;
  if (system == nullptr) return false;
  // The answer carries the reference the CApp keeps.
  graphEngine_ = static_cast<IGraphEngine*>(system->QueryInterface(&common::kGraphEngineGuid));
  return graphEngine_ != nullptr;
}

void CApp::DropGraphEngine() {
  // The graphics engine borrows its listeners: it must not keep one that may die.
  if (listening_ && graphEngine_ != nullptr) graphEngine_->RemoveDXPlugin(this);
  listening_ = false;
  common::SafeRelease(graphEngine_);
}

bool CApp::AttachToGraphEngine() {
  if (!HoldGraphEngine() || !graphEngine_->CreateDevice()) return false;
  // A second registration of the same listener is ignored by the engine.
  if (graphEngine_->AddDXPlugin(this)) listening_ = true;
  if (manager_ == nullptr) {
    manager_ = static_cast<fenno::IDrawD3DPluginManager*>(
        supplier_->QueryInterface(&fenno::kDrawD3DPluginManagerGuid));
  }
  return manager_ != nullptr;
}

void CApp::AttachAllPlugins() {
  for (CPlugin* plugin : plugins_) {
    if (plugin != nullptr) manager_->SetPlugin(plugin->SpriteNumber(), plugin);
  }
}

void CApp::DetachAllPlugins() {
  if (manager_ == nullptr) return;
  for (CPlugin* plugin : plugins_) {
    if (plugin != nullptr) manager_->ReleasePlugin(plugin->SpriteNumber());
  }
}

// ---- Component --------------------------------------------------------------------

bool CreateApp(IComponentSupplier* supplier) {
  DestroyApp();
  g_app = new (std::nothrow) CApp(supplier);
  return g_app != nullptr;
}

void DestroyApp() {
  delete g_app;
  g_app = nullptr;
}

CApp* GetApp() {
  return g_app;
}

}  // namespace harroengine
