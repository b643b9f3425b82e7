// One read-only texture per surface, shared by every caller of GetCachedTexture.
// The cache holds a reference to the surface and to a small wrapper around the
// texture; a wrapper that only the cache still holds is dropped by the next purge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

#include "common/surface.h"
#include "graphics/device/graph_interfaces.h"

namespace graphengine {

class CGraphEngine;
class CTextureManager;

// Hands out the inner texture's answers and refuses every change: a shared texture
// is never uploaded again.
class CCachedTexture final : public ITexture {
 public:
  // Adds a reference to `inner`.
  CCachedTexture(CTextureManager* manager, ITexture* inner);
  CCachedTexture(const CCachedTexture&) = delete;
  CCachedTexture& operator=(const CCachedTexture&) = delete;

  int32_t AddRef() override;
  int32_t Release() override;
  bool CreateFromSurface(ISurface* surface, bool mipMaps) override;
  void ReleaseResource() override;
  bool Upload() override;
  bool IsCreated() override;
  bool HasPixel() override;
  bool HasAlpha() override;
  int32_t GetTextureWidth() override;
  int32_t GetTextureHeight() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  bool SetToStage(int32_t stage) override;

  int32_t GetRefCount() const { return refCount_; }
  ITexture* GetInner() const { return inner_; }

 private:
  friend class CTextureManager;
  virtual ~CCachedTexture();

  int32_t refCount_ = 1;
  CTextureManager* manager_;  // null once the cache let go of it (engine gone)
  ITexture* inner_;
};

class CTextureManager {
 public:
  explicit CTextureManager(CGraphEngine* engine = nullptr) : engine_(engine) {}
  ~CTextureManager() { Clear(); }
  CTextureManager(const CTextureManager&) = delete;
  CTextureManager& operator=(const CTextureManager&) = delete;

  void SetEngine(CGraphEngine* engine) { engine_ = engine; }

  // The shared texture of `surface` with a reference for the caller; the first
  // request decides the mip-maps flag. Null without an engine, for a null surface or
  // when the texture cannot be made.
  ITexture* GetCachedTexture(ISurface* surface, bool mipMaps);
  // Drops the wrappers that only the cache holds, with their surface references.
  // Run before the object managers purge, so a texture let go here dies in the
  // same round.
  void Purge();
  // Engine destruction: every entry goes. A wrapper a caller still holds lives on
  // without the cache.
  void Clear();

  size_t GetEntryCount() const { return entries_.size(); }
  size_t GetPendingCount() const { return pending_.size(); }

 private:
  friend class CCachedTexture;
  void MarkPending(CCachedTexture* texture) { pending_.insert(texture); }

  std::map<ISurface*, CCachedTexture*> entries_;
  CGraphEngine* engine_;
  std::set<CCachedTexture*> pending_;
};

}  // namespace graphengine
