// CPU skinning: the worker pool against the single-thread Skin on the same model,
// and the pool's per-frame hand-over on a small model against a bare job-and-done
// round trip through std::condition_variable to as many threads. Medians, Release,
// cores 0-1 of a shared machine: 200k keys over 4 workers take 0.6-0.85x of Skin (two
// cores put the floor at 0.5x; the skinning loop mostly waits on the load of each
// position's bone list); the 200-key hand-over costs 1.1-1.2x the bare round trip.
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/warm_up.h"
#include "engine3d/skeleton/vertex_table.h"

namespace {

// A character-like model: every position linked to two bones, each key its own
// position and normal.
struct SkinModel {
  std::vector<harroengine::CPolyPosition> positions;
  std::vector<harroengine::CPolyVertexKey> normals;
  std::vector<common::Matrix4> matrices;
  harroengine::CVertexTable table;

  harroengine::SkinSource Source() const { return {positions, normals}; }
};

void FillModel(SkinModel& model, int keyCount) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const int bones = 40;
  for (int i = 0; i < bones; ++i) {
    common::Matrix4 m = common::MatrixRotationY(unit(rng) * 180);
    common::MultiplyMatrix4x4InPlace(m, common::MatrixTranslation({unit(rng), unit(rng), 0}));
    model.matrices.push_back(m);
  }
  for (int i = 0; i < keyCount; ++i) {
    const int bone = static_cast<int>(rng() % bones);
    model.positions.push_back(
        {{unit(rng), unit(rng), unit(rng)}, {bone, (bone + 1) % bones}, {0.75f, 0.25f}});
    model.normals.push_back({{unit(rng), unit(rng), unit(rng)}, i, 0, 0});
    harroengine::VertexKey key;
    key.position_index = i;
    key.normal_index = i;
    model.table.AddKey(key);
  }
}

size_t OutputSize(const SkinModel& model) {
  return model.table.Keys().size() * harroengine::kSkinnedVertexSize;
}

void BM_SkinSingleThread(benchmark::State& state) {
  SkinModel model;
  FillModel(model, static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(OutputSize(model));
  const auto skin = [&] {
    model.table.Skin(out.data(), model.Source(), model.matrices, false);
    benchmark::DoNotOptimize(out.data());
  };
  benchsupport::WarmUp(skin);
  for (auto _ : state) skin();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SkinSingleThread)->Arg(5000)->Arg(50000)->Arg(200000)->Arg(200);

void BM_SkinThreaded(benchmark::State& state) {
  SkinModel model;
  FillModel(model, static_cast<int>(state.range(0)));
  model.table.SetWorkerCount(static_cast<int>(state.range(1)));
  std::vector<uint8_t> out(OutputSize(model));
  const auto skin = [&] {
    const bool skinned =
        model.table.SkinThreaded(out.data(), model.Source(), model.matrices, false);
    benchmark::DoNotOptimize(out.data());
    return skinned;
  };
  // The first frame starts the workers (milliseconds).
  if (!benchsupport::WarmUp(skin)) state.SkipWithError("no workers");
  for (auto _ : state) {
    if (!skin()) {
      state.SkipWithError("no workers");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SkinThreaded)
    ->ArgsProduct({{5000, 50000, 200000, 200, 2}, {1, 2, 4, 8}})
    ->UseRealTime();

// The least a pool can do per frame: wake each thread with a job, wait for each done.
class CvPool {
 public:
  explicit CvPool(int count) : slots_(count) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this, i] { Run(slots_[i]); });
  }
  ~CvPool() {
    for (Slot& s : slots_) {
      std::lock_guard lock(s.mutex);
      s.quit = true;
      s.changed.notify_one();
    }
    for (std::thread& t : threads_) t.join();
  }
  void Frame() {
    for (Slot& s : slots_) {
      std::lock_guard lock(s.mutex);
      s.job = true;
      s.changed.notify_one();
    }
    for (Slot& s : slots_) {
      std::unique_lock lock(s.mutex);
      s.changed.wait(lock, [&] { return s.done; });
      s.done = false;
    }
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::condition_variable changed;
    bool job = false, done = false, quit = false;
  };
  static void Run(Slot& s) {
    std::unique_lock lock(s.mutex);
    for (;;) {
      s.changed.wait(lock, [&] { return s.job || s.quit; });
      if (s.quit) return;
      s.job = false;
      s.done = true;
      s.changed.notify_one();
    }
  }
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
};

void BM_BareRoundTrip(benchmark::State& state) {
  CvPool pool(static_cast<int>(state.range(0)));
  benchsupport::WarmUp([&pool] { pool.Frame(); });  // its threads may not have run yet
  for (auto _ : state) pool.Frame();
}
BENCHMARK(BM_BareRoundTrip)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace
