/*
 * Holds a counted reference on the model while a worker builds from it, then gives it back and,
 * when a built object was thrown away, purges the texture cache and the registry too.
 */
#include "engine3d/scene/object_loader.h"

#include "engine3d/model/poly_data.h"
#include "engine3d/resource/texture_cache.h"

namespace harroengine {

bool CModelLoaderBase::Hold(CPolyData* data, const std::string& name) {
  if (textureCache == nullptr || resourceManager == nullptr || registry == nullptr ||
      data == nullptr)
    return false;
  name_ = name;
  data->AddRef();
  data_ = data;
  return true;
}

void CModelLoaderBase::LetGo(bool droppedResult) {
  if (droppedResult) {
    if (textureCache != nullptr) textureCache->Purge();
    if (registry != nullptr) registry->Purge();
  }
  if (data_ != nullptr) data_->Release();
  data_ = nullptr;
  name_.clear();
}

}  // namespace harroengine
