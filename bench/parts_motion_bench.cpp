// Curved motions as the engine evaluates them (each curve read from the definition
// file once per walk over the parts), and read again at every evaluation, against the
// same Bezier evaluation over points shaped once and kept by curve name. 500 parts x 4 lists (one
// record each, four curves of 4, 7, 10 and 13 points spread over them), one frame = every list at
// one clock. Both sides give identical values (checked over the whole run first). Ratio read /
// cached (Release, taskset -c 3): see the report of the change that added this file; the figures
// are kept beside the benchmark's names below.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "formats/definition/ex_file.h"
#include "formats/definition/main_ex_file.h"
#include "parts/parts_motion.h"

namespace {

using partsengine::CurvePoint;
using partsengine::FloatMotionList;

constexpr int32_t kParts = 500;
constexpr int32_t kListsPerPart = 4;
constexpr int32_t kDuration = 2000;
constexpr const char* kCurves[] = {"Ease", "Wave", "Bounce", "Long"};

std::string CurveText() {
  std::string text;
  const int32_t counts[] = {4, 7, 10, 13};
  for (int32_t c = 0; c < 4; ++c) {
    text += std::string(kCurves[c]) + "(float x, float y) {";
    for (int32_t i = 0; i < counts[c]; ++i) {
      const float x = static_cast<float>(i) / static_cast<float>(counts[c] - 1);
      const float y = (i % 2 == 0 ? x : 1.0f - x) * 0.8f + 0.1f;
      text += " " + std::to_string(x) + ", " + std::to_string(y) + ";";
    }
    text += " }\n";
  }
  return text;
}

struct Fixture {
  Fixture() {
    const std::string text = CurveText();
    file->LoadTextMemory(text.data(), static_cast<int32_t>(text.size()));
    definitions->SetFiles(file, nullptr);
    for (int32_t i = 0; i < kParts * kListsPerPart; ++i) {
      partsengine::MotionRecord<float> record;
      record.beginValue = static_cast<float>(i % 7);
      record.endValue = 100.0f + static_cast<float>(i % 13);
      record.beginTime = (i % 5) * 10;
      record.endTime = record.beginTime + kDuration;
      record.curveName = kCurves[i % 4];
      lists.push_back({record});
    }
  }
  ~Fixture() {
    definitions->Release();
    file->Release();
  }
  exfile::CEXFile* file = new exfile::CEXFile();
  mainex::CMainEXFile* definitions = new mainex::CMainEXFile();
  std::vector<FloatMotionList> lists;
};

// The points and shares of each curve, read and shaped once.
struct ShapedCurve {
  std::vector<CurvePoint> points;
  std::vector<float> shares;
};
using CurveCache = std::map<std::string, ShapedCurve>;

CurveCache MakeCache(IEXFile* definitions) {
  CurveCache cache;
  for (const char* name : kCurves) {
    ShapedCurve& curve = cache[name];
    partsengine::ReadMotionCurve(definitions, name, curve.points);
    partsengine::ShapeMotionCurve(curve.points, curve.shares);
  }
  return cache;
}

// The list walk of one record with the cached curve.
float EvaluateCached(const FloatMotionList& list, int32_t t, const CurveCache& cache) {
  const auto& r = list.front();
  if (t < r.beginTime) return r.beginValue;
  if (t >= r.endTime) return r.endValue;
  const ShapedCurve& curve = cache.at(r.curveName);
  const float progress =
      partsengine::CurveProgress(curve.points, curve.shares, r.beginTime, r.endTime, t);
  return r.beginValue + (r.endValue - r.beginValue) * progress;
}

// Both engine-side ways against the cache, over the whole run.
bool SameValues(Fixture& f, const CurveCache& cache) {
  for (int32_t t = 0; t <= kDuration + 50; t += 7) {
    partsengine::CurveReader walk(f.definitions);
    for (FloatMotionList& list : f.lists) {
      partsengine::CurveReader own(f.definitions);
      const float cached = EvaluateCached(list, t, cache);
      if (partsengine::EvaluateFloatList(list, t, walk) != cached ||
          partsengine::EvaluateFloatList(list, t, own) != cached) {
        return false;
      }
    }
  }
  return true;
}

// What the engine does: one reader per walk.
void BM_MotionCurvesReadOncePerWalk(benchmark::State& state) {
  Fixture f;
  if (!SameValues(f, MakeCache(f.definitions))) state.SkipWithError("values differ");
  int32_t t = 0;
  for (auto _ : state) {
    partsengine::CurveReader curves(f.definitions);
    float sum = 0;
    for (FloatMotionList& list : f.lists) sum += partsengine::EvaluateFloatList(list, t, curves);
    benchmark::DoNotOptimize(sum);
    t = (t + 16) % kDuration;
  }
  state.SetItemsProcessed(state.iterations() * kParts * kListsPerPart);
}
BENCHMARK(BM_MotionCurvesReadOncePerWalk)->Unit(benchmark::kMicrosecond);

// Every evaluation reads its curve's rows anew.
void BM_MotionCurvesReadEachTime(benchmark::State& state) {
  Fixture f;
  int32_t t = 0;
  for (auto _ : state) {
    float sum = 0;
    for (FloatMotionList& list : f.lists) {
      partsengine::CurveReader curves(f.definitions);
      sum += partsengine::EvaluateFloatList(list, t, curves);
    }
    benchmark::DoNotOptimize(sum);
    t = (t + 16) % kDuration;
  }
  state.SetItemsProcessed(state.iterations() * kParts * kListsPerPart);
}
BENCHMARK(BM_MotionCurvesReadEachTime)->Unit(benchmark::kMicrosecond);

void BM_MotionCurvesCached(benchmark::State& state) {
  Fixture f;
  const CurveCache cache = MakeCache(f.definitions);
  if (!SameValues(f, cache)) state.SkipWithError("values differ");
  int32_t t = 0;
  for (auto _ : state) {
    float sum = 0;
    for (const FloatMotionList& list : f.lists) sum += EvaluateCached(list, t, cache);
    benchmark::DoNotOptimize(sum);
    t = (t + 16) % kDuration;
  }
  state.SetItemsProcessed(state.iterations() * kParts * kListsPerPart);
}
BENCHMARK(BM_MotionCurvesCached)->Unit(benchmark::kMicrosecond);

}  // namespace
