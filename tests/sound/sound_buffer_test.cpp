// Sound-effect buffers on the recording output, sample for sample: counted and
// endless passes, fades on the virtual clock, the stall hook and bad blocks.
// The buffers' threads run in real time, so each test renders until the state
// it waits for holds (with a generous bound) and never measures durations.
#include "sound/sound_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <functional>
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
#include "sound/sound_device.h"
#include "tests/sound/sound_test_support.h"
#include "tests/support/waiting.h"

namespace {

namespace audio = platform::audio;
using pirra::IMusicBuffer;
using pirra::ISoundBuffer;
using soundtest::AsFrames;
using soundtest::Bytes;
using soundtest::Format;
using soundtest::Frames;
using soundtest::Held;
using soundtest::KeepSound;
using soundtest::WaitFor;

Frames Repeat(const Frames& frames, int times) {
  Frames all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), frames.begin(), frames.end());
  return all;
}

// What the output makes of one pass of the PCM, silence left out: the oracle
// for formats the mixer converts.
Frames MixedOnce(const Format& f, const Bytes& pcm) {
  auto recorder = audio::CreateRecordingAudioDevice();
  audio::WaveFormat format;
  format.channels = f.channels;
  format.samplesPerSec = f.rate;
  format.avgBytesPerSec = f.AvgBytes();
  format.blockAlign = f.BlockAlign();
  format.bitsPerSample = f.bits;
  auto voice = recorder->CreateBuffer(format, static_cast<uint32_t>(pcm.size()));
  void* region1 = nullptr;
  void* region2 = nullptr;
  uint32_t size1 = 0;
  uint32_t size2 = 0;
  EXPECT_TRUE(voice->Lock(0, 0, &region1, &size1, &region2, &size2, true));
  std::copy(pcm.begin(), pcm.end(), static_cast<uint8_t*>(region1));
  voice->Unlock(region1, size1, region2, size2);
  voice->Play(false);
  Frames sound;
  int16_t block[2 * 256];
  uint32_t status = audio::kStatusPlaying;
  while (voice->GetStatus(&status) && status != 0) {
    recorder->Render(block, 256);
    KeepSound(block, 256, &sound);
  }
  return sound;
}

class SoundBufferTest : public soundtest::SoundClockTest {
 protected:
  void SetUp() override {
    SoundClockTest::SetUp();
    audio::SetAudioDeviceOverride(recorder_.get());
    device_.reset(new pirra::CDirectSound());
    ASSERT_TRUE(device_->Bind(archive_.get(), archive_.get(), wai_.get(), nullptr, decoder_.get()));
  }
  void TearDown() override {
    device_.reset();
    audio::SetAudioDeviceOverride(nullptr);
    SoundClockTest::TearDown();
  }

  // Data number n plays `block`, `loops` times (a .wai row).
  void AddEntry(int32_t n, const Bytes& block, int32_t loops = 1) {
    archive_->entries[n] = block;
    auto row = std::make_unique<pirra::CWAIInfo>();
    row->loopCount = loops;
    wai_->Store(n, std::move(row));
  }

  // Renders until `done` holds, keeping the sound; false when a generous bound
  // passes first.
  bool RenderUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kEventLimit;
    int16_t block[2 * 64];
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      recorder_->Render(block, 64);
      KeepSound(block, 64, &sound_);
      std::this_thread::yield();
    }
    return true;
  }
  std::unique_ptr<audio::IRecordingAudioDevice> recorder_ = audio::CreateRecordingAudioDevice();
  Held<soundtest::FakeArchive> archive_{new soundtest::FakeArchive()};
  Held<pirra::CPLOVWAI> wai_{new pirra::CPLOVWAI()};
  Held<ISoundDecoder> decoder_{decodeogg::CreateOGGDecoder()};
  Held<pirra::CDirectSound> device_;
  Frames sound_;
};

const Bytes kRamp = soundtest::Ramp16(1500);
const Frames kRampFrames = AsFrames(kRamp);

TEST_F(SoundBufferTest, DeviceHandsOutOneBufferPerNumber) {
  EXPECT_EQ(device_->GetSoundBuffer(0), nullptr);
  EXPECT_EQ(device_->GetMusicBuffer(-1), nullptr);
  ISoundBuffer* buffer = device_->GetSoundBuffer(7);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(device_->GetSoundBuffer(7), buffer);
  EXPECT_NE(device_->GetSoundBuffer(8), buffer);
  EXPECT_EQ(buffer->GetDataNumber(), -1);
  EXPECT_EQ(buffer->GetVolume(), 0);
  EXPECT_EQ(buffer->QueryInterface(&common::kTimerGuid), nullptr);
  EXPECT_TRUE(device_->ReleaseSoundBuffer(7));
  EXPECT_TRUE(device_->ReleaseSoundBuffer(7));
  EXPECT_TRUE(device_->ReleaseSoundBuffer(99));

  // Music plays later: its buffers answer false meanwhile.
  IMusicBuffer* music = device_->GetMusicBuffer(3);
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(device_->GetMusicBuffer(3), music);
  EXPECT_FALSE(music->Prepare(1));
  EXPECT_FALSE(music->Play());
  EXPECT_TRUE(device_->ReleaseMusicBuffer(3));

  EXPECT_EQ(pirra::VolumeToDirectSoundLevel(50), -602);
  EXPECT_EQ(pirra::VolumeToDirectSoundLevel(1), -4000);
  EXPECT_EQ(pirra::VolumeToDirectSoundLevel(0), -10000);
  EXPECT_EQ(pirra::VolumeToDirectSoundLevel(-3), -10000);
  EXPECT_EQ(pirra::VolumeToDirectSoundLevel(120), 0);
}

TEST_F(SoundBufferTest, OutputThatCannotOpenIsSaidOncePerDevice) {
  audio::SetAudioDeviceOverride(nullptr);
  setenv("SDL_AUDIODRIVER", "zorna-no-such-driver", 1);
  Held<pirra::CDirectSound> silent(new pirra::CDirectSound());
  EXPECT_FALSE(silent->Bind(archive_.get(), archive_.get(), wai_.get(), nullptr, decoder_.get()));
  EXPECT_FALSE(silent->Bind(archive_.get(), archive_.get(), wai_.get(), nullptr, decoder_.get()));
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(TakeMessages(),
            std::vector<std::string>{platform::Utf8ToSjisLossy(
                "DirectSoundの初期化に失敗しました\nDirectXがインストールされて"
                "いないか、\nサウンドカードが正しく動作していない可能性があります\n")});

  // SDL's headless driver opens, and a sound plays through it to its end.
  Held<pirra::CDirectSound> sdl(new pirra::CDirectSound());
  ASSERT_TRUE(sdl->Bind(archive_.get(), archive_.get(), wai_.get(), nullptr, decoder_.get()));
  AddEntry(1, soundtest::Wave(Format{}, kRamp), 2);
  ISoundBuffer* buffer = sdl->GetSoundBuffer(1);
  ASSERT_TRUE(buffer->Prepare(1));
  ASSERT_TRUE(buffer->Play());
  EXPECT_TRUE(WaitFor([&] { return !buffer->IsPlay(); }));
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(SoundBufferTest, EachFormatPlaysItsPcmSampleForSample) {
  ASSERT_TRUE(soundtest::HaveSoundTools());
  const auto& dir = game_.path();
  ASSERT_TRUE(soundtest::RunShell("sox -n -r 22050 -c 1 -b 16 " +
                                  soundtest::Quoted(dir / "sox.wav") +
                                  " synth 0.05 sine 300 gain -3"));
  ASSERT_TRUE(soundtest::RunShell("sox -n -r 44100 -c 2 -b 16 " +
                                  soundtest::Quoted(dir / "src.wav") +
                                  " synth 0.2 sine 440 sine 660"));
  ASSERT_TRUE(soundtest::RunShell("oggenc -Q -o " + soundtest::Quoted(dir / "a.ogg") + " " +
                                  soundtest::Quoted(dir / "src.wav")));
  ASSERT_TRUE(soundtest::RunShell("oggdec -Q -R -o " + soundtest::Quoted(dir / "a.raw") + " " +
                                  soundtest::Quoted(dir / "a.ogg")));
  ASSERT_TRUE(soundtest::RunShell("sox " + soundtest::Quoted(dir / "sox.wav") + " -t raw " +
                                  soundtest::Quoted(dir / "sox.raw")));
  const Bytes square = soundtest::Square8(2205);
  const Format mono8{1, 1, 22050, 8};
  struct Case {
    const char* name;
    Bytes block;
    Frames expected;
  };
  const std::vector<Case> cases = {
      {"44100 Hz 16-bit stereo ramp", soundtest::Wave(Format{}, kRamp), kRampFrames},
      {"22050 Hz 8-bit mono square", soundtest::Wave(mono8, square), MixedOnce(mono8, square)},
      {"sox WAV", soundtest::ReadFile(dir / "sox.wav"),
       MixedOnce(Format{1, 1, 22050, 16}, soundtest::ReadFile(dir / "sox.raw"))},
      {"oggenc Ogg", soundtest::ReadFile(dir / "a.ogg"), {}},
  };
  Frames oggdec;
  KeepSound(AsFrames(soundtest::ReadFile(dir / "a.raw")).data(),
            static_cast<uint32_t>(soundtest::ReadFile(dir / "a.raw").size() / 4), &oggdec);
  ASSERT_FALSE(oggdec.empty());
  int32_t n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddEntry(n, c.block);
    ISoundBuffer* buffer = device_->GetSoundBuffer(n);
    ASSERT_TRUE(buffer->Prepare(n));
    EXPECT_EQ(buffer->GetDataNumber(), n);
    sound_.clear();
    ASSERT_TRUE(buffer->Play());
    ASSERT_TRUE(RenderUntil([&] { return !buffer->IsPlay(); }));
    const Frames& expected = c.expected.empty() ? oggdec : c.expected;
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(sound_.size(), expected.size());
    EXPECT_TRUE(sound_ == expected);
    ++n;
  }
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(SoundBufferTest, CountedPassesRestartFromTheTopAndTheClockKeepsRunning) {
  AddEntry(1, soundtest::Wave(Format{}, kRamp), 3);
  ISoundBuffer* buffer = device_->GetSoundBuffer(1);
  ASSERT_TRUE(buffer->Prepare(1));
  EXPECT_EQ(buffer->GetTimeLength(), 34);  // 1500 frames at 44100 Hz
  EXPECT_EQ(buffer->GetPlayTime(), 0);
  ASSERT_TRUE(buffer->Play());
  ASSERT_TRUE(RenderUntil([&] { return !sound_.empty(); }));
  clock_.Set(1500);
  EXPECT_EQ(buffer->GetPlayTime(), 500);
  // A second Play while playing changes nothing.
  EXPECT_TRUE(buffer->Play());
  ASSERT_TRUE(RenderUntil([&] { return sound_.size() > kRampFrames.size(); }));
  clock_.Set(2000);
  EXPECT_EQ(buffer->GetPlayTime(), 1000);  // counted from the first pass
  ASSERT_TRUE(RenderUntil([&] { return !buffer->IsPlay(); }));
  EXPECT_TRUE(sound_ == Repeat(kRampFrames, 3));
  EXPECT_EQ(buffer->GetPlayTime(), 0);
  // Nothing more after the last pass.
  sound_.clear();
  int16_t block[2 * 4096];
  recorder_->Render(block, 4096);
  KeepSound(block, 4096, &sound_);
  EXPECT_TRUE(sound_.empty());
}

TEST_F(SoundBufferTest, EndlessPassesRunUntilStop) {
  AddEntry(1, soundtest::Wave(Format{}, kRamp), 0);
  ISoundBuffer* buffer = device_->GetSoundBuffer(1);
  ASSERT_TRUE(buffer->Prepare(1));
  ASSERT_TRUE(buffer->Play());
  ASSERT_TRUE(RenderUntil([&] { return sound_.size() >= kRampFrames.size() * 5 / 2; }));
  EXPECT_TRUE(buffer->IsPlay());
  ASSERT_TRUE(buffer->Stop());
  EXPECT_FALSE(buffer->IsPlay());
  const size_t played = sound_.size();
  int16_t block[2 * 4096];
  recorder_->Render(block, 4096);
  KeepSound(block, 4096, &sound_);
  EXPECT_EQ(sound_.size(), played);
  // Whole passes back to back, then part of one.
  Frames expected = Repeat(kRampFrames, 3);
  expected.resize(played);
  EXPECT_TRUE(sound_ == expected);
}

// A Stop's own stop of the voice is no pass end: played again at once, the
// effect gives its whole count of passes after the part that was cut off, and
// Stop has silenced the voice by the time it returns.
TEST_F(SoundBufferTest, StopThenPlayAgainGivesEveryPassFromTheTop) {
  AddEntry(1, soundtest::Wave(Format{}, kRamp), 2);
  ISoundBuffer* buffer = device_->GetSoundBuffer(1);
  ASSERT_TRUE(buffer->Prepare(1));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    sound_.clear();
    ASSERT_TRUE(buffer->Play());
    ASSERT_TRUE(RenderUntil([&] { return sound_.size() >= kRampFrames.size() / 2; }));
    ASSERT_TRUE(buffer->Stop());
    EXPECT_FALSE(buffer->IsPlay());
    EXPECT_EQ(buffer->GetPlayTime(), 0);
    const size_t cut = sound_.size();
    int16_t block[2 * 64];
    recorder_->Render(block, 64);
    KeepSound(block, 64, &sound_);
    ASSERT_EQ(sound_.size(), cut);
    ASSERT_TRUE(buffer->Play());
    ASSERT_TRUE(RenderUntil([&] { return !buffer->IsPlay(); }));
    Frames expected(kRampFrames.begin(), kRampFrames.begin() + static_cast<ptrdiff_t>(cut));
    const Frames twice = Repeat(kRampFrames, 2);
    expected.insert(expected.end(), twice.begin(), twice.end());
    ASSERT_TRUE(sound_ == expected) << sound_.size() << " frames, " << expected.size() << " due";
  }
}

// 10,000 effects started and stopped in one frame, then a thousand of them
// played to their end at once: every state right, nothing heard after the
// stops, nothing left playing.
TEST_F(SoundBufferTest, TenThousandEffectsStartAndStopInOneFrame) {
  constexpr int32_t kEffects = 10000;
  const Bytes shortRamp = soundtest::Ramp16(40);
  AddEntry(1, soundtest::Wave(Format{}, shortRamp), 2);
  std::vector<ISoundBuffer*> buffers;
  for (int32_t n = 1; n <= kEffects; ++n) {
    ISoundBuffer* buffer = device_->GetSoundBuffer(n);
    ASSERT_TRUE(buffer->Prepare(1)) << n;
    buffers.push_back(buffer);
  }
  for (ISoundBuffer* buffer : buffers) ASSERT_TRUE(buffer->Play());
  for (ISoundBuffer* buffer : buffers) ASSERT_TRUE(buffer->IsPlay());
  for (ISoundBuffer* buffer : buffers) ASSERT_TRUE(buffer->Stop());
  for (ISoundBuffer* buffer : buffers) ASSERT_FALSE(buffer->IsPlay());
  int16_t block[2 * 256];
  recorder_->Render(block, 256);
  KeepSound(block, 256, &sound_);
  EXPECT_TRUE(sound_.empty());

  for (int32_t n = 0; n < 1000; ++n) ASSERT_TRUE(buffers[n]->Play());
  ASSERT_TRUE(RenderUntil([&] {
    return std::none_of(buffers.begin(), buffers.begin() + 1000,
                        [](ISoundBuffer* b) { return b->IsPlay(); });
  }));
  for (int32_t n = 1; n <= kEffects; ++n) ASSERT_TRUE(device_->ReleaseSoundBuffer(n));
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(SoundBufferTest, FadesStepOnTheSoundClock) {
  AddEntry(1, soundtest::Wave(Format{}, kRamp), 0);
  ISoundBuffer* buffer = device_->GetSoundBuffer(1);
  ASSERT_TRUE(buffer->Prepare(1));
  struct Immediate {
    int32_t time, volume, expected;
  };
  // Above 100 is 100; a time of 0 or less sets the volume at once.
  for (const Immediate& c : std::vector<Immediate>{{0, 120, 100}, {-5, 30, 30}, {0, 50, 50}}) {
    SCOPED_TRACE(c.volume);
    ASSERT_TRUE(buffer->Fade(c.time, c.volume, false));
    EXPECT_FALSE(buffer->IsFade());
    EXPECT_EQ(buffer->GetVolume(), c.expected);
  }
  ASSERT_TRUE(buffer->Play());

  // From 50 % the fade starts at 70 %: the first step shows the thread has
  // read its start time.
  ASSERT_TRUE(buffer->Fade(1000, 0, true));
  ASSERT_TRUE(WaitFor([&] { return buffer->GetVolume() == 70; }));
  struct Step {
    int32_t at, volume;
  };
  for (const Step& s : std::vector<Step>{{300, 49}, {600, 28}, {990, 1}}) {
    SCOPED_TRACE(s.at);
    clock_.Set(1000 + s.at);
    EXPECT_TRUE(WaitFor([&] { return buffer->GetVolume() == s.volume; }));
    EXPECT_TRUE(buffer->IsPlay());
  }
  clock_.Set(2000);
  ASSERT_TRUE(WaitFor([&] { return !buffer->IsFade(); }));
  EXPECT_EQ(buffer->GetVolume(), 0);
  EXPECT_FALSE(buffer->IsPlay());  // the fade stopped it

  // StopFade ends a fade at its target, stopping the sound as the fade would.
  ASSERT_TRUE(buffer->Fade(0, 100, false));
  ASSERT_TRUE(buffer->Play());
  ASSERT_TRUE(buffer->Fade(1000, 0, true));
  EXPECT_TRUE(buffer->IsFade());
  ASSERT_TRUE(buffer->StopFade());
  EXPECT_FALSE(buffer->IsFade());
  EXPECT_EQ(buffer->GetVolume(), 0);
  EXPECT_FALSE(buffer->IsPlay());
}

TEST_F(SoundBufferTest, StallFreezesTheClockAndItsEndIsNotCounted) {
  AddEntry(1, soundtest::Wave(Format{}, kRamp), 1);
  ISoundBuffer* buffer = device_->GetSoundBuffer(1);
  ASSERT_TRUE(buffer->Prepare(1));
  ASSERT_TRUE(buffer->Play());
  ASSERT_TRUE(WaitFor([&] { return buffer->IsPlay(); }));
  recorder_->SetStatusFailure(true);
  // The stall holds once the play thread has read a failed status; from then
  // on the clock stands still however far it moves.
  int32_t frozen = -1;
  for (int i = 0; i < 50 && frozen < 0; ++i) {
    const int32_t before = buffer->GetPlayTime();
    clock_.Advance(100);
    if (WaitFor([&] { return buffer->GetPlayTime() == before; }, std::chrono::milliseconds(200))) {
      frozen = before;
    }
  }
  ASSERT_GE(frozen, 0);
  clock_.Advance(5000);
  EXPECT_TRUE(WaitFor([&] { return buffer->GetPlayTime() == frozen; }));

  // The pass ends during the stall: not counted, so the buffer still plays, once the
  // end's notice has been taken (it looks at the voice's status).
  const uint64_t looked = recorder_->StatusReads();
  ASSERT_TRUE(RenderUntil([&] { return sound_.size() == kRampFrames.size(); }));
  ASSERT_TRUE(WaitFor([&] { return recorder_->StatusReads() > looked; }));
  EXPECT_TRUE(buffer->IsPlay());
  recorder_->SetStatusFailure(false);
  ASSERT_TRUE(buffer->Stop());
  EXPECT_TRUE(sound_ == kRampFrames);
}

TEST_F(SoundBufferTest, BadBlocksPrepareNothingAndSayWhyAtTheNextPlay) {
  Bytes overrun = soundtest::Wave(Format{}, kRamp);
  overrun[40] = 0xFF;  // the data chunk's size runs past the block
  overrun[42] = 0x7F;
  const Bytes ogg = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Format adpcm;
  adpcm.tag = 2;
  const std::string decodeFailed = platform::Utf8ToSjisLossy("デコードに失敗しました\n");
  const std::string formatError = platform::Utf8ToSjisLossy("データ形式エラー\n");
  const std::string prepareFailed = platform::Utf8ToSjisLossy(
      "CDirectSoundBuffer::Prepare()\nサウンドデータの読み込みに失敗しました\n");
  const std::string notLoaded = platform::Utf8ToSjisLossy(
      "CDirectSoundBuffer::Play()\nサウンドバッファが読み込まれていない状態で再生されました\n");
  struct Case {
    const char* name;
    Bytes block;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"chunk sizes past the block", overrun, decodeFailed},
      {"truncated Ogg", ogg, decodeFailed},
      {"compressed WAVE", soundtest::Wave(adpcm, kRamp), decodeFailed},
      {"11025 Hz", soundtest::Wave(Format{1, 2, 11025, 16}, kRamp), formatError},
      {"three channels", soundtest::Wave(Format{1, 3, 44100, 16}, Bytes(60, 1)), formatError},
  };
  int32_t n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddEntry(n, c.block);
    ISoundBuffer* buffer = device_->GetSoundBuffer(n);
    TakeLog();
    EXPECT_FALSE(buffer->Prepare(n));
    EXPECT_EQ(buffer->GetDataNumber(), -1);
    EXPECT_EQ(buffer->GetTimeLength(), 0);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{prepareFailed});
    EXPECT_FALSE(buffer->Play());
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{c.reason, notLoaded}));
    EXPECT_FALSE(buffer->IsPlay());
    // The second time it is not said again.
    EXPECT_FALSE(buffer->Play());
    EXPECT_EQ(TakeLog(), std::vector<std::string>{notLoaded});
    ++n;
  }
  // A compressed block shows its message once, however often it is prepared.
  EXPECT_FALSE(device_->GetSoundBuffer(3)->Prepare(3));
  EXPECT_EQ(TakeMessages().size(), static_cast<size_t>(soundtest::CompressedWaveMessagesDue()));
  // A missing entry fails without a word; nothing was ever played.
  TakeLog();
  EXPECT_FALSE(device_->GetSoundBuffer(40)->Prepare(40));
  EXPECT_TRUE(TakeLog().empty());
  int16_t block[2 * 4096];
  recorder_->Render(block, 4096);
  KeepSound(block, 4096, &sound_);
  EXPECT_TRUE(sound_.empty());
}

}  // namespace
