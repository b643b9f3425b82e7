// A numbered scene instance as the engine core drives it: counted, advanced once
// per model build, and asked whether a load still runs on a loader thread.
#pragma once

#include <cstdint>

namespace harroengine {

class CInstance {
 public:
  virtual int32_t AddRef() = 0;
  // The remaining count; the instance destroys itself at 0.
  virtual int32_t Release() = 0;
  // Takes over finished threaded loads, then advances motions and skeletons.
  virtual bool Update(int32_t elapsedMs) = 0;
  virtual bool IsThreadLoading() = 0;
  // How loads started later run: on a loader thread (true) or at once.
  virtual void SetThreadLoadingMode(bool threaded) = 0;

 protected:
  virtual ~CInstance() = default;
};

}  // namespace harroengine
