// The device textures the meshes of one renderer share: one record per surface that
// some mesh uses, holding the texture made from it. Meshes acquire records while
// they are built (on loader threads too); once per frame the renderer purges the
// records nobody uses and makes the textures that are missing or were lost with the
// device. Also the thread-slot helpers of the 3D loaders.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "common/surface.h"
#include "common/threads.h"

class IGraphEngine;
class ITexture;

namespace harroengine {

class CSharedObject {
 public:
  CSharedObject() = default;
  CSharedObject(const CSharedObject&) = delete;
  CSharedObject& operator=(const CSharedObject&) = delete;

  int32_t AddRef();
  // The remaining count; at 0 the texture is released and the record freed.
  int32_t Release();

  // Borrowed; null until the registry's next UpdateTextures after the acquisition.
  // Main thread only, as UpdateTextures replaces it.
  ITexture* GetTexture() const { return texture_; }

 private:
  friend class CSharedObjectRegistry;
  ~CSharedObject();

  thread::CRefCounter count_;
  ITexture* texture_ = nullptr;  // owned reference
};

class CSharedObjectRegistry {
 public:
  CSharedObjectRegistry() = default;
  ~CSharedObjectRegistry();
  CSharedObjectRegistry(const CSharedObjectRegistry&) = delete;
  CSharedObjectRegistry& operator=(const CSharedObjectRegistry&) = delete;

  // The surface's record with a reference for the caller; null for no surface.
  // The registry keeps a reference on the surface while the record lives.
  CSharedObject* Acquire(ISurface* surface);
  // Drops the records only the registry holds.
  void Purge();
  // Makes the texture of every record that has none or whose texture the device
  // lost; false at the first texture that cannot be made.
  bool UpdateTextures(IGraphEngine* engine);
  void Clear();

 private:
  std::mutex lock_;
  // Keyed by the surface's address.
  std::map<ISurface*, CSharedObject*> records_;
};

// A mesh's records, one slot per material; a slot may be empty.
using SharedObjectVector = std::vector<CSharedObject*>;

// New slots are empty; slots beyond the count are dropped without a release (the
// callers resize vectors that hold none).
void ResizeSharedObjectVector(SharedObjectVector& vector, size_t count);
// Releases every record held and empties the vector.
void ReleaseSharedObjectVector(SharedObjectVector& vector);
// The same, and frees the vector's storage.
void FreeSharedObjectVector(SharedObjectVector& vector);

// Starts a loader thread in the slot. Its callers have waited for the slot's
// earlier thread already, so the wait StartThread makes for it ends at once.
bool StartLoaderThread(common::ThreadSlot& slot, common::ThreadProc procedure, void* argument);
// Empties the slot; false when it was empty.
bool CloseThreadHandle(common::ThreadSlot& slot);
// True while the slot's thread has not ended; looks without waiting.
bool IsLoaderThreadRunning(common::ThreadSlot& slot);
// Joins the slot's thread, if any (common::JoinWait: without limit during play), and
// empties the slot.
void FinishLoaderThread(common::ThreadSlot& slot);

}  // namespace harroengine
