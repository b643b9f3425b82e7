// The parts sound pool against a recording sound output: slot hand-out, the
// release-while-playing mark and its sweep, and the unavailable engine.
#include "parts/base/sound_pool.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/sound_engine.h"

namespace {

using partsengine::PartsSoundHandle;
using partsengine::PartsSoundHandlePtr;
using partsengine::PartsSoundPool;

// Commands are logged as text through Record, while IsAvailable and IsPlaying leave no trace, so
// the tests can compare whole call lists without the pool's own queries showing up. A number
// counts as playing from Play until Stop, or until a test clears the set itself.
class FakeOutput final : public partsengine::IPartsSoundOutput {
 public:
  bool available = true;
  std::set<int32_t> playing;
  std::vector<std::string> calls;

  bool IsAvailable() override { return available; }
  bool Prepare(int32_t number, int32_t dataNumber) override {
    return Record("prepare " + std::to_string(number) + " " + std::to_string(dataNumber));
  }
  bool PrepareFromMemory(int32_t number, const uint8_t* bytes, int32_t size) override {
    // The bytes carry no terminating zero, so the string is built with the explicit size.
    return Record("memory " + std::to_string(number) + " " +
                  std::string(reinterpret_cast<const char*>(bytes), size));
  }
  bool Play(int32_t number) override {
    if (available) playing.insert(number);
    return Record("play " + std::to_string(number));
  }
  bool Unprepare(int32_t number) override { return Record("unprepare " + std::to_string(number)); }
  bool Stop(int32_t number) override {
    playing.erase(number);
    return Record("stop " + std::to_string(number));
  }
  // An unavailable output reports silence even for numbers still in the set. The
  // unavailable-engine test relies on this: 1000 is never erased before the sweep asks.
  bool IsPlaying(int32_t number) override { return available && playing.count(number) != 0; }

 private:
  bool Record(const std::string& call) {
    // Logged before answering, so a refused call still appears in the list.
    calls.push_back(call);
    return available;
  }
};

TEST(PartsSoundPoolTest, HandsOutLowestFreeSlotAndNullWhenFull) {
  FakeOutput output;
  PartsSoundPool pool(output);
  std::vector<PartsSoundHandlePtr> handles;
  for (int32_t i = 0; i < PartsSoundPool::kSlotCount; ++i) {
    handles.push_back(pool.NewHandle());
    ASSERT_NE(handles.back(), nullptr);
    EXPECT_EQ(handles.back()->index, i);
  }
  EXPECT_EQ(pool.NewHandle(), nullptr);

  // A silent slot is stopped, unprepared and free at once.
  handles[7].reset();
  // The engine number is 1000 plus the slot index, so slot 7 is 1007, and the stop has to come
  // before the unprepare.
  EXPECT_EQ(output.calls, (std::vector<std::string>{"stop 1007", "unprepare 1007"}));
  EXPECT_EQ(pool.StateOf(7), PartsSoundPool::kFree);
  PartsSoundHandlePtr again = pool.NewHandle();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->index, 7);
  // Slot 7 was the only gap, so taking it again leaves the pool full.
  EXPECT_EQ(pool.NewHandle(), nullptr);
}

TEST(PartsSoundPoolTest, SlotReleasedWhilePlayingFreesAtSweepAfterItStops) {
  FakeOutput output;
  PartsSoundPool pool(output);
  PartsSoundHandlePtr first = pool.NewHandle();
  PartsSoundHandlePtr second = pool.NewHandle();
  const uint8_t bytes[] = {'w', 'a', 'v'};
  EXPECT_TRUE(pool.Prepare(*first, 12));
  EXPECT_TRUE(pool.PrepareFromMemory(*second, bytes, 3));
  EXPECT_TRUE(pool.Play(*first));
  EXPECT_EQ(output.calls,
            (std::vector<std::string>{"prepare 1000 12", "memory 1001 wav", "play 1000"}));

  output.calls.clear();
  // Dropping the handle during playback only marks the slot. A stop or unprepare here would cut
  // the sound off.
  first.reset();
  EXPECT_TRUE(output.calls.empty());  // the sound plays on
  EXPECT_EQ(pool.StateOf(0), PartsSoundPool::kReleaseWhenStopped);
  // Slot 0 is marked and slot 1 is still held by second, so the lowest free one is 2.
  PartsSoundHandlePtr third = pool.NewHandle();
  EXPECT_EQ(third->index, 2);

  // Emptying the set directly logs nothing, so the stop and unprepare expected below can come only
  // from the sweep.
  output.playing.clear();  // the sound ends by itself
  EXPECT_TRUE(pool.Sweep());
  EXPECT_EQ(output.calls, (std::vector<std::string>{"stop 1000", "unprepare 1000"}));
  EXPECT_EQ(pool.NewHandle()->index, 0);
}

TEST(PartsSoundPoolTest, OutOfRangeIndexIsIgnored) {
  FakeOutput output;
  PartsSoundPool pool(output);
  PartsSoundHandlePtr taken = pool.NewHandle();
  // The two nearest indexes outside 0 to kSlotCount - 1. Slot 0 is held, so a release that strayed
  // into it would change its state.
  for (int32_t index : {-1, PartsSoundPool::kSlotCount}) {
    PartsSoundHandle stray{index, pool};
    pool.ReleaseSlot(stray);
  }
  EXPECT_TRUE(output.calls.empty());
  EXPECT_EQ(pool.StateOf(0), PartsSoundPool::kInUse);
}

TEST(PartsSoundPoolTest, UnavailableEngineRefusesButSlotsStillMove) {
  FakeOutput output;
  PartsSoundPool pool(output);
  PartsSoundHandlePtr playing = pool.NewHandle();
  // Played while the output is still available, so that dropping the handle leaves a marked slot
  // for the later sweep.
  ASSERT_TRUE(pool.Play(*playing));
  playing.reset();
  ASSERT_EQ(pool.StateOf(0), PartsSoundPool::kReleaseWhenStopped);

  output.available = false;
  output.calls.clear();
  PartsSoundHandlePtr handle = pool.NewHandle();  // its sweep frees the marked slot
  EXPECT_EQ(handle->index, 0);
  const uint8_t byte = 0;
  EXPECT_FALSE(pool.Prepare(*handle, 1));
  EXPECT_FALSE(pool.PrepareFromMemory(*handle, &byte, 1));
  EXPECT_FALSE(pool.Play(*handle));
  // Takes the engine number, not the slot index: 1000 belongs to slot 0.
  EXPECT_FALSE(pool.UnprepareNumber(1000));
  // Only the stop reaches the engine (which answers false itself).
  EXPECT_EQ(output.calls, (std::vector<std::string>{"stop 1000"}));

  // The engine that cannot start yet answers the same way.
  ASSERT_TRUE(pirra::CreatePirraSoundEngine());
  PartsSoundPool enginePool;
  PartsSoundHandlePtr engineHandle = enginePool.NewHandle();
  EXPECT_FALSE(enginePool.Prepare(*engineHandle, 1));
  EXPECT_FALSE(enginePool.Play(*engineHandle));
  // Play was refused, so nothing sounds and the slot goes straight to kFree instead of being
  // marked. The handle is dropped while the sound engine still exists.
  engineHandle.reset();
  EXPECT_EQ(enginePool.StateOf(0), PartsSoundPool::kFree);
  pirra::DestroyPirraSoundEngine();
}

TEST(PartsSoundPoolTest, DestroySweepsAndHandsOutNoMore) {
  FakeOutput output;
  PartsSoundPool pool(output);
  PartsSoundHandlePtr handle = pool.NewHandle();
  pool.Play(*handle);
  handle.reset();
  // With the sound over, Destroy's sweep can release the marked slot. NewHandle then gives null
  // although that slot is no longer held.
  output.playing.clear();
  output.calls.clear();
  pool.Destroy();
  EXPECT_EQ(output.calls, (std::vector<std::string>{"stop 1000", "unprepare 1000"}));
  EXPECT_EQ(pool.NewHandle(), nullptr);
}

}  // namespace
