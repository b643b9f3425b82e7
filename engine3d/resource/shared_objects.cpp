/*
 * Counts references on per-surface records and keeps them in a map under one lock. Acquire hands
 * out a record that may have no texture yet, UpdateTextures fills it in later, and Purge drops it
 * once its count is back to the registry's own reference. The map holds one reference on the
 * surface and one on the record, and both Purge and Clear give the two back. The thread functions
 * are thin wrappers around one slot.
 */
#include "engine3d/resource/shared_objects.h"

#include <utility>

#include "graphics/device/graph_interfaces.h"

namespace harroengine {

CSharedObject::~CSharedObject() {
  common::SafeRelease(texture_);
}

int32_t CSharedObject::AddRef() {
  return count_.Increment();
}

int32_t CSharedObject::Release() {
  const int32_t left = count_.Decrement();
  if (left == 0) delete this;
  return left;
}

CSharedObjectRegistry::~CSharedObjectRegistry() {
  Clear();
}

CSharedObject* CSharedObjectRegistry::Acquire(ISurface* surface) {
  if (surface == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = records_.find(surface);
  if (found != records_.end()) {
    found->second->AddRef();
    return found->second;
  }
  auto* record = new CSharedObject();
  // The map is keyed by address, so the surface has to stay alive: were it freed, a new surface at
  // the same address would be given this record's texture.
  surface->AddRef();
  record->AddRef();  // one for the registry, one for the caller
  records_.emplace(surface, record);
  return record;
}

void CSharedObjectRegistry::Purge() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = records_.begin(); it != records_.end();) {
    // A count of 1 is the registry's alone: every other holder acquired its
    // reference under this lock, so none can appear now.
    if (it->second->count_.Count() != 1) {
      ++it;
      continue;
    }
    it->first->Release();
    it->second->Release();
    it = records_.erase(it);
  }
}

bool CSharedObjectRegistry::UpdateTextures(IGraphEngine* engine) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& [surface, record] : records_) {
    // A failure ends the pass. The next call skips the records already done here, as long as the
    // device has kept their textures.
    if (record->texture_ != nullptr && record->texture_->IsCreated()) continue;
    common::SafeRelease(record->texture_);
    record->texture_ = engine->CreateTexture();
    if (record->texture_ == nullptr || !record->texture_->CreateFromSurface(surface, true))
      return false;
  }
  return true;
}

void CSharedObjectRegistry::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& [surface, record] : records_) {
    surface->Release();
    // A record that a mesh still holds outlives this, since only the registry's reference goes;
    // the mesh's own Release frees it.
    record->Release();
  }
  records_.clear();
}

void ResizeSharedObjectVector(SharedObjectVector& vector, size_t count) {
  vector.resize(count, nullptr);
}

void ReleaseSharedObjectVector(SharedObjectVector& vector) {
  for (CSharedObject*& record : vector) common::SafeRelease(record);
  vector.clear();
}

void FreeSharedObjectVector(SharedObjectVector& vector) {
  ReleaseSharedObjectVector(vector);
  vector.shrink_to_fit();
}

bool StartLoaderThread(common::ThreadSlot& slot, common::ThreadProc procedure, void* argument) {
  return common::StartThread(slot, procedure, argument);
}

bool CloseThreadHandle(common::ThreadSlot& slot) {
  if (!slot) return false;
  slot.reset();
  return true;
}

bool IsLoaderThreadRunning(common::ThreadSlot& slot) {
  return slot && !slot->Wait(0);
}

void FinishLoaderThread(common::ThreadSlot& slot) {
  // An empty slot skips the wait, so this can be called whether or not a loader was started.
  if (slot) common::JoinWait([&slot](int32_t ms) { return slot->Wait(ms); }, "a 3D loader");
  CloseThreadHandle(slot);
}

}  // namespace harroengine
