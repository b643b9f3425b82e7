// A poly data that only notes what it was given: the cache and the manager's model
// loads are tested with it until the model floor brings the real one.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "engine3d/resource/poly_data_cache.h"

namespace resourcetest {

struct PolyDataLog {
  std::atomic<int> made{0};
  std::atomic<int> loads{0};
  std::atomic<int> destroyed{0};
  std::atomic<bool> failLoads{false};
  // Runs inside every Load when set; set only while no load runs.
  std::function<void(const std::string& name)> during;
};

// The maker is a plain function, so the fakes note into this one log.
inline PolyDataLog g_polyDataLog;

class CFakePolyData final : public harroengine::CPolyDataBase {
 public:
  using CPolyDataBase::CPolyDataBase;

  bool Load(const harroengine::PolyDataSource& source) override {
    ++g_polyDataLog.loads;
    if (g_polyDataLog.during) g_polyDataLog.during(Name());
    pol.assign(source.pol.begin(), source.pol.end());
    opr.assign(source.opr.begin(), source.opr.end());
    polFileName = source.polFileName;
    return !g_polyDataLog.failLoads;
  }

  std::string pol, opr, polFileName;

 private:
  ~CFakePolyData() override { ++g_polyDataLog.destroyed; }
};

inline harroengine::CPolyDataBase* MakeFakePolyData(std::string_view name,
                                                    harroengine::CTextureCache*,
                                                    harroengine::CResourceCacheManager* cache) {
  ++g_polyDataLog.made;
  return new CFakePolyData(name, cache);
}

inline void ResetPolyDataLog() {
  g_polyDataLog.made = 0;
  g_polyDataLog.loads = 0;
  g_polyDataLog.destroyed = 0;
  g_polyDataLog.failLoads = false;
  g_polyDataLog.during = nullptr;
}

}  // namespace resourcetest
