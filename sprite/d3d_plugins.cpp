#include "sprite/d3d_plugins.h"

#include "common/messages.h"
#include "sprite/d3d_sprite_view.h"
#include "sprite/message_texts.h"
#include "sprite/sprite_manager.h"

namespace fenno {

// ---- the plug-in registry

bool CDrawD3DPluginManager::SetPlugin(int32_t sprite, IDrawD3DPlugin* plugin) {
  if (manager_ == nullptr || manager_->View() == nullptr) return false;
  return SetSpritePlugin(sprite, plugin, manager_->View()->current);
}

bool CDrawD3DPluginManager::ReleasePlugin(int32_t sprite) {
  return SetPlugin(sprite, nullptr);
}

bool CDrawD3DPluginManager::RemovePlugin(IDrawD3DPlugin* plugin) {
  if (manager_ == nullptr || manager_->View() == nullptr) return true;
  RemovePluginFromTable(manager_->View()->current, plugin);
  RemovePluginFromTable(manager_->View()->previous, plugin);
  // A plug-in made later at the same address is another cause.
  manager_->D3DNotices().ForgetPlugin(plugin);
  if (CD3DSpriteView* view = manager_->D3DView()) {
    RemovePluginFromBatch(view->current, plugin);
    RemovePluginFromBatch(view->previous, plugin);
  }
  return true;
}

bool CDrawD3DPluginManager::HasPlugin(int32_t sprite) {
  if (manager_ == nullptr || manager_->View() == nullptr) return false;
  const CSpriteRecord* record = FindSprite(sprite, manager_->View()->current);
  return record != nullptr && record->Look().plugin != nullptr;
}

// ---- the listener

CDXPlugin::~CDXPlugin() {
  ReleaseResources();
}

bool CDXPlugin::Draw() {
  CD3DSpriteView* view = manager_ != nullptr ? manager_->D3DView() : nullptr;
  if (view == nullptr) return true;
  using Step = CD3DFailureNotices::Step;
  if (engine_ != nullptr && DrawD3DSpriteView(*view, engine_)) {
    view->notices->Forget(Step::kDraw);
    return true;
  }
  // A draw that fails at every present is told once, until one succeeds.
  ReportD3DFailure(view->notices.get(), Step::kDraw, messages::sprite::kD3DViewDrawFailed);
  return false;
}

void CDXPlugin::ReleaseResources() {
  if (CD3DSpriteView* view = manager_ != nullptr ? manager_->D3DView() : nullptr) {
    view->ReleaseResources();
  }
  if (engine_ == nullptr) return;
  if (registered_) engine_->RemoveDXPlugin(this);
  registered_ = false;
  common::SafeRelease(engine_);
}

bool CDXPlugin::RegisterDXPlugin(IMainSystem* mainSystem) {
  if (engine_ == nullptr) {
    if (mainSystem == nullptr) return false;
    // The answer carries a reference for the caller: the listener keeps it.
    engine_ = static_cast<IGraphEngine*>(mainSystem->QueryInterface(&common::kGraphEngineGuid));
    if (engine_ == nullptr) return false;
    if (!engine_->CreateDevice()) {
      common::SafeRelease(engine_);
      return false;
    }
  }
  registered_ = engine_->AddDXPlugin(this);
  return registered_;
}

}  // namespace fenno
