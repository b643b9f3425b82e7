#include "graphics/device/texture_manager.h"

#include <algorithm>
#include <vector>

#include "graphics/device/graph_engine.h"

namespace graphengine {

CCachedTexture::CCachedTexture(CTextureManager* manager, ITexture* inner)
    : manager_(manager), inner_(inner) {
  inner_->AddRef();
}

CCachedTexture::~CCachedTexture() {
  common::SafeRelease(inner_);
}

int32_t CCachedTexture::AddRef() {
  return ++refCount_;
}

int32_t CCachedTexture::Release() {
  const int32_t left = --refCount_;
  if (left == 0) {
    delete this;
    return 0;
  }
  if (left == 1 && manager_ != nullptr) manager_->MarkPending(this);
  return left;
}

// A shared texture is never changed by one of its users.
bool CCachedTexture::CreateFromSurface(ISurface*, bool) {
  return false;
}
void CCachedTexture::ReleaseResource() {}
bool CCachedTexture::Upload() {
  return false;
}

bool CCachedTexture::IsCreated() {
  return inner_->IsCreated();
}
bool CCachedTexture::HasPixel() {
  return inner_->HasPixel();
}
bool CCachedTexture::HasAlpha() {
  return inner_->HasAlpha();
}
int32_t CCachedTexture::GetTextureWidth() {
  return inner_->GetTextureWidth();
}
int32_t CCachedTexture::GetTextureHeight() {
  return inner_->GetTextureHeight();
}
int32_t CCachedTexture::GetWidth() {
  return inner_->GetWidth();
}
int32_t CCachedTexture::GetHeight() {
  return inner_->GetHeight();
}
bool CCachedTexture::SetToStage(int32_t stage) {
  return inner_->SetToStage(stage);
}

ITexture* CTextureManager::GetCachedTexture(ISurface* surface, bool mipMaps) {
  if (engine_ == nullptr || surface == nullptr) return nullptr;
  if (auto found = entries_.find(surface); found != entries_.end()) {
    found->second->AddRef();
    return found->second;
  }
  ITexture* texture = engine_->CreateTexture();
  if (texture == nullptr) return nullptr;
  if (!texture->CreateFromSurface(surface, mipMaps)) {
    texture->Release();
    return nullptr;
  }
  auto* cached = new CCachedTexture(this, texture);
  texture->Release();  // now held by its manager and by the wrapper
  surface->AddRef();
  entries_.emplace(surface, cached);
  cached->AddRef();  // the caller's; the map keeps the first
  return cached;
}

void CTextureManager::Purge() {
  if (pending_.empty()) return;
  std::set<CCachedTexture*> pending;
  pending.swap(pending_);
  for (CCachedTexture* cached : pending) {
    // Looked up before it is touched: only a wrapper the map holds is known alive.
    auto at = std::find_if(entries_.begin(), entries_.end(),
                           [cached](const auto& entry) { return entry.second == cached; });
    if (at == entries_.end() || cached->GetRefCount() != 1) continue;
    ISurface* surface = at->first;
    entries_.erase(at);
    cached->manager_ = nullptr;
    cached->Release();
    surface->Release();
  }
}

void CTextureManager::Clear() {
  std::map<ISurface*, CCachedTexture*> entries;
  entries.swap(entries_);
  pending_.clear();
  for (auto& [surface, cached] : entries) {
    // A wrapper a caller still holds must not reach back into a dead cache.
    cached->manager_ = nullptr;
    cached->Release();
    surface->Release();
  }
}

}  // namespace graphengine
