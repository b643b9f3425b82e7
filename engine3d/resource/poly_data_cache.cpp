#include "engine3d/resource/poly_data_cache.h"

#include <utility>
#include <vector>

namespace harroengine {

CPolyDataBase::CPolyDataBase(std::string_view name, CResourceCacheManager* cache)
    : cache_(cache), name_(name) {}

int32_t CPolyDataBase::AddRef() {
  std::lock_guard<std::mutex> guard(lock_);
  return ++count_;
}

int32_t CPolyDataBase::Release() {
  std::unique_lock<std::mutex> guard(lock_);
  const int32_t left = --count_;
  CResourceCacheManager* cache = left == 1 ? cache_ : nullptr;
  // Copied now: once the lock is left, the cache's upkeep or a purge may delete us.
  const std::string name = cache != nullptr ? name_ : std::string();
  guard.unlock();
  if (left == 0) {
    delete this;
    return 0;
  }
  // Reported after leaving our lock, as the lock order wants (see the header).
  if (cache != nullptr) cache->MarkIdle(name);
  return left;
}

bool CPolyDataBase::ReleaseIfOnlyCached() {
  std::lock_guard<std::mutex> guard(lock_);
  if (count_ != 1) return false;
  count_ = 0;
  return true;
}

bool CPolyDataBase::LeaveCache() {
  std::lock_guard<std::mutex> guard(lock_);
  cache_ = nullptr;
  return --count_ == 0;
}

CResourceCacheManager::~CResourceCacheManager() {
  Purge();
}

CPolyDataBase* CResourceCacheManager::Find(std::string_view name) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = cache_.find(name);
  if (found == cache_.end()) return nullptr;
  found->second->AddRef();
  return found->second;
}

bool CResourceCacheManager::Insert(std::string_view name, CPolyDataBase* polyData) {
  std::lock_guard<std::mutex> guard(lock_);
  if (cache_.contains(name)) return false;
  polyData->AddRef();
  cache_.emplace(name, polyData);
  return true;
}

void CResourceCacheManager::MarkIdle(std::string_view name) {
  std::lock_guard<std::mutex> guard(lock_);
  idle_.emplace(name);
}

void CResourceCacheManager::Update() {
  std::vector<CPolyDataBase*> doomed;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const std::string& name : idle_) {
      const auto found = cache_.find(name);
      // Taken again since it was reported: it keeps its entry.
      if (found == cache_.end() || !found->second->ReleaseIfOnlyCached()) continue;
      doomed.push_back(found->second);
      cache_.erase(found);
    }
    idle_.clear();
  }
  // Unmapped and at count 0: nobody can reach them, so they die outside the lock.
  for (CPolyDataBase* polyData : doomed) delete polyData;
}

void CResourceCacheManager::Purge() {
  std::vector<CPolyDataBase*> doomed;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [name, polyData] : cache_) {
      if (polyData->LeaveCache()) doomed.push_back(polyData);
    }
    cache_.clear();
  }
  // Those still held elsewhere live on outside the cache; idle names stay and find
  // nothing at the next upkeep.
  for (CPolyDataBase* polyData : doomed) delete polyData;
}

}  // namespace harroengine
