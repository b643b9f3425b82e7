// One loadable slot's worker: a load runs either here at once or on one of the
// shared loader threads, and its product waits in the record until the owner takes it. The
// worker reads only the stored names and context and writes only the result; the
// owner touches the record only before a start and after the worker has ended.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "common/worker_pool.h"

namespace harroengine {

#ifdef ZORNA_TEST_HOOKS
// Tests make every loader thread fail to start, as a process out of threads would.
inline std::atomic<bool>& LoaderStartsFail() {
  static std::atomic<bool> fail{false};
  return fail;
}
#endif

// T is a counted object with Release(). The load function returns a new
// reference or null.
template <class T, class Context>
class CThreadLoader {
 public:
  using LoadFunction = T* (*)(Context* context, const std::string& name, const std::string& second);

  explicit CThreadLoader(LoadFunction load) : load_(load) {}
  ~CThreadLoader() { Reset(); }
  CThreadLoader(const CThreadLoader&) = delete;
  CThreadLoader& operator=(const CThreadLoader&) = delete;

  void SetContext(Context* context) { context_ = context; }
  Context* GetContext() const { return context_; }

  // Waits for a running worker, drops an untaken result, forgets the names.
  void Reset() {
    job_.Join();
    if (result_ != nullptr) result_->Release();
    result_ = nullptr;
    name_.clear();
    second_.clear();
  }

  // False, with nothing running, when the thread cannot be started.
  bool Start(std::string_view name, std::string_view second = {}) {
    Reset();
    name_ = name;
    second_ = second;
#ifdef ZORNA_TEST_HOOKS
    if (LoaderStartsFail()) return false;
#endif
    return job_.Start(&Proc, this);
  }

  // The same load on the calling thread.
  bool Run(std::string_view name, std::string_view second = {}) {
    Reset();
    name_ = name;
    second_ = second;
    return RunStored();
  }

  // True while a started worker has not returned.
  bool Running() const {
    return !job_.Done();
  }

  // The result (the caller's reference now) or null; the record is left empty.
  T* Take() {
    T* result = result_;
    result_ = nullptr;
    Reset();
    return result;
  }

  const std::string& Name() const {
    return name_;
  }

 private:
  static uint32_t Proc(void* argument) {
    return static_cast<CThreadLoader*>(argument)->RunStored() ? 0u : 0xFFFFFFFFu;
  }
  bool RunStored() {
    if (context_ == nullptr) return false;
    result_ = load_(context_, name_, second_);
    return result_ != nullptr;
  }

  LoadFunction load_;
  std::string name_;
  std::string second_;
  T* result_ = nullptr;
  Context* context_ = nullptr;
  // Last, so that it is joined before the fields its worker uses go.
  common::CPooledJob job_{"a 3D loader"};
};

}  // namespace harroengine
