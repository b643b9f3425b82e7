#include "engine3d/motion/motion_data_loader.h"

#include "engine3d/resource/shared_objects.h"

namespace harroengine {

void MotionDataLoader::SetNames(std::string_view objectName, std::string_view motionName) {
  objectName_ = objectName;
  motionName_ = motionName;
}

bool MotionDataLoader::Start(std::string_view objectName, std::string_view motionName) {
  Reset();
  SetNames(objectName, motionName);
  return StartLoaderThread(thread_, &MotionDataLoader::RunOnWorker, this);
}

uint32_t MotionDataLoader::RunOnWorker(void* loader) {
  return static_cast<MotionDataLoader*>(loader)->Run() ? 0 : static_cast<uint32_t>(-1);
}

bool MotionDataLoader::Run() {
  if (result_ != nullptr) {
    result_->Release();
    result_ = nullptr;
  }
  CMotionData* motion = nullptr;
  if (!motionName_.empty()) {
    CMotionDataBase* loaded =
        manager_ != nullptr ? manager_->LoadMotionData(objectName_, motionName_) : nullptr;
    // Only this floor's motion data can be posed; a maker that made another kind
    // loads nothing.
    motion = dynamic_cast<CMotionData*>(loaded);
    if (motion == nullptr) {
      if (loaded != nullptr) loaded->Release();
      return false;
    }
  }
  result_ = new CMotionDataRef(motion, manager_);
  return true;
}

bool MotionDataLoader::Loading() {
  return IsLoaderThreadRunning(thread_);
}

CMotionDataRef* MotionDataLoader::Take() {
  // The worker writes the result: it is read only once the worker has ended.
  if (Loading() || result_ == nullptr) return nullptr;
  result_->AddRef();
  return result_;
}

void MotionDataLoader::Reset() {
  FinishLoaderThread(thread_);
  if (result_ != nullptr) {
    result_->Release();
    result_ = nullptr;
  }
  objectName_.clear();
  motionName_.clear();
}

}  // namespace harroengine
