/*
 * Loads texture surfaces once per key, shares them by reference count and keeps a reduced copy
 * beside the full one when the resolution level asks for it. The cache's public getters build a
 * key and a loader and pass both to Get, which finds or makes the entry under the cache's lock. An
 * entry's loader runs Begin, obtains a surface and ends in Finish, which stores it and calls
 * Reduce; level offset, manager and level must therefore be set before loading. The sequence
 * functions gather numbered frames into a list that owns one reference for each element.
 */
#include "engine3d/resource/texture_cache.h"

#include <zlib.h>

#include <limits>
#include <string>
#include <utility>

#include "common/messages.h"
#include "common/path.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/resource/texture_surfaces.h"

namespace harroengine {
namespace {

// Number 7 gives the file CG\CG00007.png, padded to five digits, and the key CGTexture/7 without
// padding.
constexpr char kCGTextureFormat[] = "CG\\CG%05d.png";
constexpr char kCGTextureKeyFormat[] = "CGTexture/%d";

bool IsPowerOfTwo(int32_t size) {
  // A power of two has one bit set, so 64 & 63 is 0 while 96 & 95 is 64. Zero would pass the bit
  // test and is ruled out first.
  return size > 0 && (size & (size - 1)) == 0;
}

}  // namespace

// ---- entry

CTextureCacheEntry::~CTextureCacheEntry() {
  ReleaseSurfaces();
}

int32_t CTextureCacheEntry::AddRef() {
  std::lock_guard<std::mutex> guard(lock_);
  return ++count_;
}

int32_t CTextureCacheEntry::Count() {
  std::lock_guard<std::mutex> guard(lock_);
  return count_;
}

int32_t CTextureCacheEntry::Release() {
  int32_t left = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    left = --count_;
  }
  // Deleted outside the block above, because the guard has to unlock lock_ before the entry that
  // contains it is destroyed.
  if (left == 0) delete this;
  return left;
}

void CTextureCacheEntry::ReleaseSurfaces() {
  common::SafeRelease(reduced_);
  common::SafeRelease(surface_);
}

void CTextureCacheEntry::SetName(std::string_view name) {
  name_.assign(name);
  // An empty name, as LoadCGTexture passes, gets hash 0 without calling crc32.
  nameHash_ = name.empty()
                  ? 0
                  : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(name.data()),
                                                static_cast<uInt>(name.size())));
}

bool CTextureCacheEntry::Begin(std::string_view name) {
  // The old surfaces go first, even without a manager, so a load that obtains no surface leaves
  // the entry empty and not with its earlier picture.
  ReleaseSurfaces();
  SetName(name);
  return manager_ != nullptr;
}

bool CTextureCacheEntry::Finish(ISurface* surface, bool alpha, bool height, SizeWarning warning) {
  // Takes over the caller's reference. The surface stays in the entry even when Reduce fails
  // below, and ReleaseSurfaces gives it back.
  surface_ = surface;
  alpha_ = alpha;
  height_ = height;
  if (surface_ == nullptr) return false;
  // A side that is no power of two is at most reported; the load goes on with the surface as it
  // is.
  if (!IsPowerOfTwo(surface_->GetWidth()) || !IsPowerOfTwo(surface_->GetHeight())) {
    if (warning == SizeWarning::kTexture) {
      ReportEngineError(messages::engine3d::kTextureNotPowerOfTwo,
                        common::ShownPath(name_).c_str());
    } else if (warning == SizeWarning::kNormalTexture) {
      ReportEngineError(messages::engine3d::kNormalTextureNotPowerOfTwo,
                        common::ShownPath(name_).c_str());
    }
  }
  return Reduce();
}

bool CTextureCacheEntry::Reduce() {
  common::SafeRelease(reduced_);
  // 64 bits: the level comes from a script and may be anything.
  const int64_t shift = int64_t{level_} + levelOffset_;
  if (shift <= 0) return true;
  if (surface_ == nullptr || manager_ == nullptr) return false;
  // Made from the full surface each time, so a change from level 3 to level 1 is not limited by
  // the earlier reduction.
  reduced_ = MakeReducedSurface(surface_, shift, manager_->GetSurfaceFactory());
  return reduced_ != nullptr;
}

bool CTextureCacheEntry::LoadTexture(std::string_view name, bool check) {
  if (!Begin(name)) return false;
  ISurface* surface = manager_->DecodeCGFile(name);
  // A null surface is passed on as well; Finish turns it into the false result.
  return Finish(surface, surface != nullptr && surface->HasAlpha(), false,
                check ? SizeWarning::kTexture : SizeWarning::kNone);
}

bool CTextureCacheEntry::LoadTextureWithAlphaMap(std::string_view name,
                                                 std::string_view alphaName) {
  if (!Begin(name)) return false;
  return Finish(manager_->LoadAlphaMapSurface(name, alphaName), true, false, SizeWarning::kTexture);
}

bool CTextureCacheEntry::LoadNormalTexture(std::string_view name) {
  if (!Begin(name)) return false;
  return Finish(manager_->LoadNormalSurface(name), false, false, SizeWarning::kNormalTexture);
}

bool CTextureCacheEntry::LoadNormalTexturePair(std::string_view name, std::string_view heightName) {
  if (!Begin(name)) return false;
  return Finish(manager_->LoadNormalPairSurface(name, heightName), false, true,
                SizeWarning::kNormalTexture);
}

bool CTextureCacheEntry::LoadCGTexture(int32_t number) {
  if (!Begin({})) return false;
  ISurface* surface = manager_->DecodeCGFile(common::FormatString(kCGTextureFormat, number));
  return Finish(surface, surface != nullptr && surface->HasAlpha(), false, SizeWarning::kNone);
}

bool CTextureCacheEntry::SetTexture(ISurface* surface, std::string_view name) {
  Begin(name);  // needs no manager: the surface is made
  // Finish takes over one reference and the caller keeps its own, so one is added here. The
  // loaders above hand over the reference they were given.
  if (surface != nullptr) surface->AddRef();
  // With a shift above 0, Reduce still needs the manager for its surface factory, and without one
  // the result is false.
  return Finish(surface, surface != nullptr && surface->HasAlpha(), false, SizeWarning::kNone);
}

bool CTextureCacheEntry::SetResolutionLevel(int32_t level) {
  level_ = level;
  return surface_ == nullptr || Reduce();
}

// ---- cache

CTextureCache::~CTextureCache() {
  // Gives back the cache's own references; an entry held elsewhere lives on until its last holder
  // releases it.
  for (auto& [key, entry] : entries_) entry->Release();
}

CTextureCacheEntry* CTextureCache::Get(std::string key, int32_t levelOffset,
                                       const std::function<bool(CTextureCacheEntry&)>& load) {
  // Held during the load too, so when two threads ask for one key the second waits and then finds
  // the entry. The mutex is not recursive: a loader must not call back into the cache.
  std::lock_guard<std::mutex> guard(lock_);
  if (auto found = entries_.find(key); found != entries_.end()) {
    found->second->AddRef();
    return found->second;
  }
  auto* entry = new CTextureCacheEntry();
  entry->SetLevelOffset(levelOffset);
  entry->SetResourceManager(manager_);
  // Without a surface yet this only takes the level; the loader reduces.
  entry->SetResolutionLevel(level_);
  if (!load(*entry)) {
    // Drops the entry's one reference and so frees it. The failure is not remembered, and the next
    // request for the key loads again.
    entry->Release();
    return nullptr;
  }
  // The reference a new entry starts with stays with the cache; this one is the caller's.
  entry->AddRef();
  entries_.emplace(std::move(key), entry);
  return entry;
}

CTextureCacheEntry* CTextureCache::GetTexture(std::string_view name, bool check) {
  // The key does not include check, so the flag matters only to the request that loads the file.
  // An entry found in the cache is returned without another size report.
  return Get(std::string(name), 0,
             [&](CTextureCacheEntry& e) { return e.LoadTexture(name, check); });
}

CTextureCacheEntry* CTextureCache::GetNormalTexture(std::string_view name) {
  return Get(std::string(name), 0,
             [&](CTextureCacheEntry& e) { return e.LoadNormalTexture(name); });
}

CTextureCacheEntry* CTextureCache::GetTextureWithAlphaMap(std::string_view name,
                                                          std::string_view alphaName) {
  // "a.png" with the alpha map "b.png" is kept under "a.png+b.png", apart from "a.png" loaded
  // alone.
  return Get(std::string(name) + "+" + std::string(alphaName), 0,
             [&](CTextureCacheEntry& e) { return e.LoadTextureWithAlphaMap(name, alphaName); });
}

CTextureCacheEntry* CTextureCache::GetNormalTexturePair(std::string_view name,
                                                        std::string_view heightName) {
  return Get(std::string(name) + "+" + std::string(heightName), 0,
             [&](CTextureCacheEntry& e) { return e.LoadNormalTexturePair(name, heightName); });
}

CTextureCacheEntry* CTextureCache::GetCGTexture(int32_t number) {
  // Numbered CG textures are pictures of the scene's size: one level less reduced.
  return Get(common::FormatString(kCGTextureKeyFormat, number), -1,
             [&](CTextureCacheEntry& e) { return e.LoadCGTexture(number); });
}

void CTextureCache::Purge() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    // A count of 1 is the cache's own: nobody else can raise it without this lock.
    if (it->second->Count() == 1) {
      // Brings the count to 0 and deletes the entry. The map still holds the dead pointer until
      // the erase, so both steps belong under the same lock.
      it->second->Release();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

bool CTextureCache::SetResolutionLevel(int32_t level) {
  std::lock_guard<std::mutex> guard(lock_);
  if (level == level_) return true;
  for (auto& [key, entry] : entries_) {
    if (entry->ResolutionLevel() != level && !entry->SetResolutionLevel(level)) return false;
  }
  // Set last: when an entry fails, the pass ends with the old value here, and entries made
  // afterwards still load at the old level.
  level_ = level;
  return true;
}

size_t CTextureCache::EntryCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

// ---- sequences

std::string MakeSequenceFrameName(std::string_view name, int32_t number) {
  // "Fire.PNG" with number 3 gives "Fire[3].png"; the extension comes out in lower case.
  return common::RemoveExtension(name) + common::FormatString("[%d].", number) +
         common::GetExtensionLower(name);
}

bool LoadTextureSequence(TextureEntryList& list, std::string_view name, std::string_view alphaName,
                         CTextureCache& cache) {
  // Emptied before the name is looked at, so an empty name succeeds with an empty list.
  ReleaseTextureEntryList(list);
  if (name.empty()) return true;
  auto get = [&](std::string_view n, std::string_view a) {
    return a.empty() ? cache.GetTexture(n, true) : cache.GetTextureWithAlphaMap(n, a);
  };
  CTextureCacheEntry* first = get(name, alphaName);
  if (first == nullptr) {
    const std::string shownName = common::ShownPath(name);
    const std::string shownAlpha = common::ShownPath(alphaName);
    if (alphaName.empty()) {
      return ReportEngineError(messages::engine3d::kTextureLoadFailed, shownName.c_str());
    }
    return ReportEngineError(messages::engine3d::kTexturePairLoadFailed, shownName.c_str(),
                             shownAlpha.c_str());
  }
  // The picture without a number is at index 0, which puts frame n at index n.
  list.push_back(first);
  CResourceManager* manager = cache.GetResourceManager();
  // Without a manager there is no way to ask whether further frames exist, so the list keeps its
  // single picture.
  if (manager == nullptr) return true;
  // Ends at the first frame missing from the game's files, which are finite.
  for (int32_t n = 1; n < std::numeric_limits<int32_t>::max(); ++n) {
    const std::string frame = MakeSequenceFrameName(name, n);
    // Asked before loading, so that the missing frame at the end of a sequence does not start a
    // load bound to fail.
    if (!manager->Exists(frame)) break;
    std::string frameAlpha;
    if (!alphaName.empty()) {
      frameAlpha = MakeSequenceFrameName(alphaName, n);
      // Both files of a pair must exist; a frame whose alpha map is missing ends the sequence and
      // is not added without it.
      if (!manager->Exists(frameAlpha)) break;
    }
    CTextureCacheEntry* entry = get(frame, frameAlpha);
    // A numbered frame that exists but does not load ends the list without an error report. Only
    // the first picture is required.
    if (entry == nullptr) break;
    list.push_back(entry);
  }
  return true;
}

void ReleaseTextureEntryList(TextureEntryList& list) {
  // Gives back the list's references. Entries that nobody else holds stay in the cache until its
  // next Purge, so loading the same sequence before then reuses them.
  for (CTextureCacheEntry* entry : list) entry->Release();
  list.clear();
}

void FreeTextureEntryList(TextureEntryList& list) {
  ReleaseTextureEntryList(list);
  list.shrink_to_fit();
}

}  // namespace harroengine
