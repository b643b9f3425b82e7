// Every stop of a buffer's worker thread, on the output and on the silent device,
// with the worker held off its stop until the stop has given it up (the test hook): the call
// still returns, the time-out is logged once however often the worker is stopped
// again, nothing new starts on the buffer while the old worker runs, and the worker,
// once let go, takes the stop that was left standing, ends and lets its buffer go. Before, the
// stopper reset the stop after its wait and then joined without a limit: the worker never saw a
// stop again and the call never returned.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "formats/sound/ogg.h"
#include "sound/message_texts.h"
#include "sound/music_buffer.h"
#include "sound/silent_device.h"
#include "sound/sound_threads.h"
#include "tests/sound/sound_test_support.h"

namespace {

namespace audio = platform::audio;
namespace text = messages::sound;
using pirra::IMusicBuffer;
using pirra::ISoundBuffer;
using pirra::ISoundDevice;
using pirra::WorkerHold;
using pirra::WorkerKind;
using soundtest::Held;
using soundtest::WaitFor;

using soundtest::References;

// Holds the workers of some kinds off their stop for the scope, or until LetGo: for
// ever, so that the calls made after a stop gave one up find it still there, or until
// the stop has given it up, so that it comes back by itself, however late the stopping
// thread wakes.
class HeldWorkers {
 public:
  HeldWorkers(std::vector<WorkerKind> kinds, WorkerHold hold) : kinds_(std::move(kinds)) {
    for (WorkerKind kind : kinds_) pirra::HoldWorkersForTest(kind, hold);
  }
  ~HeldWorkers() { LetGo(); }
  void LetGo() {
    for (WorkerKind kind : kinds_) pirra::HoldWorkersForTest(kind, WorkerHold::kNone);
  }

 private:
  std::vector<WorkerKind> kinds_;
};

enum class Device { kOutput, kSilent };

const char* Name(Device device) {
  return device == Device::kOutput ? "output" : "silent";
}

// One stop of a held worker: `stop` runs it on the buffer (number `n` of `device`)
// and checks what the buffer answers meanwhile; `releases` when the stop is the
// buffer's last release.
struct MusicCase {
  const char* name;
  std::function<void(IMusicBuffer&, ISoundDevice&, int32_t n)> stop;
  bool releases = false;
};

struct SoundCase {
  const char* name;
  std::function<void(ISoundBuffer&, ISoundDevice&, int32_t n)> stop;
  bool releases = false;
};

class WorkerStopTest : public soundtest::SoundClockTest {
 protected:
  void SetUp() override {
    SoundClockTest::SetUp();
    AddMusicFile(*archive_, 1, soundtest::Wave(soundtest::Format{}, soundtest::Ramp16(88200)));
    archive_->entries[1] = soundtest::Wave(soundtest::Format{}, soundtest::Ramp16(44100));
    audio::SetAudioDeviceOverride(recorder_.get());
    ASSERT_TRUE(
        output_->Bind(archive_.get(), archive_.get(), wai_.get(), bgi_.get(), decoder_.get()));
    ASSERT_TRUE(
        silent_->Bind(archive_.get(), archive_.get(), wai_.get(), bgi_.get(), decoder_.get()));
    archiveReferences_ = References(archive_.get());
  }
  void TearDown() override {
    output_.reset();
    silent_.reset();
    audio::SetAudioDeviceOverride(nullptr);
    SoundClockTest::TearDown();
  }

  ISoundDevice& Of(Device device) {
    return device == Device::kOutput ? static_cast<ISoundDevice&>(*output_)
                                     : static_cast<ISoundDevice&>(*silent_);
  }

  // Runs every step at once, each on a thread of its own: each waits out the same
  // stop wait. A step that never returns cannot be taken back: the program ends
  // there, failed, instead of hanging.
  static void RunTogether(std::vector<std::function<void()>> steps) {
    std::mutex lock;
    std::condition_variable changed;
    size_t done = 0;
    std::vector<std::thread> threads;
    for (auto& step : steps) {
      threads.emplace_back([&, step] {
        step();
        std::lock_guard<std::mutex> hold(lock);
        ++done;
        changed.notify_all();
      });
    }
    std::unique_lock<std::mutex> hold(lock);
    if (!changed.wait_for(hold, testsupport::kEventLimit, [&] { return done == steps.size(); })) {
      std::fprintf(stderr, "%zu of %zu stops never returned\n", steps.size() - done, steps.size());
      std::_Exit(1);
    }
    hold.unlock();
    for (std::thread& thread : threads) thread.join();
  }

  // Until every buffer made is gone: each worker, back from its hold, has taken its
  // stop and let its buffer go (the buffers let go of the archive at their release).
  bool AllBuffersGone() {
    return WaitFor([&] {
             for (WorkerKind kind :
                  {WorkerKind::kMusicPlay, WorkerKind::kMusicFade, WorkerKind::kSoundFade}) {
               if (pirra::LiveWorkersForTest(kind) != 0) return false;
             }
             return true;
           }) &&
           References(archive_.get()) == archiveReferences_;
  }

  // The log lines of each text.
  std::map<std::string, int> CountLog() {
    std::map<std::string, int> counts;
    for (const std::string& line : TakeLog()) ++counts[line];
    return counts;
  }

  std::unique_ptr<audio::IRecordingAudioDevice> recorder_ = audio::CreateRecordingAudioDevice();
  Held<soundtest::FakeArchive> archive_{new soundtest::FakeArchive()};
  Held<pirra::CPLOVWAI> wai_{new pirra::CPLOVWAI()};
  Held<pirra::CPLOVBGI> bgi_{new pirra::CPLOVBGI()};
  Held<ISoundDecoder> decoder_{decodeogg::CreateOGGDecoder()};
  Held<pirra::CDirectSound> output_{new pirra::CDirectSound()};
  Held<pirra::CDummySoundDevice> silent_{new pirra::CDummySoundDevice()};
  int32_t archiveReferences_ = 0;
};

// The music play thread held: every call that stops it.
TEST_F(WorkerStopTest, AHeldPlayThreadIsLeftToEndAndEnds) {
  const MusicCase cases[] = {
      {"Stop",
       [](IMusicBuffer& music, ISoundDevice&, int32_t) {
         EXPECT_TRUE(music.Stop());
         EXPECT_FALSE(music.IsPlay());
         EXPECT_EQ(music.GetPos(), 0);
         EXPECT_TRUE(music.Stop());   // not waited for again
         EXPECT_FALSE(music.Play());  // the old thread still streams
         EXPECT_FALSE(music.IsPlay());
       }},
      {"Play",
       [](IMusicBuffer& music, ISoundDevice&, int32_t) {
         EXPECT_FALSE(music.Play());
         EXPECT_FALSE(music.IsPlay());
       }},
      {"Prepare",
       [](IMusicBuffer& music, ISoundDevice&, int32_t) {
         EXPECT_FALSE(music.Prepare(1));
         EXPECT_FALSE(music.IsPlay());
       }},
      {"Unprepare",
       [](IMusicBuffer& music, ISoundDevice&, int32_t) {
         EXPECT_TRUE(music.Unprepare());
         EXPECT_FALSE(music.IsPlay());
         EXPECT_EQ(music.GetLength(), 0);
       }},
      {"FadeToSilenceAndStop",
       [](IMusicBuffer& music, ISoundDevice&, int32_t) {
         EXPECT_TRUE(music.Fade(0, 0, true));
         EXPECT_FALSE(music.IsPlay());
       }},
      {"LastRelease",
       [](IMusicBuffer&, ISoundDevice& device, int32_t n) {
         EXPECT_TRUE(device.ReleaseMusicBuffer(n));
       },
       true},
  };
  HeldWorkers held({WorkerKind::kMusicPlay}, WorkerHold::kForEver);
  std::vector<std::function<void()>> steps;
  int32_t n = 0;
  for (const Device device : {Device::kOutput, Device::kSilent}) {
    for (const MusicCase& c : cases) {
      ++n;
      IMusicBuffer* music = Of(device).GetMusicBuffer(n);
      ASSERT_NE(music, nullptr);
      ASSERT_TRUE(music->Prepare(1));
      music->SetLoopCount(0);  // loops for ever: only a stop ends it
      ASSERT_TRUE(music->Play());
      steps.push_back([this, device, &c, music, n] {
        SCOPED_TRACE(std::string(Name(device)) + " " + c.name);
        c.stop(*music, Of(device), n);
        if (!c.releases) {
          EXPECT_TRUE(Of(device).ReleaseMusicBuffer(n));
        }
      });
    }
  }
  RunTogether(std::move(steps));
  held.LetGo();
  const auto cases_each = static_cast<int>(std::size(cases));
  EXPECT_EQ(CountLog(), (std::map<std::string, int>{{text::kMusicStopTimeout, cases_each},
                                                    {text::kSilentMusicStopTimeout, cases_each}}));
  EXPECT_TRUE(AllBuffersGone()) << "a worker never took its stop";
}

// The fade threads held: every call that stops one, for music and sound effects.
TEST_F(WorkerStopTest, AHeldFadeThreadIsLeftToEndAndEnds) {
  const MusicCase musicCases[] = {
      {"StopFade",
       [](IMusicBuffer& music, ISoundDevice&, int32_t) {
         EXPECT_TRUE(music.StopFade());
         EXPECT_FALSE(music.IsFade());
         EXPECT_TRUE(music.StopFade());              // not waited for again
         EXPECT_FALSE(music.Fade(1000, 50, false));  // the old fade still runs
         EXPECT_TRUE(music.Fade(0, 50, false));      // a level at once is no fade
         EXPECT_EQ(music.GetVolume(), 50);
       }},
      {"Fade",
       [](IMusicBuffer& music, ISoundDevice&, int32_t) {
         EXPECT_FALSE(music.Fade(1000, 50, false));
         EXPECT_FALSE(music.IsFade());
       }},
      {"Prepare",
       [](IMusicBuffer& music, ISoundDevice&, int32_t) {
         EXPECT_FALSE(music.Prepare(1));  // the old fade still runs
         EXPECT_FALSE(music.IsFade());
       }},
      {"Unprepare",
       [](IMusicBuffer& music, ISoundDevice&, int32_t) { EXPECT_TRUE(music.Unprepare()); }},
      {"LastRelease",
       [](IMusicBuffer&, ISoundDevice& device, int32_t n) {
         EXPECT_TRUE(device.ReleaseMusicBuffer(n));
       },
       true},
  };
  const SoundCase soundCases[] = {
      {"StopFade",
       [](ISoundBuffer& sound, ISoundDevice&, int32_t) {
         EXPECT_TRUE(sound.StopFade());
         EXPECT_FALSE(sound.IsFade());
         EXPECT_TRUE(sound.StopFade());
         EXPECT_FALSE(sound.Fade(1000, 50, false));
         EXPECT_TRUE(sound.Fade(0, 50, false));
         EXPECT_EQ(sound.GetVolume(), 50);
       }},
      {"Fade",
       [](ISoundBuffer& sound, ISoundDevice&, int32_t) {
         EXPECT_FALSE(sound.Fade(1000, 50, false));
         EXPECT_FALSE(sound.IsFade());
       }},
      {"Prepare",
       [](ISoundBuffer& sound, ISoundDevice&, int32_t) {
         EXPECT_FALSE(sound.Prepare(1));
         EXPECT_FALSE(sound.IsFade());
       }},
      {"Unprepare",
       [](ISoundBuffer& sound, ISoundDevice&, int32_t) { EXPECT_TRUE(sound.Unprepare()); }},
      {"LastRelease",
       [](ISoundBuffer&, ISoundDevice& device, int32_t n) {
         EXPECT_TRUE(device.ReleaseSoundBuffer(n));
       },
       true},
  };
  HeldWorkers held({WorkerKind::kMusicFade, WorkerKind::kSoundFade}, WorkerHold::kForEver);
  std::vector<std::function<void()>> steps;
  int32_t n = 0;
  for (const Device device : {Device::kOutput, Device::kSilent}) {
    for (const MusicCase& c : musicCases) {
      ++n;
      IMusicBuffer* music = Of(device).GetMusicBuffer(n);
      ASSERT_NE(music, nullptr);
      ASSERT_TRUE(music->Prepare(1));
      ASSERT_TRUE(music->Play());
      // The sound clock stands still: the fade never ends by itself.
      ASSERT_TRUE(music->Fade(1000, 0, false));
      steps.push_back([this, device, &c, music, n] {
        SCOPED_TRACE(std::string(Name(device)) + " music " + c.name);
        c.stop(*music, Of(device), n);
        if (!c.releases) {
          EXPECT_TRUE(Of(device).ReleaseMusicBuffer(n));
        }
      });
    }
    for (const SoundCase& c : soundCases) {
      ++n;
      ISoundBuffer* sound = Of(device).GetSoundBuffer(n);
      ASSERT_NE(sound, nullptr);
      ASSERT_TRUE(sound->Prepare(1));
      ASSERT_TRUE(sound->Fade(0, 100, false));
      ASSERT_TRUE(sound->Fade(1000, 0, false));
      steps.push_back([this, device, &c, sound, n] {
        SCOPED_TRACE(std::string(Name(device)) + " sound " + c.name);
        c.stop(*sound, Of(device), n);
        if (!c.releases) {
          EXPECT_TRUE(Of(device).ReleaseSoundBuffer(n));
        }
      });
    }
  }
  RunTogether(std::move(steps));
  held.LetGo();
  const auto music = static_cast<int>(std::size(musicCases));
  const auto sound = static_cast<int>(std::size(soundCases));
  EXPECT_EQ(CountLog(), (std::map<std::string, int>{{text::kMusicStopFadeTimeout, music},
                                                    {text::kSilentMusicStopFadeTimeout, music},
                                                    {text::kStopFadeTimeout, sound},
                                                    {text::kSilentStopFadeTimeout, sound}}));
  EXPECT_TRUE(AllBuffersGone()) << "a worker never took its stop";
}

// A fade that was to stop the music stops it at its end, from the fade thread, while
// the play thread is held: the fade thread is not kept behind it, and the game's own
// calls wait no longer than the stop does.
TEST_F(WorkerStopTest, AFadeEndingInAStopLeavesAHeldPlayThread) {
  const HeldWorkers held({WorkerKind::kMusicPlay}, WorkerHold::kUntilGivenUp);
  std::vector<IMusicBuffer*> playing;
  for (const Device device : {Device::kOutput, Device::kSilent}) {
    IMusicBuffer* music = Of(device).GetMusicBuffer(1);
    ASSERT_NE(music, nullptr);
    ASSERT_TRUE(music->Prepare(1));
    music->SetLoopCount(0);
    ASSERT_TRUE(music->Play());
    ASSERT_TRUE(music->Fade(100, 0, true));
    playing.push_back(music);
  }
  clock_.Advance(100);
  std::vector<std::function<void()>> steps;
  for (const Device device : {Device::kOutput, Device::kSilent}) {
    IMusicBuffer* music = playing[static_cast<size_t>(device)];
    steps.push_back([this, device, music] {
      SCOPED_TRACE(Name(device));
      EXPECT_TRUE(WaitFor([&] { return !music->IsFade(); }));
      EXPECT_FALSE(music->IsPlay());
      EXPECT_TRUE(Of(device).ReleaseMusicBuffer(1));
    });
  }
  RunTogether(std::move(steps));
  EXPECT_EQ(CountLog(), (std::map<std::string, int>{{text::kMusicStopTimeout, 1},
                                                    {text::kSilentMusicStopTimeout, 1}}));
  EXPECT_TRUE(AllBuffersGone()) << "the play thread never took its stop";
}

}  // namespace
