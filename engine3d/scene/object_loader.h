// What the view objects' loaders share: the engine parts a build needs, the
// counted model it builds from, its worker and the built object waiting for the
// view. Each loader joins its worker in its own destructor (through its Reset),
// before the fields its worker reads go.
#pragma once

#include <string>
#include <utility>

#include "common/threads.h"
#include "engine3d/resource/shared_objects.h"

namespace harroengine {

class CPolyData;
class CResourceManager;
class CTextureCache;

class CModelLoaderBase {
 public:
  CModelLoaderBase(const CModelLoaderBase&) = delete;
  CModelLoaderBase& operator=(const CModelLoaderBase&) = delete;

  bool IsRunning() { return IsLoaderThreadRunning(thread_); }

  CTextureCache* textureCache = nullptr;
  CResourceManager* resourceManager = nullptr;
  CSharedObjectRegistry* registry = nullptr;

 protected:
  CModelLoaderBase() = default;
  ~CModelLoaderBase() = default;

  // Holds the model and its name for the worker; false, holding nothing, without
  // the engine's parts or a model.
  bool Hold(CPolyData* data, const std::string& name);
  // After the worker ended: lets go of the model and the name; a dropped result
  // leaves textures and shared objects only the caches hold, so they are purged.
  void LetGo(bool droppedResult);

  common::ThreadSlot thread_;
  std::string name_;
  CPolyData* data_ = nullptr;  // counted
};

// Loader supplies `Object* Build()`: a new object with its reference, or null.
template <class Loader, class Object>
class CObjectLoader : public CModelLoaderBase {
 public:
  // The built object with the caller's reference, or null; call after the worker ended.
  Object* TakeResult() { return std::exchange(result_, nullptr); }

 protected:
  bool StartBuild(CPolyData* data, const std::string& name) {
    return Hold(data, name) && StartLoaderThread(thread_, &Proc, this);
  }
  void ResetBuild() {
    FinishLoaderThread(thread_);
    Object* dropped = std::exchange(result_, nullptr);
    if (dropped != nullptr) dropped->Release();
    LetGo(dropped != nullptr);
  }

 private:
  static uint32_t Proc(void* self) {
    auto* loader = static_cast<CObjectLoader*>(self);
    loader->result_ = static_cast<Loader*>(loader)->Build();
    return loader->result_ != nullptr ? 0u : static_cast<uint32_t>(-1);
  }

  Object* result_ = nullptr;
};

}  // namespace harroengine
