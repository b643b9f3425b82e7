// The shared poly data of one engine, cached by model name so that every scene
// instance of a model draws one copy. The model floor fills in the poly data itself
// (CPolyDataBase's Load); this floor owns its count and its place in the cache.
//
// Lock order: the cache lock before a poly data's lock, never the reverse. A poly
// data therefore reports itself idle only after leaving its own lock, and the cache
// never calls back into a poly data's Release.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

class IGraph;
class ISurfaceFactory;

namespace harroengine {

class CResourceCacheManager;
class CTextureCache;

// What a model load reads: its ".pol" bytes, its ".opr" property text (may be
// empty), the ".pol" file's name and the makers of its textures.
struct PolyDataSource {
  std::span<const uint8_t> pol;
  std::span<const uint8_t> opr;
  std::string_view polFileName;
  ISurfaceFactory* factory = nullptr;
  IGraph* graph = nullptr;
};

class CPolyDataBase {
 public:
  CPolyDataBase(std::string_view name, CResourceCacheManager* cache);
  CPolyDataBase(const CPolyDataBase&) = delete;
  CPolyDataBase& operator=(const CPolyDataBase&) = delete;

  int32_t AddRef();
  // The remaining count; deletes the object at 0. A release that leaves 1 (then
  // the cache's own reference) reports the name idle to the cache.
  int32_t Release();

  virtual bool Load(const PolyDataSource& source) = 0;

  const std::string& Name() const { return name_; }

 protected:
  virtual ~CPolyDataBase() = default;

 private:
  friend class CResourceCacheManager;
  // For the cache, under its lock. A true answer means the count is now 0 and the
  // cache deletes the object once it has left its lock.
  // Upkeep: drops the cache's reference only when it is the last one.
  bool ReleaseIfOnlyCached();
  // Purge: drops the cache's reference; no idle report follows any more.
  bool LeaveCache();

  std::mutex lock_;  // guards count_ and cache_
  int32_t count_ = 1;
  CResourceCacheManager* cache_;
  const std::string name_;
};

// Makes an empty poly data for a model name (count 1, the caller's); null when it
// cannot. The engine core passes the model floor's maker to its resource manager.
using PolyDataMaker = CPolyDataBase* (*)(std::string_view name, CTextureCache* textures,
                                         CResourceCacheManager* cache);

class CResourceCacheManager {
 public:
  CResourceCacheManager() = default;
  // Purges: poly data still held elsewhere live on outside the cache.
  virtual ~CResourceCacheManager();
  CResourceCacheManager(const CResourceCacheManager&) = delete;
  CResourceCacheManager& operator=(const CResourceCacheManager&) = delete;

  // The cached poly data with a reference for the caller, or null.
  CPolyDataBase* Find(std::string_view name);
  // Maps the name to the poly data with the cache's own reference; false (nothing
  // changed) when the name is already mapped.
  bool Insert(std::string_view name, CPolyDataBase* polyData);
  void MarkIdle(std::string_view name);
  // Once per frame: the poly data reported idle that nobody took again since are
  // destroyed. Only the names reported are looked at, never the whole cache.
  void Update();
  void Purge();

 private:
  std::mutex lock_;
  std::map<std::string, CPolyDataBase*, std::less<>> cache_;
  std::set<std::string, std::less<>> idle_;
};

}  // namespace harroengine
