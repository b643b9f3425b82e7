// One engine's shared textures: each image file (or image pair) of the 3D data is
// decoded once and held in a reference-counted entry, together with a copy reduced
// by the scene's texture resolution level. Keys are the exact name bytes
// (case-sensitive): two spellings of one file are two entries.
//
// Getters run on the main thread and on loader threads; the cache lock is held for
// a whole getter, decoding included. Lock order: resource manager, cache, then the
// archive or an entry.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/surface.h"

namespace harroengine {

class CResourceManager;

class CTextureCacheEntry {
 public:
  // Count 1, empty; a stand-alone entry until a cache maps it.
  CTextureCacheEntry() = default;
  CTextureCacheEntry(const CTextureCacheEntry&) = delete;
  CTextureCacheEntry& operator=(const CTextureCacheEntry&) = delete;

  int32_t AddRef();
  // The remaining count; the entry is destroyed at 0.
  int32_t Release();
  int32_t Count();

  // Each loader drops the entry's surfaces first and fails without a resource
  // manager, without a surface, or when the reduction fails. Sizes that are not
  // powers of two are reported (LoadTexture only when `check`) and still used.
  bool LoadTexture(std::string_view name, bool check);
  bool LoadTextureWithAlphaMap(std::string_view name, std::string_view alphaName);
  bool LoadNormalTexture(std::string_view name);
  bool LoadNormalTexturePair(std::string_view name, std::string_view heightName);
  // "CG\CG%05d.png"; reduced one level less than file textures; no name.
  bool LoadCGTexture(int32_t number);
  // Takes a reference on a surface made elsewhere (an atlas page).
  bool SetTexture(ISurface* surface, std::string_view name);

  // Takes the level and makes the reduced copy again; false when that fails.
  bool SetResolutionLevel(int32_t level);

  void SetResourceManager(CResourceManager* manager) { manager_ = manager; }
  void SetLevelOffset(int32_t offset) { levelOffset_ = offset; }

  ISurface* GetSurface() const { return surface_; }
  ISurface* GetReducedSurface() const { return reduced_; }
  // What meshes draw with: the reduced copy while there is one.
  ISurface* GetDrawSurface() const { return reduced_ != nullptr ? reduced_ : surface_; }
  bool HasAlphaChannel() const { return alpha_; }
  bool HasHeightInAlpha() const { return height_; }
  const std::string& Name() const { return name_; }
  uint32_t NameHash() const { return nameHash_; }
  int32_t ResolutionLevel() const { return level_; }
  int32_t LevelOffset() const { return levelOffset_; }

 private:
  enum class SizeWarning { kNone, kTexture, kNormalTexture };

  ~CTextureCacheEntry();
  void ReleaseSurfaces();
  void SetName(std::string_view name);
  // Drops the surfaces and takes the name; false without a resource manager.
  bool Begin(std::string_view name);
  // Takes the loaded surface (may be null) and the flags, warns about the size, then
  // reduces the surface.
  bool Finish(ISurface* surface, bool alpha, bool height, SizeWarning warning);
  bool Reduce();

  std::mutex lock_;  // guards the count
  int32_t count_ = 1;
  ISurface* surface_ = nullptr;
  ISurface* reduced_ = nullptr;
  bool alpha_ = false;
  bool height_ = false;
  std::string name_;
  uint32_t nameHash_ = 0;
  int32_t level_ = 0;
  int32_t levelOffset_ = 0;
  CResourceManager* manager_ = nullptr;
};

class CTextureCache {
 public:
  CTextureCache() = default;
  // Releases the cache's reference of every entry.
  ~CTextureCache();
  CTextureCache(const CTextureCache&) = delete;
  CTextureCache& operator=(const CTextureCache&) = delete;

  // Set by the engine core right after both exist; not owned.
  void SetResourceManager(CResourceManager* manager) { manager_ = manager; }
  CResourceManager* GetResourceManager() const { return manager_; }

  // Each a reference for the caller, or null; a failed load caches nothing. Plain and
  // normal textures share one key space (the name), as do alpha-map and normal pairs
  // (name + "+" + second name).
  CTextureCacheEntry* GetTexture(std::string_view name, bool check);
  CTextureCacheEntry* GetNormalTexture(std::string_view name);
  CTextureCacheEntry* GetTextureWithAlphaMap(std::string_view name, std::string_view alphaName);
  CTextureCacheEntry* GetNormalTexturePair(std::string_view name, std::string_view heightName);
  // Key "CGTexture/%d".
  CTextureCacheEntry* GetCGTexture(int32_t number);

  // Drops the entries only the cache holds.
  void Purge();
  // Reduces every entry again for a new level; the first failure stops the walk and
  // keeps the cache's level (entries already visited keep the new one).
  bool SetResolutionLevel(int32_t level);
  int32_t ResolutionLevel() const { return level_; }
  size_t EntryCount();

 private:
  CTextureCacheEntry* Get(std::string key, int32_t levelOffset,
                          const std::function<bool(CTextureCacheEntry&)>& load);

  std::mutex lock_;
  std::map<std::string, CTextureCacheEntry*, std::less<>> entries_;
  int32_t level_ = 0;
  CResourceManager* manager_ = nullptr;
};

// A texture animation's frames, each a reference of its holder.
using TextureEntryList = std::vector<CTextureCacheEntry*>;

// The texture of `name` (paired with `alphaName` when given) and its numbered
// follow-ups "tex[1].png", "tex[2].png", … while they exist (the extension
// lower-cased). Only a failure of the first is reported and fails.
bool LoadTextureSequence(TextureEntryList& list, std::string_view name, std::string_view alphaName,
                         CTextureCache& cache);
// The numbered name of a sequence frame: "tex.PNG" and 2 give "tex[2].png".
std::string MakeSequenceFrameName(std::string_view name, int32_t number);
void ReleaseTextureEntryList(TextureEntryList& list);
// Also gives the list's storage back.
void FreeTextureEntryList(TextureEntryList& list);

}  // namespace harroengine
