// The effect loaders with their workers: what a worker reports is shown on the main
// thread, requests never overlap, and a reset drops every reference it held.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/message_texts.h"
#include "engine3d/particles/particle_effect_view.h"
#include "tests/engine3d/particles/effect_fixture.h"

namespace {

using harroengine::CParticleEffect;

// Effect files by name; reads may be slowed to let overlapping requests show.
class CEffectFiles final : public harroengine::IEffectDataSource {
 public:
  // Records the highest number of reads in progress at once. The delay runs while the read is
  // counted but outside the lock, so overlapping reads raise the peak instead of queueing on the
  // mutex.
  bool ReadData(std::string_view name, std::vector<uint8_t>& out) override {
    const int now = ++readers_;
    int seen = most_.load();
    // Raises the peak without a lock. A failed exchange reloads seen, so the loop tries again, or
    // stops once another reader has stored a value at least as high.
    while (now > seen && !most_.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    bool found = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      const auto it = files.find(std::string(name));
      if (it != files.end()) {
        out.assign(it->second.begin(), it->second.end());
        found = true;
      }
    }
    --readers_;
    return found;
  }
  std::string DataFolder() override { return ""; }
  int MostAtOnce() const { return most_.load(); }

  std::map<std::string, std::string> files;  // written before any load
  int delayMs = 0;

 private:
  std::mutex lock_;
  std::atomic<int> readers_{0};
  std::atomic<int> most_{0};
};

class CCountedInstance final : public harroengine::IEffectInstance {
 public:
  // The instances live on the test's stack, so a release only counts and never deletes. The count
  // starts at 1 for the test's own reference and is atomic because a loader's worker may touch it
  // too.
  int32_t AddInstanceRef() override { return ++count; }
  int32_t ReleaseInstanceRef() override { return --count; }
  const CParticleEffect* Effect() const override { return effect; }
  common::Vec3 Position() const override { return {0, 0, 0}; }
  common::Vec3 Angles() const override { return {0, 0, 0}; }
  common::Vec3 Scale() const override { return {1, 1, 1}; }
  common::Matrix4 WorldMatrix() const override { return common::MatrixIdentity(); }
  common::Matrix4 RotationMatrix() const override { return common::MatrixIdentity(); }
  float MotionFrame() const override { return 0; }
  int32_t MotionState() const override { return 0; }
  float TargetFrame(int32_t) const override { return 0; }
  float SoftFogEdgeLength() const override { return 0; }

  std::atomic<int32_t> count{1};
  const CParticleEffect* effect = nullptr;
};

// There is no time limit, so a worker that never finishes hangs the test here.
template <class Loader>
void WaitFor(const Loader& loader) {
  while (loader.Running()) std::this_thread::yield();
}

class EffectLoaderThreadsTest : public testsupport::EngineErrorTest {};

TEST_F(EffectLoaderThreadsTest, TheDataLoaderLoadsOnItsWorkerAndReportsOnTheMainThread) {
  CEffectFiles files;
  // A load of "fx" reads fx\fx.3de: the name serves as both folder and file.
  files.files["fx\\fx.3de"] = testsupport::Sjis("オブジェクト a = { 個数 = 2 }");
  // A quoted token of 16384 characters, which fails to parse and yields the one message expected
  // below.
  files.files["bad\\bad.3de"] = "\"" + std::string(16384, 'a') + "\"";
  harroengine::EffectDataLoader loader;
  EXPECT_EQ(loader.TakeResult(), nullptr);  // before any load
  loader.SetSource(&files);
  harroengine::SetEngineErrorsImmediate(false);
  ASSERT_TRUE(loader.Start("bad"));
  WaitFor(loader);
  EXPECT_EQ(loader.TakeResult(), nullptr);
  EXPECT_TRUE(TakeMessages().empty());  // queued by the worker, not shown there
  harroengine::FlushEngineErrors();
  EXPECT_EQ(TakeMessages(),
            std::vector<std::string>{std::string(messages::engine3d::kFxTokenFailed) + "\n"});
  harroengine::SetEngineErrorsImmediate(true);

  ASSERT_TRUE(loader.Start("fx"));
  WaitFor(loader);
  CParticleEffect* effect = loader.TakeResult();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->emitters.size(), 1u);
  EXPECT_EQ(effect->name, "fx");
  // Reaching 0 shows that the taker held the only reference; the loader kept none.
  EXPECT_EQ(effect->Release(), 0);
  // Missing and empty files give no effect (an empty one is not parsed at all).
  files.files["empty\\empty.3de"] = "";
  for (const char* name : {"missing", "empty"}) {
    ASSERT_TRUE(loader.Start(name));
    WaitFor(loader);
    EXPECT_EQ(loader.TakeResult(), nullptr) << name;
  }
}

TEST_F(EffectLoaderThreadsTest, ASecondStartWaitsForTheFirst) {
  CEffectFiles files;
  files.files["fx\\fx.3de"] = testsupport::Sjis("オブジェクト a = { }");
  files.delayMs = 20;
  harroengine::EffectDataLoader loader;
  loader.SetSource(&files);
  // No wait between the starts: each has to hold back until the load before it is over. With 20 ms
  // in every read, two workers at once would show as a peak of 2.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(loader.Start("fx"));
  WaitFor(loader);
  EXPECT_EQ(files.MostAtOnce(), 1);
  CParticleEffect* effect = loader.TakeResult();
  ASSERT_NE(effect, nullptr);
  effect->Release();
  ASSERT_TRUE(loader.Start("fx"));
  loader.Reset();  // waits; the untaken result goes with it
  EXPECT_EQ(loader.TakeResult(), nullptr);
}

TEST_F(EffectLoaderThreadsTest, TheViewLoaderHoldsItsRequestUntilReset) {
  testsupport::EffectRef effect("fx");
  ASSERT_TRUE(effect.ParseUtf8("オブジェクト a = { 種類 = カメラ 個数 = 4 }"));
  CCountedInstance instance;
  instance.effect = effect.get();
  // Declared after the effect and the instance so that it is destroyed before them; the last load
  // below leaves it still holding its request on both.
  harroengine::EffectViewLoader loader;
  EXPECT_EQ(loader.TakeResult(), nullptr);
  // The same checks run for the worker and for the direct call, on one loader, so the second pass
  // also shows that it can be used again after a reset. Start takes the instance last, RunNow
  // takes it first.
  for (bool threaded : {true, false}) {
    if (threaded) {
      ASSERT_TRUE(loader.Start(effect.get(), 3, 7, &instance));
      WaitFor(loader);
    } else {
      ASSERT_TRUE(loader.RunNow(&instance, effect.get(), 3, 7));
    }
    // One reference is the test's, the other belongs to the loader's request and outlives the
    // finished load.
    EXPECT_EQ(instance.count.load(), 2);
    EXPECT_EQ(loader.RequestA(), 3);
    harroengine::CParticleEffectView* view = loader.TakeResult();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->ParticleCount(), 4u);
    EXPECT_TRUE(view->Matches("fx", 1));
    // The reset drops the request's references but not the view already taken, whose last
    // reference is released at the end of the pass.
    loader.Reset();
    EXPECT_EQ(loader.RequestA(), -1);
    EXPECT_EQ(loader.RequestB(), -1);
    EXPECT_EQ(instance.count.load(), 1);
    EXPECT_EQ(effect->AddRef(), 2);  // only the test's own and this one are left
    effect->Release();
    EXPECT_EQ(view->Release(), 0);
  }
  // A failed build leaves no result and holds the request until the reset.
  effect->emitters[0].kind = 7;
  ASSERT_TRUE(loader.Start(effect.get(), 1, 2, &instance));
  WaitFor(loader);
  EXPECT_EQ(loader.TakeResult(), nullptr);
  // Still 2: a failed build does not give the instance back by itself.
  EXPECT_EQ(instance.count.load(), 2);
}

}  // namespace
