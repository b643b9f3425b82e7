// The sound engine: the lazy start and its refusals, the volume rule over the
// definition file's group chain, and the managers' entries on the recording
// output.
#include "sound/sound_engine.h"

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/service_calls.h"
#include "sound/silent_device.h"
#include "tests/sound/sound_engine_fixture.h"

namespace soundtest {

TEST_F(SoundEngineTest, StartsOnFirstUseAndAFailedStartIsNotRetried) {
  EXPECT_FALSE(Engine().IsStarted());
  EXPECT_EQ(Engine().SoundManager(), nullptr);
  ASSERT_TRUE(Engine().EnsureInitialized());
  EXPECT_NE(Engine().Device(), nullptr);
  EXPECT_EQ(services_.callbacks.size(), 1u);
  EXPECT_EQ(services_.listeners.size(), 2u);
  EXPECT_EQ(Engine().GetParentSoundGroup(2), 0);
  EXPECT_EQ(Engine().GetParentSoundGroup(3), -1);

  // The exit notification shuts it down for good; a second one does nothing.
  services_.callbacks[0]->OnExit();
  services_.callbacks[0]->OnExit();
  EXPECT_FALSE(Engine().IsStarted());
  EXPECT_FALSE(Engine().EnsureInitialized());
  // A group change after the managers are gone reaches nothing.
  services_.SetVolume(2, 30);

  // Each missing service fails the start once and for all.
  for (const common::GUID& guid : {common::kVolumeValancerGuid, common::kSetCallbackGuid,
                                   common::kTimerGuid, common::kEXFileGuid}) {
    ASSERT_TRUE(pirra::CreatePirraSoundEngine());
    services_.refused = {guid};
    EXPECT_FALSE(Engine().EnsureInitialized());
    services_.refused.clear();
    EXPECT_FALSE(Engine().EnsureInitialized());
    EXPECT_FALSE(Engine().StopSound(1));
    EXPECT_EQ(Engine().GetParentSoundGroup(2), -1);
  }
}

TEST_F(SoundEngineTest, WithoutAnOutputItPlaysOnTheSilentDevice) {
  platform::audio::SetAudioDeviceOverride(nullptr);
  setenv("SDL_AUDIODRIVER", "zorna-no-such-driver", 1);
  const bool started = Engine().EnsureInitialized();
  unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(started);
  EXPECT_NE(dynamic_cast<pirra::CDummySoundDevice*>(Engine().Device()), nullptr);
  EXPECT_EQ(TakeMessages().size(), 1u);  // the output's failure, said by the device
  ASSERT_TRUE(Sounds().Prepare(5, 2));
  ASSERT_TRUE(Sounds().Play(5));
  EXPECT_TRUE(Engine().IsSoundPlaying(5));
  EXPECT_EQ(Sounds().FindEntry(5, false)->buffer->GetVolume(), 50);
  EXPECT_EQ(Sounds().FindEntry(5, false)->buffer->GetTimeLength(), 100);
}

TEST_F(SoundEngineTest, WindowFocusRecordsOnlyChanges) {
  pirra::CPirraSoundEngine* engine = pirra::GetPirraSoundEngine();
  EXPECT_TRUE(engine->GetWindowFocus());
  common::ClearRecordedServiceCalls();
  for (bool focus : {true, false, false, true, true}) engine->SetWindowFocus(focus);
  EXPECT_TRUE(engine->GetWindowFocus());
  EXPECT_EQ(common::RecordedServiceCalls(),
            (std::vector<std::string>{"pirra::CPirraSoundEngine::SetWindowFocus(false)",
                                      "pirra::CPirraSoundEngine::SetWindowFocus(true)"}));

  // A new engine starts focused again.
  engine->SetWindowFocus(false);
  ASSERT_TRUE(pirra::CreatePirraSoundEngine());
  EXPECT_TRUE(pirra::GetPirraSoundEngine()->GetWindowFocus());
  pirra::DestroyPirraSoundEngine();
  EXPECT_EQ(pirra::GetPirraSoundEngine(), nullptr);
  common::ClearRecordedServiceCalls();
}

TEST_F(SoundEngineTest, EffectiveVolumeFollowsTheGroupChain) {
  services_.volumes[0] = 50;
  services_.volumes[2] = 80;
  services_.volumes[4] = 60;
  services_.volumes[7] = 90;
  services_.volumes[8] = 70;
  services_.count = 9;
  ASSERT_TRUE(Engine().EnsureInitialized());
  const struct {
    int32_t group;
    int32_t play;
    int32_t data;
    int32_t expected;
  } kCases[] = {
      {2, 100, 100, 20},                // 80 % of 100, then the master's 50 % twice
      {4, 100, 100, 30},                // no parent: the master once
      {7, 100, 100, 28},                // 7 -> 8 -> 7 stops at the repeat: 90, 70, 90, then 50 %
      {0, 100, 100, 25},                // the master itself, without parent
      {11, 100, 100, 50},               // unknown group: 100 %, no row
      {4, 100, 50, 15},                 // the data volume last
      {4, 2000000000, 100, 600000000},  // no 32-bit wrap in play x group
      {11, 2000000000, 2000000000, INT_MAX},  // limited, never wrapped
  };
  for (const auto& c : kCases) {
    pirra::CPLOVSound::Entry entry;
    entry.group = c.group;
    entry.playVolume = c.play;
    entry.dataVolume = c.data;
    EXPECT_EQ(Sounds().CalcVolume(entry), c.expected) << c.group << " " << c.play;
    EXPECT_EQ(Engine().MusicManager()->CalcVolume({nullptr, c.group, c.play, c.data}), c.expected);
  }
}

TEST_F(SoundEngineTest, GroupsMuteAndFocusReachPreparedSounds) {
  services_.volumes[0] = 50;
  services_.volumes[2] = 80;
  ASSERT_TRUE(Engine().EnsureInitialized());
  ASSERT_TRUE(Sounds().Prepare(5, 1));  // no .wai row: group 2, data volume 100
  ASSERT_TRUE(Sounds().Play(5));
  pirra::ISoundBuffer* buffer = Sounds().FindEntry(5, false)->buffer;
  const auto volume = [&] { return buffer->GetVolume(); };
  EXPECT_EQ(volume(), 20);
  const struct {
    const char* step;
    std::function<void()> act;
    int32_t expected;
  } kSteps[] = {
      {"mute 2", [&] { services_.SetMute(2, true); }, 0},
      {"unmute 2", [&] { services_.SetMute(2, false); }, 20},
      {"master 100", [&] { services_.SetVolume(0, 100); }, 80},
      {"global focus off", [&] { Engine().SetGlobalFocus(false); }, 80},
      {"window inactive too", [&] { Engine().SetWindowActive(false); }, 0},
      {"window active again", [&] { Engine().SetWindowActive(true); }, 80},
      {"fade to 40 at once", [&] { Sounds().Fade(5, 0, 40, false); }, 32},
      {"play keeps 40", [&] { Sounds().Play(5); }, 32},
  };
  for (const auto& s : kSteps) {
    s.act();
    EXPECT_EQ(volume(), s.expected) << s.step;
  }
  // The levels the output gets.
  EXPECT_EQ(pirra::VolumeToDirectSoundLevel(50), -602);
  EXPECT_EQ(pirra::VolumeToDirectSoundLevel(1), -4000);
  EXPECT_EQ(pirra::VolumeToDirectSoundLevel(0), -10000);
}

TEST_F(SoundEngineTest, AGroupChangeEndsRunningFadesAtTheirTarget) {
  ASSERT_TRUE(Engine().EnsureInitialized());
  ASSERT_TRUE(Sounds().Prepare(5, 1));
  ASSERT_TRUE(Sounds().Prepare(6, 1));  // the same data, independently
  ASSERT_TRUE(Sounds().Play(5));
  ASSERT_TRUE(Sounds().Play(6));
  pirra::ISoundBuffer* fading = Sounds().FindEntry(5, false)->buffer;
  pirra::ISoundBuffer* other = Sounds().FindEntry(6, false)->buffer;
  // The clock stands still: the fade would never move by itself.
  ASSERT_TRUE(Sounds().Fade(5, 100000, 0, true));
  EXPECT_TRUE(fading->IsFade());
  EXPECT_EQ(fading->GetVolume(), 100);
  services_.SetVolume(2, 60);
  EXPECT_FALSE(fading->IsFade());
  EXPECT_EQ(fading->GetVolume(), 0);
  EXPECT_FALSE(fading->IsPlay());
  EXPECT_EQ(other->GetVolume(), 60);
  EXPECT_TRUE(other->IsPlay());
}

TEST_F(SoundEngineTest, EntriesComeWithPreparesAndGoWithUnprepare) {
  ASSERT_TRUE(Engine().EnsureInitialized());
  EXPECT_FALSE(Sounds().Unprepare(3));
  EXPECT_EQ(Sounds().FindEntry(3, false), nullptr);
  EXPECT_FALSE(Sounds().Play(3));
  EXPECT_FALSE(Sounds().Fade(3, 0, 50, false));
  EXPECT_FALSE(Engine().StopSound(3));
  EXPECT_FALSE(Engine().IsSoundPlaying(3));
  EXPECT_FALSE(Sounds().Prepare(0, 1));  // no buffer below 1
  EXPECT_FALSE(Sounds().PrepareFromMemory(4, nullptr, 10));

  // A failed prepare keeps its entry; a later one of the same number works.
  EXPECT_FALSE(Sounds().Prepare(9, 77));
  EXPECT_NE(Sounds().FindEntry(9, false), nullptr);
  ASSERT_TRUE(Sounds().Prepare(9, 1));
  const Bytes wave = Wave(Format{}, Ramp16(441));
  ASSERT_TRUE(Sounds().PrepareFromMemory(2, wave.data(), static_cast<int32_t>(wave.size())));
  std::vector<int32_t> numbers;
  Sounds().GetDataNumbers(numbers);
  EXPECT_EQ(numbers, (std::vector<int32_t>{2, 9}));
  EXPECT_EQ(Sounds().GetDataLength(1), 100);  // 4410 frames at 44100 Hz, nothing prepared
  EXPECT_EQ(Sounds().GetDataLength(77), 0);

  // The .wai row of data 2: group 4 (no parent, so the master once) at 50 %.
  services_.SetVolume(4, 80);
  ASSERT_TRUE(Sounds().Prepare(7, 2));
  ASSERT_TRUE(Sounds().Play(7));
  EXPECT_EQ(Sounds().FindEntry(7, false)->group, 4);
  EXPECT_EQ(Sounds().FindEntry(7, false)->buffer->GetVolume(), 40);

  ASSERT_TRUE(Sounds().Play(9));
  EXPECT_TRUE(Engine().IsSoundPlaying(9));
  EXPECT_TRUE(Engine().StopSound(9));
  EXPECT_FALSE(Engine().IsSoundPlaying(9));
  EXPECT_TRUE(Sounds().Unprepare(9));
  Sounds().GetDataNumbers(numbers);
  EXPECT_EQ(numbers, (std::vector<int32_t>{2, 7}));
}

}  // namespace soundtest
