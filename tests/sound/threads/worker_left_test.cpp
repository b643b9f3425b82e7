// A worker given up by its stop touches nothing new. For every worker a channel has
// (the music's play and fade threads, the sound effect's fade thread, on the output and
// on the silent device) and every call the script can make next, the worker is held
// off its stop until the stop gives it up, the call is made while it is held, and the
// state is read again once it has come back and ended:
// - the stop's effects are those of a stop in time (the output silent, a fade's end
//   applied: its target for a sound, the stop it was to make);
// - nothing plays again, and nothing is prepared, before the worker has ended;
// - what the call left (a volume, a stop, an unprepared channel) is still so once the
//   worker has ended, and the channel then prepares and plays as any other.
// Before, the held fade applied its end to the sound prepared and played after it, a
// music fade stopped the music played after it, an unprepared music replayed its old
// track, and a given-up stream kept its output looping.
// Also: a worker that finds no memory stops its output and lets its buffer go, and the
// sound timer is never read once it has been replaced.
#include <sys/types.h>

#include <algorithm>
#include <atomic>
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
#include "tests/support/waiting.h"

namespace worker_left_test {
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

enum class Kind { kSound, kMusic };
enum class Device { kOutput, kSilent };

// One worker of one kind of channel.
struct Config {
  const char* name;
  Kind kind;
  Device device;
  WorkerKind worker;
  const char* timeoutLine;  // what its stop logs when it gives the worker up
};

const Config kPlayConfigs[] = {
    {"output music play", Kind::kMusic, Device::kOutput, WorkerKind::kMusicPlay,
     text::kMusicStopTimeout},
    {"silent music play", Kind::kMusic, Device::kSilent, WorkerKind::kMusicPlay,
     text::kSilentMusicStopTimeout},
};

const Config kFadeConfigs[] = {
    {"output sound fade", Kind::kSound, Device::kOutput, WorkerKind::kSoundFade,
     text::kStopFadeTimeout},
    {"silent sound fade", Kind::kSound, Device::kSilent, WorkerKind::kSoundFade,
     text::kSilentStopFadeTimeout},
    {"output music fade", Kind::kMusic, Device::kOutput, WorkerKind::kMusicFade,
     text::kMusicStopFadeTimeout},
    {"silent music fade", Kind::kMusic, Device::kSilent, WorkerKind::kMusicFade,
     text::kSilentMusicStopFadeTimeout},
};

// Every call the script can make on the channel next (a sound effect is also prepared
// from memory).
enum class Call {
  kPrepare,
  kPrepareFromMemory,
  kPlay,
  kStop,
  kUnprepare,
  kFade,
  kIsPlayIsFade,
  kSetVolume
};
constexpr Call kCalls[] = {Call::kPrepare,      Call::kPrepareFromMemory, Call::kPlay,
                           Call::kStop,         Call::kUnprepare,         Call::kFade,
                           Call::kIsPlayIsFade, Call::kSetVolume};
const char* Name(Call call) {
  switch (call) {
    case Call::kPrepare:
      return "Prepare";
    case Call::kPrepareFromMemory:
      return "PrepareFromMemory";
    case Call::kPlay:
      return "Play";
    case Call::kStop:
      return "Stop";
    case Call::kUnprepare:
      return "Unprepare";
    case Call::kFade:
      return "Fade";
    case Call::kIsPlayIsFade:
      return "IsPlay/IsFade";
    case Call::kSetVolume:
      return "SetVolume";
  }
  return "";
}

// A sound or music channel of its own device (an output with its own recorder, so that
// what it plays is told apart), through the calls both kinds share. Data number 1 loops
// for ever, so only a stop ends it.
class Channel {
 public:
  Channel(const Config& config, soundtest::FakeArchive* archive, pirra::CPLOVWAI* wai,
          pirra::CPLOVBGI* bgi, ISoundDecoder* decoder)
      : config_(config) {
    if (config.device == Device::kOutput) {
      recorder_ = audio::CreateRecordingAudioDevice();
      audio::SetAudioDeviceOverride(recorder_.get());
      auto* device = new pirra::CDirectSound();
      device_.reset(device);
      EXPECT_TRUE(device->Bind(archive, archive, wai, bgi, decoder));
      audio::SetAudioDeviceOverride(nullptr);
    } else {
      auto* device = new pirra::CDummySoundDevice();
      device_.reset(device);
      EXPECT_TRUE(device->Bind(archive, archive, wai, bgi, decoder));
    }
    if (config.kind == Kind::kSound) {
      sound_ = device_->GetSoundBuffer(1);
    } else {
      music_ = device_->GetMusicBuffer(1);
    }
  }

  const Config& config() const { return config_; }
  bool IsOutput() const { return config_.device == Device::kOutput; }

  bool Prepare() {
    if (sound_ != nullptr) return sound_->Prepare(1);
    if (!music_->Prepare(1)) return false;
    music_->SetLoopCount(0);
    return true;
  }
  // Sound effects only.
  bool PrepareFromMemory(const soundtest::Bytes& block) {
    return sound_->PrepareFromMemory(block.data(), static_cast<int32_t>(block.size()));
  }
  bool Play() { return sound_ != nullptr ? sound_->Play() : music_->Play(); }
  bool Stop() { return sound_ != nullptr ? sound_->Stop() : music_->Stop(); }
  bool Unprepare() { return sound_ != nullptr ? sound_->Unprepare() : music_->Unprepare(); }
  bool Fade(int32_t time, int32_t volume, bool stop) {
    return sound_ != nullptr ? sound_->Fade(time, volume, stop) : music_->Fade(time, volume, stop);
  }
  bool StopFade() { return sound_ != nullptr ? sound_->StopFade() : music_->StopFade(); }
  bool IsPlay() { return sound_ != nullptr ? sound_->IsPlay() : music_->IsPlay(); }
  bool IsFade() { return sound_ != nullptr ? sound_->IsFade() : music_->IsFade(); }
  int32_t GetVolume() { return sound_ != nullptr ? sound_->GetVolume() : music_->GetVolume(); }

  // The worker's stop.
  bool StopWorker() { return config_.worker == WorkerKind::kMusicPlay ? Stop() : StopFade(); }

  // A tenth of a second of the channel's output is silence (the silent device has none).
  bool Silent() {
    if (!IsOutput()) return true;
    std::vector<int16_t> block(2 * 4410);
    recorder_->Render(block.data(), 4410);
    return std::all_of(block.begin(), block.end(), [](int16_t s) { return s == 0; });
  }
  // The output sounds, once its thread has filled it.
  bool Sounds() {
    if (!IsOutput()) return true;
    std::vector<int16_t> block(2 * 441);
    return WaitFor([&] {
      recorder_->Render(block.data(), 441);
      return std::any_of(block.begin(), block.end(), [](int16_t s) { return s != 0; });
    });
  }

  void Release() {
    if (sound_ != nullptr) device_->ReleaseSoundBuffer(1);
    if (music_ != nullptr) device_->ReleaseMusicBuffer(1);
    sound_ = nullptr;
    music_ = nullptr;
    device_.reset();
  }

 private:
  Config config_;
  std::unique_ptr<audio::IRecordingAudioDevice> recorder_;
  Held<ISoundDevice> device_;
  ISoundBuffer* sound_ = nullptr;
  IMusicBuffer* music_ = nullptr;
};

// Every case's steps at once, each on a thread of its own: each waits out the same
// stop wait. A step that never returns ends the program, failed, instead of hanging.
void RunTogether(const std::vector<std::function<void()>>& steps) {
  std::mutex lock;
  std::condition_variable changed;
  size_t done = 0;
  std::vector<std::thread> threads;
  for (const auto& step : steps) {
    threads.emplace_back([&, step] {
      step();
      std::lock_guard<std::mutex> hold(lock);
      ++done;
      changed.notify_all();
    });
  }
  std::unique_lock<std::mutex> hold(lock);
  if (!changed.wait_for(hold, testsupport::kEventLimit, [&] { return done == steps.size(); })) {
    std::fprintf(stderr, "%zu of %zu steps never returned\n", steps.size() - done, steps.size());
    std::_Exit(1);
  }
  hold.unlock();
  for (std::thread& thread : threads) thread.join();
}

class WorkerLeftTest : public soundtest::SoundClockTest {
 protected:
  void SetUp() override {
    SoundClockTest::SetUp();
    AddMusicFile(*archive_, 1, soundtest::Wave(soundtest::Format{}, soundtest::Ramp16(88200)));
    archive_->entries[1] = soundtest::Wave(soundtest::Format{}, soundtest::Ramp16(44100));
    auto row = std::make_unique<pirra::CWAIInfo>();
    row->loopCount = 0;  // endless
    wai_->Store(1, std::move(row));
    archiveReferences_ = References(archive_.get());
  }
  void TearDown() override {
    for (WorkerKind kind :
         {WorkerKind::kMusicPlay, WorkerKind::kMusicFade, WorkerKind::kSoundFade}) {
      pirra::HoldWorkersForTest(kind, WorkerHold::kNone);
      pirra::StarveWorkersForTest(kind, false);
    }
    SoundClockTest::TearDown();
  }

  std::unique_ptr<Channel> MakeChannel(const Config& config) {
    return std::make_unique<Channel>(config, archive_.get(), wai_.get(), bgi_.get(),
                                     decoder_.get());
  }

  // Prepared and playing at full volume, with a fade that is to stop it when the
  // worker is a fade (the sound clock stands still: it never ends by itself).
  static void Start(Channel& channel) {
    ASSERT_TRUE(channel.Prepare());
    ASSERT_TRUE(channel.Fade(0, 100, false));
    ASSERT_TRUE(channel.Play());
    if (channel.config().worker != WorkerKind::kMusicPlay) {
      ASSERT_TRUE(channel.Fade(100000, 0, true));
      ASSERT_TRUE(channel.IsFade());
    }
  }

  // How many lines of each time-out text the log holds.
  std::map<std::string, int> CountTimeouts() {
    const std::string timeouts[] = {text::kMusicStopTimeout,     text::kSilentMusicStopTimeout,
                                    text::kMusicStopFadeTimeout, text::kSilentMusicStopFadeTimeout,
                                    text::kStopFadeTimeout,      text::kSilentStopFadeTimeout};
    std::map<std::string, int> counts;
    for (const std::string& line : TakeLog()) {
      if (std::find(std::begin(timeouts), std::end(timeouts), line) != std::end(timeouts))
        ++counts[line];
    }
    return counts;
  }

  void EveryCallAfterAGivenUpWorker(const std::vector<Config>& configs,
                                    const std::vector<WorkerKind>& held);

  Held<soundtest::FakeArchive> archive_{new soundtest::FakeArchive()};
  Held<pirra::CPLOVWAI> wai_{new pirra::CPLOVWAI()};
  Held<pirra::CPLOVBGI> bgi_{new pirra::CPLOVBGI()};
  Held<ISoundDecoder> decoder_{decodeogg::CreateOGGDecoder()};
  int32_t archiveReferences_ = 0;
};

struct Case {
  std::unique_ptr<Channel> channel;
  Call call;
  std::string trace;
};

void WorkerLeftTest::EveryCallAfterAGivenUpWorker(const std::vector<Config>& configs,
                                                  const std::vector<WorkerKind>& held) {
  for (WorkerKind kind : held) pirra::HoldWorkersForTest(kind, WorkerHold::kForEver);
  std::vector<Case> cases;
  std::map<std::string, int> expectedTimeouts;
  for (const Config& config : configs) {
    for (const Call call : kCalls) {
      if (call == Call::kPrepareFromMemory && config.kind != Kind::kSound) continue;
      Case c{MakeChannel(config), call, std::string(config.name) + ", then " + Name(call)};
      SCOPED_TRACE(c.trace);
      Start(*c.channel);
      ++expectedTimeouts[config.timeoutLine];
      cases.push_back(std::move(c));
    }
  }

  // The stop gives the held worker up; the next call is made while it is still held.
  const soundtest::Bytes block = archive_->entries[1];
  std::vector<std::function<void()>> steps;
  for (Case& c : cases) {
    steps.push_back([&c, &block] {
      SCOPED_TRACE(c.trace);
      Channel& channel = *c.channel;
      const bool soundFade = channel.config().worker == WorkerKind::kSoundFade;
      const bool playWorker = channel.config().worker == WorkerKind::kMusicPlay;
      EXPECT_TRUE(channel.StopWorker());
      // As after a stop in time: the fade's end is applied, the output is silent.
      EXPECT_FALSE(channel.IsPlay());
      EXPECT_FALSE(channel.IsFade());
      EXPECT_EQ(channel.GetVolume(), soundFade ? 0 : 100);
      EXPECT_TRUE(channel.Silent());
      switch (c.call) {
        case Call::kPrepare:
          EXPECT_FALSE(channel.Prepare());
          break;
        case Call::kPrepareFromMemory:
          EXPECT_FALSE(channel.PrepareFromMemory(block));
          break;
        case Call::kPlay:
          EXPECT_FALSE(channel.Play());
          break;
        case Call::kStop:
          EXPECT_TRUE(channel.Stop());
          EXPECT_TRUE(channel.StopWorker());  // not waited for again
          break;
        case Call::kUnprepare:
          EXPECT_TRUE(channel.Unprepare());
          break;
        case Call::kFade:
          // A new fade waits for the old one; beside a given-up play thread it runs.
          EXPECT_EQ(channel.Fade(100000, 50, false), playWorker);
          EXPECT_EQ(channel.IsFade(), playWorker);
          break;
        case Call::kIsPlayIsFade:
          EXPECT_FALSE(channel.IsPlay());
          EXPECT_FALSE(channel.IsFade());
          break;
        case Call::kSetVolume:
          EXPECT_TRUE(channel.Fade(0, 37, false));
          EXPECT_EQ(channel.GetVolume(), 37);
          break;
      }
      EXPECT_FALSE(channel.IsPlay());
      EXPECT_TRUE(channel.Silent());
    });
  }
  RunTogether(steps);

  // The held workers come back, take their stop and end.
  for (WorkerKind kind : held) pirra::HoldWorkersForTest(kind, WorkerHold::kNone);
  for (WorkerKind kind : held) {
    EXPECT_TRUE(WaitFor([&] { return pirra::LiveWorkersForTest(kind) == 0; }))
        << "a given-up worker never ended";
  }

  for (Case& c : cases) {
    SCOPED_TRACE(c.trace);
    Channel& channel = *c.channel;
    const bool soundFade = channel.config().worker == WorkerKind::kSoundFade;
    const bool playWorker = channel.config().worker == WorkerKind::kMusicPlay;
    // What the call left is still so: the old worker acted on nothing.
    EXPECT_FALSE(channel.IsPlay());
    EXPECT_EQ(channel.IsFade(), c.call == Call::kFade && playWorker);
    EXPECT_EQ(channel.GetVolume(), c.call == Call::kSetVolume ? 37 : soundFade ? 0 : 100);
    EXPECT_TRUE(channel.Silent());
    if (c.call == Call::kUnprepare) {
      // Nothing is left to play: no old track comes back.
      if (channel.IsOutput()) {
        EXPECT_FALSE(channel.Play());
      } else if (channel.config().kind == Kind::kMusic) {
        EXPECT_TRUE(channel.Play());  // nothing to stream: the thread ends at once
        EXPECT_TRUE(WaitFor([&] { return !channel.IsPlay(); }));
      }
      EXPECT_TRUE(channel.Silent());
    }
    // And the channel works as any other.
    EXPECT_TRUE(channel.Prepare());
    EXPECT_TRUE(channel.Fade(0, 100, false));
    EXPECT_TRUE(channel.Play());
    EXPECT_TRUE(channel.Sounds());
    EXPECT_TRUE(channel.Fade(100000, 50, false));
    EXPECT_TRUE(channel.IsFade());
    EXPECT_TRUE(channel.StopFade());
    EXPECT_FALSE(channel.IsFade());
    EXPECT_TRUE(channel.IsPlay());
    channel.Release();
  }
  EXPECT_EQ(References(archive_.get()), archiveReferences_) << "a buffer was never let go";
  EXPECT_EQ(CountTimeouts(), expectedTimeouts);  // one a stop: none after the give-up
}

TEST_F(WorkerLeftTest, AGivenUpPlayThreadTouchesNothingNew) {
  EveryCallAfterAGivenUpWorker({std::begin(kPlayConfigs), std::end(kPlayConfigs)},
                               {WorkerKind::kMusicPlay});
}

TEST_F(WorkerLeftTest, AGivenUpFadeThreadTouchesNothingNew) {
  EveryCallAfterAGivenUpWorker({std::begin(kFadeConfigs), std::end(kFadeConfigs)},
                               {WorkerKind::kMusicFade, WorkerKind::kSoundFade});
}

// A worker whose work throws (a stream read that finds no memory) ends as it would have
// ended anyway: its end is applied (the output stops, a fade's stop is made), its
// buffer is let go, and the channel plays again. Before, the music's output went on
// looping its last second, unheard by IsPlay and Stop, and the buffer was never freed.
TEST_F(WorkerLeftTest, AWorkerThatFindsNoMemoryEndsAsAnyOther) {
  for (const auto& [configs, starved] :
       {std::pair<std::vector<Config>, std::vector<WorkerKind>>{
            {std::begin(kPlayConfigs), std::end(kPlayConfigs)}, {WorkerKind::kMusicPlay}},
        std::pair<std::vector<Config>, std::vector<WorkerKind>>{
            {std::begin(kFadeConfigs), std::end(kFadeConfigs)},
            {WorkerKind::kMusicFade, WorkerKind::kSoundFade}}}) {
    std::vector<std::unique_ptr<Channel>> channels;
    for (const Config& config : configs) {
      SCOPED_TRACE(config.name);
      channels.push_back(MakeChannel(config));
      ASSERT_TRUE(channels.back()->Prepare());
      ASSERT_TRUE(channels.back()->Fade(0, 100, false));
      ASSERT_TRUE(channels.back()->Play());
      ASSERT_TRUE(channels.back()->Sounds());
    }
    for (WorkerKind kind : starved) pirra::StarveWorkersForTest(kind, true);
    for (auto& channel : channels) {
      if (channel->config().worker != WorkerKind::kMusicPlay) {
        ASSERT_TRUE(channel->Fade(100000, 0, true));
      } else {
        ASSERT_TRUE(channel->Play());  // a new thread, which finds no memory
      }
    }
    for (WorkerKind kind : starved) {
      ASSERT_TRUE(WaitFor([&] { return pirra::LiveWorkersForTest(kind) == 0; }));
      pirra::StarveWorkersForTest(kind, false);
    }
    for (auto& channel : channels) {
      SCOPED_TRACE(channel->config().name);
      EXPECT_FALSE(channel->IsPlay());
      EXPECT_FALSE(channel->IsFade());
      EXPECT_TRUE(channel->Silent());
      EXPECT_TRUE(channel->Stop());
      EXPECT_TRUE(channel->Silent());
      EXPECT_TRUE(channel->Prepare());
      EXPECT_TRUE(channel->Fade(0, 100, false));
      EXPECT_TRUE(channel->Play());
      EXPECT_TRUE(channel->Sounds());
      channel->Release();
    }
  }
  EXPECT_EQ(References(archive_.get()), archiveReferences_) << "a buffer was never let go";
  EXPECT_EQ(CountTimeouts(), (std::map<std::string, int>{}));
}

// The game's end releases every buffer, then frees its archives and tables (an archive
// goes with the loader that made it, whatever its count says). A worker given up by the
// buffer's last release may outlive them: the buffer lets go of them at that release,
// not when the worker ends. Before, the worker's end released the archive after the
// loader had freed it.
TEST_F(WorkerLeftTest, AGivenUpWorkerHoldsNothingOfTheGame) {
  const int32_t wai = References(wai_.get());
  const int32_t bgi = References(bgi_.get());
  const int32_t decoder = References(decoder_.get());
  std::vector<WorkerKind> kinds;
  std::vector<std::unique_ptr<Channel>> channels;
  std::vector<Config> all(std::begin(kPlayConfigs), std::end(kPlayConfigs));
  all.insert(all.end(), std::begin(kFadeConfigs), std::end(kFadeConfigs));
  for (const Config& config : all) {
    if (std::find(kinds.begin(), kinds.end(), config.worker) == kinds.end()) {
      kinds.push_back(config.worker);
    }
    channels.push_back(MakeChannel(config));
  }
  for (WorkerKind kind : kinds) pirra::HoldWorkersForTest(kind, WorkerHold::kForEver);
  std::vector<std::function<void()>> steps;
  for (auto& channel : channels) {
    SCOPED_TRACE(channel->config().name);
    Start(*channel);
    steps.push_back([&channel] { channel->Release(); });  // the buffer, then its device
  }
  RunTogether(steps);
  EXPECT_EQ(References(archive_.get()), archiveReferences_);
  EXPECT_EQ(References(wai_.get()), wai);
  EXPECT_EQ(References(bgi_.get()), bgi);
  EXPECT_EQ(References(decoder_.get()), decoder);
  for (WorkerKind kind : kinds) pirra::HoldWorkersForTest(kind, WorkerHold::kNone);
  for (WorkerKind kind : kinds) {
    EXPECT_TRUE(WaitFor([&] { return pirra::LiveWorkersForTest(kind) == 0; }));
  }
}

// The timer, closed behind a gate while it is read.
class GatedTimer final : public ITimer {
 public:
  explicit GatedTimer(std::function<void()> gate) : gate_(std::move(gate)) {}
  void Nop() override {}
  uint32_t GetTime() override {
    gate_();
    return time_;
  }

 private:
  std::function<void()> gate_;
  uint32_t time_ = 1234;
};

// The game's end replaces the sound timer (the main system that owns it goes next)
// while a worker left to end by itself may be reading it: the replacement waits for that
// read, so the timer can be freed as soon as it returns. Before, the read went on in a
// freed timer.
TEST(SoundTimerTest, ATimerIsFreedOnlyAfterItsLastRead) {
  std::mutex lock;
  std::condition_variable changed;
  bool reading = false;
  bool open = false;
  std::atomic<bool> replaced{false};
  bool replacedWhileRead = false;
  auto timer = std::make_unique<GatedTimer>([&] {
    std::unique_lock<std::mutex> hold(lock);
    reading = true;
    changed.notify_all();
    changed.wait(hold, [&] { return open; });
    replacedWhileRead = replaced;
  });
  pirra::SetSoundTimer(timer.get());
  int32_t read = 0;
  std::thread worker([&] { read = pirra::GetSoundTime(); });
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, testsupport::kEventLimit, [&] { return reading; }));
  }
  std::atomic<pid_t> ending{0};
  std::thread end([&] {
    ending = testsupport::ThisThread();
    pirra::SetSoundTimer(nullptr);
    replaced = true;
    timer.reset();  // what the main system's end does
  });
  // Until the end waits, or has gone past the read.
  ASSERT_TRUE(testsupport::Await(
      [&] { return replaced || (ending != 0 && testsupport::ThreadState(ending) == 'S'); }));
  {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
  }
  changed.notify_all();
  worker.join();
  end.join();
  EXPECT_FALSE(replacedWhileRead);
  EXPECT_EQ(read, 1234);
  EXPECT_EQ(pirra::GetSoundTime(), 0);
}

}  // namespace
}  // namespace worker_left_test
