// Loads one motion slot of a scene instance (its current or its next motion),
// at once on the calling thread or on a worker started for the one load. The
// owner sets the manager before each start and touches the loader only before a
// start and once the worker has ended (Loading false); only the holder's count is
// shared with the worker.
#pragma once

#include <string>
#include <string_view>

#include "common/threads.h"
#include "engine3d/motion/motion_data.h"

namespace harroengine {

class MotionDataLoader {
 public:
  MotionDataLoader() = default;
  ~MotionDataLoader() { Reset(); }
  MotionDataLoader(const MotionDataLoader&) = delete;
  MotionDataLoader& operator=(const MotionDataLoader&) = delete;

  // Borrowed; read by the next Start or Run.
  void SetManager(CResourceManager* manager) { manager_ = manager; }

  // The names Run loads; a load at once sets them after a Reset.
  void SetNames(std::string_view objectName, std::string_view motionName);
  // Resets, keeps both names and runs Run on a new worker; false when the
  // worker cannot be started.
  bool Start(std::string_view objectName, std::string_view motionName);
  // Loads the motion of the object's folder into a new holder that becomes the
  // result. An empty motion name succeeds with a holder without motion data; a
  // motion that cannot be loaded leaves no result and answers false.
  bool Run();
  // True while a started worker has not ended; looks without waiting.
  bool Loading();
  // A new reference to the result, or null when there is none or the worker
  // still runs.
  CMotionDataRef* Take();
  // Waits for the worker without limit, drops the result and both names.
  void Reset();

 private:
  static uint32_t RunOnWorker(void* loader);

  common::ThreadSlot thread_;
  std::string objectName_;
  std::string motionName_;
  CMotionDataRef* result_ = nullptr;  // owned reference
  CResourceManager* manager_ = nullptr;
};

}  // namespace harroengine
