// The silent device on the virtual clock: sounds last as long as their passes,
// music positions follow the clock through loops, pauses and seeks, and bad
// entries fail as they do with an output.
#include "sound/silent_device.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "formats/sound/ogg.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "sound/music_buffer.h"
#include "tests/sound/sound_test_support.h"

namespace {

namespace audio = platform::audio;
using pirra::IMusicBuffer;
using pirra::ISoundBuffer;
using soundtest::Bytes;
using soundtest::Format;

using soundtest::Held;
using soundtest::WaitFor;

// Checks how the silent device behaves over time, using a clock that moves only when a test sets
// or advances it. Each test stores data in the fake archive and row tables that the device was
// bound to, asks the device for a buffer by number, prepares and plays it, then moves the clock
// and checks state. Changes that follow a clock move are polled through WaitFor, so a test waits
// for one change to show before moving the clock again. Lengths are built from this constant,
// which counts the frames in one second of the default 44100 Hz format.
constexpr uint32_t kSilentSecond = 44100;

class SilentDeviceTest : public soundtest::SoundClockTest {
 protected:
  void SetUp() override {
    SoundClockTest::SetUp();
    ASSERT_TRUE(
        device_->Bind(archive_.get(), archive_.get(), wai_.get(), bgi_.get(), decoder_.get()));
  }
  void TearDown() override {
    // The device goes first, while the archive, tables and decoder it was bound to still exist and
    // before the base fixture is torn down.
    device_.reset();
    SoundClockTest::TearDown();
  }

  void AddMusic(int32_t n, const Bytes& block) { AddMusicFile(*archive_, n, block); }

  Held<soundtest::FakeArchive> archive_{new soundtest::FakeArchive()};
  Held<pirra::CPLOVWAI> wai_{new pirra::CPLOVWAI()};
  Held<pirra::CPLOVBGI> bgi_{new pirra::CPLOVBGI()};
  Held<ISoundDecoder> decoder_{decodeogg::CreateOGGDecoder()};
  Held<pirra::CDummySoundDevice> device_{new pirra::CDummySoundDevice()};
};

TEST_F(SilentDeviceTest, SoundsLastTheirPassesAndEachPassRestartsTheClock) {
  EXPECT_EQ(device_->GetSoundBuffer(0), nullptr);
  EXPECT_EQ(device_->GetMusicBuffer(0), nullptr);
  EXPECT_EQ(device_->GetMusicBuffer(4), device_->GetMusicBuffer(4));
  EXPECT_TRUE(device_->ReleaseMusicBuffer(4));
  // Releasing a number that has already been released still succeeds.
  EXPECT_TRUE(device_->ReleaseMusicBuffer(4));

  // 3 * 44100 / 2 is 66150 frames, which gives the 1500 ms checked below.
  archive_->entries[1] = soundtest::Wave(Format{}, soundtest::Ramp16(3 * kSilentSecond / 2));
  auto row = std::make_unique<pirra::CWAIInfo>();
  row->loopCount = 2;
  wai_->Store(1, std::move(row));
  ISoundBuffer* sound = device_->GetSoundBuffer(1);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(device_->GetSoundBuffer(1), sound);
  ASSERT_TRUE(sound->Prepare(1));
  EXPECT_EQ(sound->GetDataNumber(), 1);
  EXPECT_EQ(sound->GetTimeLength(), 1500);
  EXPECT_EQ(sound->GetPlayTime(), 0);
  ASSERT_TRUE(sound->Play());
  EXPECT_TRUE(sound->Play());  // left as it is
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // The first pass starts at clock 1000 and the second at 2500, so the last millisecond of each
    // is read at 2499 and 3999.
    const int32_t start = 1000 + 1500 * pass;
    // The restart has to show before the clock moves again. Otherwise the second pass could take a
    // later start time and the 1499 below would not hold.
    ASSERT_TRUE(WaitFor([&] { return sound->GetPlayTime() == 0; }));
    clock_.Set(start + 1499);
    EXPECT_EQ(sound->GetPlayTime(), 1499);
    EXPECT_TRUE(sound->IsPlay());
    clock_.Set(start + 1500);
  }
  ASSERT_TRUE(WaitFor([&] { return !sound->IsPlay(); }));
  EXPECT_EQ(sound->GetPlayTime(), 0);

  // Fades move the value only; a time of 0 or less is immediate.
  ASSERT_TRUE(sound->Fade(-1, 140, false));
  EXPECT_FALSE(sound->IsFade());
  EXPECT_EQ(sound->GetVolume(), 100);
  ASSERT_TRUE(sound->Play());
  // The fade runs from 100 to 0 over 1000 ms, so it stands at 50 halfway. The sound lasts 1500 ms
  // a pass, so only the fade's stop flag can account for it no longer playing at the end.
  ASSERT_TRUE(sound->Fade(1000, 0, true));
  clock_.Advance(500);
  EXPECT_TRUE(WaitFor([&] { return sound->GetVolume() == 50; }));
  clock_.Advance(500);
  ASSERT_TRUE(WaitFor([&] { return !sound->IsFade(); }));
  EXPECT_EQ(sound->GetVolume(), 0);
  EXPECT_FALSE(sound->IsPlay());
  EXPECT_TRUE(TakeLog().empty());
}

// 10,000 silent effects started and stopped in one frame, then a thousand of
// them timed through both their passes at once by the clock.
TEST_F(SilentDeviceTest, TenThousandEffectsStartAndStopInOneFrame) {
  constexpr int32_t kEffects = 10000;
  // 4410 frames last 100 ms, the step by which the clock advances below.
  archive_->entries[1] = soundtest::Wave(Format{}, soundtest::Ramp16(kSilentSecond / 10));
  auto row = std::make_unique<pirra::CWAIInfo>();
  row->loopCount = 2;
  wai_->Store(1, std::move(row));
  std::vector<ISoundBuffer*> sounds;
  for (int32_t n = 1; n <= kEffects; ++n) {
    ISoundBuffer* sound = device_->GetSoundBuffer(n);
    // The buffer number and the data number are independent: all 10,000 buffers load entry 1.
    ASSERT_TRUE(sound->Prepare(1)) << n;
    sounds.push_back(sound);
  }
  // Separate loops make all the effects play together before the first is stopped, and the clock
  // does not move in between.
  for (ISoundBuffer* sound : sounds) ASSERT_TRUE(sound->Play());
  for (ISoundBuffer* sound : sounds) ASSERT_TRUE(sound->IsPlay());
  for (ISoundBuffer* sound : sounds) ASSERT_TRUE(sound->Stop());
  for (ISoundBuffer* sound : sounds) ASSERT_FALSE(sound->IsPlay());

  const std::vector<ISoundBuffer*> some(sounds.begin(), sounds.begin() + 1000);
  for (ISoundBuffer* sound : some) ASSERT_TRUE(sound->Play());
  clock_.Advance(100);
  // Each sound must have begun its second pass at the new time before the next advance. One that
  // restarted only after both advances would have a full pass left and never finish.
  ASSERT_TRUE(WaitFor([&] {
    return std::all_of(some.begin(), some.end(),
                       [](ISoundBuffer* s) { return s->IsPlay() && s->GetPlayTime() == 0; });
  }));
  clock_.Advance(100);
  ASSERT_TRUE(WaitFor([&] {
    return std::none_of(some.begin(), some.end(), [](ISoundBuffer* s) { return s->IsPlay(); });
  }));
  for (int32_t n = 1; n <= kEffects; ++n) ASSERT_TRUE(device_->ReleaseSoundBuffer(n));
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(SilentDeviceTest, MusicPositionFollowsTheClockThroughLoopPauseAndSeek) {
  AddMusic(1, soundtest::Wave(Format{}, soundtest::Ramp16(3 * kSilentSecond)));
  auto row = std::make_unique<pirra::CBGIInfo>();
  // A count of 0 loops without end; the walk below goes past the loop end twice and the music
  // still plays.
  row->loopCount = 0;
  // Loop points are in frames: 44100 and 88200 are 1000 ms and 2000 ms of the 3000 ms entry.
  row->loopStart = kSilentSecond;
  row->loopEnd = 2 * kSilentSecond;
  bgi_->Store(1, std::move(row));
  IMusicBuffer* music = device_->GetMusicBuffer(1);
  ASSERT_TRUE(music->Prepare(1));
  ASSERT_TRUE(music->Play());
  EXPECT_EQ(music->GetLength(), 3000);
  auto near = [&](int32_t ms) {
    return WaitFor([&] { return std::abs(music->GetPos() - ms) <= 3; });
  };
  // 1000 ms a second, from the loop end back to the loop start.
  for (int32_t t = 250; t <= 3750; t += 250) {
    SCOPED_TRACE(t);
    clock_.Set(1000 + t);
    if (t >= 2000 && t % 1000 == 0) continue;  // the loop end and its start are one place
    // Before 2000 ms the position equals the elapsed time. After that it stays within the loop: t
    // = 2250 gives 1250, and t = 3750 gives 1750.
    EXPECT_TRUE(near(t < 2000 ? t : 1000 + t % 1000));
    EXPECT_TRUE(music->IsPlay());
  }
  // Paused, the clock moves on but the position does not.
  ASSERT_TRUE(music->Pause());
  EXPECT_FALSE(music->IsPlay());
  // The walk stopped near 1750, so the 100 ms played after the restart stay short of the loop end
  // at 2000.
  const int32_t held = music->GetPos();
  clock_.Advance(5000);
  EXPECT_EQ(music->GetPos(), held);
  ASSERT_TRUE(music->Restart());
  clock_.Advance(100);
  EXPECT_TRUE(near(held + 100));
  // A seek shows at once.
  ASSERT_TRUE(music->Seek(500));
  EXPECT_EQ(music->GetPos(), 500);
  EXPECT_FALSE(music->Seek(2000));  // the loop end

  // Fades set the value from the level.
  ASSERT_TRUE(music->Fade(0, 130, false));
  EXPECT_EQ(music->GetVolume(), 100);
  ASSERT_TRUE(music->Fade(0, 29, false));
  EXPECT_EQ(music->GetVolume(), 29);
  ASSERT_TRUE(music->Stop());
  EXPECT_EQ(music->GetPos(), 0);
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(SilentDeviceTest, UnsupportedEntriesFailOnBothDevicesAlike) {
  auto recorder = audio::CreateRecordingAudioDevice();
  // The override is set before the direct device is created and bound, so that its output goes to
  // the recorder.
  audio::SetAudioDeviceOverride(recorder.get());
  Held<pirra::CDirectSound> direct(new pirra::CDirectSound());
  ASSERT_TRUE(direct->Bind(archive_.get(), archive_.get(), wai_.get(), bgi_.get(), decoder_.get()));
  bool lostShown = false;
  Format adpcm;
  adpcm.tag = 2;
  struct Case {
    const char* name;
    Bytes block;
    bool plays;
  };
  const Bytes ramp = soundtest::Ramp16(kSilentSecond / 4);
  const std::vector<Case> cases = {
      {"44100 Hz 16-bit stereo", soundtest::Wave(Format{}, ramp), true},
      {"22050 Hz 8-bit mono", soundtest::Wave(Format{1, 1, 22050, 8}, Bytes(5000, 0x90)), true},
      {"11025 Hz", soundtest::Wave(Format{1, 2, 11025, 16}, ramp), false},
      {"three channels", soundtest::Wave(Format{1, 3, 44100, 16}, Bytes(600, 1)), false},
      {"24 bits", soundtest::Wave(Format{1, 2, 44100, 24}, Bytes(600, 1)), false},
      {"compressed", soundtest::Wave(adpcm, ramp), false},
      {"not a sound", Bytes(100, 'x'), false},
  };
  const std::string silentFailed = platform::Utf8ToSjisLossy(
      "CDummySoundBuffer::Prepare()\nサウンドデータの読み込みに失敗しました\n");
  int32_t n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddMusic(n, c.block);
    // The same block serves as a music file and as a sound entry, so one case covers music and
    // effects on both devices. A new number for each case keeps the entries apart.
    archive_->entries[n] = c.block;
    Held<IMusicBuffer> directMusic(
        new pirra::CDirectMusicBufer(&lostShown, recorder.get(), archive_.get(), bgi_.get()));
    EXPECT_EQ(directMusic->Prepare(n), c.plays);
    EXPECT_EQ(device_->GetMusicBuffer(n)->Prepare(n), c.plays);
    EXPECT_EQ(direct->GetSoundBuffer(n)->Prepare(n), c.plays);
    // Drops whatever the three Prepare calls above logged, so the next check sees only the silent
    // sound buffer's own message.
    TakeLog();
    EXPECT_EQ(device_->GetSoundBuffer(n)->Prepare(n), c.plays);
    EXPECT_EQ(TakeLog(),
              c.plays ? std::vector<std::string>{} : std::vector<std::string>{silentFailed});
    ++n;
  }
  // The compressed block's message shows once per process.
  EXPECT_EQ(TakeMessages().size(), static_cast<size_t>(soundtest::CompressedWaveMessagesDue()));
  // The direct device is released while the recorder is still in place. The override is cleared
  // next, because the recorder is destroyed when this test returns and the pointer must not
  // outlive it.
  direct.reset();
  audio::SetAudioDeviceOverride(nullptr);

  // Silent music plays without a prepared entry, ending at once.
  IMusicBuffer* empty = device_->GetMusicBuffer(50);
  EXPECT_TRUE(empty->Play());
  // The clock is not advanced here, so the end does not depend on time passing.
  EXPECT_TRUE(WaitFor([&] { return !empty->IsPlay(); }));
}

}  // namespace
