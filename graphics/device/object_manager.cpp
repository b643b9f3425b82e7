#include "graphics/device/object_manager.h"

#include <algorithm>

namespace graphengine {

int32_t CManagedObject::ReleaseManaged() {
  const int32_t left = --refCount_;
  if (left == 0) {
    // Only a caller releasing once too often gets here while still listed.
    if (manager_ != nullptr) manager_->Forget(this);
    delete this;
    return 0;
  }
  if (left == 1 && manager_ != nullptr) {
    manager_->MarkPending(this);
    OnOnlyManagerHolds();
  }
  return left;
}

void CManagedObject::DetachFromEngine() {
  if (engine_ != nullptr) ReleaseForDeviceLoss();
  engine_ = nullptr;
  manager_ = nullptr;
}

CObjectManagerBase::~CObjectManagerBase() {
  ReleaseEveryObject();
}

void CObjectManagerBase::Add(CManagedObject* object) {
  object->manager_ = this;
  object->AddRefManaged();
  live_.push_back(object);
}

void CObjectManagerBase::MarkPending(CManagedObject* object) {
  pending_.insert(object);
}

void CObjectManagerBase::Forget(CManagedObject* object) {
  std::erase(live_, object);
  pending_.erase(object);
}

bool CObjectManagerBase::IsListed(const CManagedObject* object) const {
  return std::find(live_.begin(), live_.end(), object) != live_.end();
}

void CObjectManagerBase::Purge() {
  if (pending_.empty()) return;
  // A dying object may release others of this kind; they wait for the next purge
  // instead of changing the set under the walk.
  std::set<CManagedObject*> pending;
  pending.swap(pending_);
  for (CManagedObject* object : pending) {
    auto at = std::find(live_.begin(), live_.end(), object);
    // Looked up before it is touched: only listed objects are known to be alive.
    if (at == live_.end() || object->refCount_ != 1) continue;
    live_.erase(at);
    object->manager_ = nullptr;
    object->ReleaseManaged();
  }
}

void CObjectManagerBase::ReleaseForDeviceLoss() {
  for (CManagedObject* object : live_) object->ReleaseForDeviceLoss();
}

bool CObjectManagerBase::RestoreAfterDeviceLoss() {
  for (CManagedObject* object : live_) {
    if (!object->RestoreAfterDeviceLoss()) return false;
  }
  return true;
}

void CObjectManagerBase::ReleaseEveryObject() {
  std::vector<CManagedObject*> live;
  live.swap(live_);
  pending_.clear();
  for (CManagedObject* object : live) {
    object->manager_ = nullptr;
    if (object->refCount_ > 1) {
      object->DetachFromEngine();
      object->ReleaseManaged();
    } else {
      object->ReleaseManaged();
    }
  }
}

int32_t CObjectManagerBase::GetUsedBytes() const {
  int64_t total = 0;
  for (CManagedObject* object : live_) total += object->GetUsedBytes();
  return ClampToInt32(total);
}

}  // namespace graphengine
