// Music buffers on the recording output, sample for sample: loop points and
// counted passes, seeking, pausing, restarting, fades and bad entries. The
// play thread refills in real time, so the test renders a slice at a time and
// lets the thread look at the cursor before the next one; nothing is timed.
#include "sound/music_buffer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "tests/sound/sound_test_support.h"
#include "tests/support/waiting.h"

namespace {

namespace audio = platform::audio;
using pirra::IMusicBuffer;
using soundtest::AsFrames;
using soundtest::Bytes;
using soundtest::Format;
using soundtest::Frames;
using soundtest::Held;
using soundtest::KeepSound;
using soundtest::WaitFor;

// The recording output, with a count of the play cursor reads of its voices:
// the thread reads the cursor once per wake-up.
class WatchedOutput final : public audio::IAudioDevice {
 public:
  // The inner device is borrowed and must outlive this one.
  explicit WatchedOutput(audio::IAudioDevice* inner) : inner_(inner) {}
  const audio::WaveFormat& OutputFormat() const override { return inner_->OutputFormat(); }
  std::unique_ptr<audio::IAudioBuffer> CreateBuffer(const audio::WaveFormat& format,
                                                    uint32_t bytes) override {
    auto voice = inner_->CreateBuffer(format, bytes);
    if (voice == nullptr) return nullptr;
    auto watched = std::make_unique<Voice>(std::move(voice), &cursorReads);
    // Points at the wrapped voice and not the wrapper, so the test can read the cursor through it
    // without adding to the count. It is valid only while the music buffer that owns the voice is
    // alive.
    last = watched->inner.get();
    return watched;
  }

  // Atomic because the play thread raises it while the test thread waits on it.
  std::atomic<int64_t> cursorReads{0};
  audio::IAudioBuffer* last = nullptr;  // the latest voice made

 private:
  struct Voice final : audio::IAudioBuffer {
    Voice(std::unique_ptr<audio::IAudioBuffer> voice, std::atomic<int64_t>* reads)
        : inner(std::move(voice)), reads(reads) {}
    bool Lock(uint32_t offset, uint32_t bytes, void** r1, uint32_t* s1, void** r2, uint32_t* s2,
              bool entire) override {
      return inner->Lock(offset, bytes, r1, s1, r2, s2, entire);
    }
    bool Unlock(void* r1, uint32_t s1, void* r2, uint32_t s2) override {
      return inner->Unlock(r1, s1, r2, s2);
    }
    bool Play(bool looping) override { return inner->Play(looping); }
    bool Stop() override { return inner->Stop(); }
    bool SetCurrentPosition(uint32_t at) override { return inner->SetCurrentPosition(at); }
    bool GetCurrentPosition(uint32_t* play, uint32_t* write) override {
      const bool read = inner->GetCurrentPosition(play, write);
      // Counted after the inner read, so a higher count means the read is complete.
      ++*reads;
      return read;
    }
    bool GetStatus(uint32_t* status) override { return inner->GetStatus(status); }
    bool SetVolume(int32_t level) override { return inner->SetVolume(level); }
    bool GetVolume(int32_t* level) override { return inner->GetVolume(level); }
    bool SetStopCallback(audio::StopCallback callback) override {
      return inner->SetStopCallback(std::move(callback));
    }
    uint32_t Size() const override { return inner->Size(); }
    const audio::WaveFormat& Format() const override { return inner->Format(); }

    std::unique_ptr<audio::IAudioBuffer> inner;
    std::atomic<int64_t>* reads;
  };

  audio::IAudioDevice* inner_;
};

// A device whose every attempt to make a buffer fails, for the lost device case.
class NoBuffers final : public audio::IAudioDevice {
 public:
  const audio::WaveFormat& OutputFormat() const override { return format_; }
  std::unique_ptr<audio::IAudioBuffer> CreateBuffer(const audio::WaveFormat&, uint32_t) override {
    return nullptr;
  }

 private:
  audio::WaveFormat format_;
};

// Frames [from, to) of 44100 Hz stereo, `from` and `to` in frames.
Frames Slice(const Frames& all, size_t from, size_t to) {
  // A frame is two samples, left and right, so frame positions are doubled to index the samples.
  return Frames(all.begin() + static_cast<std::ptrdiff_t>(2 * from),
                all.begin() + static_cast<std::ptrdiff_t>(2 * to));
}

Frames Join(std::initializer_list<Frames> parts) {
  Frames all;
  for (const Frames& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

constexpr uint32_t kSecond = 44100;  // frames
// Half of a one-second output buffer in bytes: 44100 frames of 4 bytes, halved, is 88200. Dividing
// the voice's cursor by this tells which half is playing.
constexpr uint32_t kHalfBytes = kSecond * 4 / 2;

class MusicBufferTest : public soundtest::SoundClockTest {
 protected:
  // A claimed size other than 0 lets the entry state more bytes than the block holds.
  void AddMusic(int32_t n, const Bytes& block, int32_t claimed = 0) {
    AddMusicFile(*archive_, n, block, claimed);
  }
  // Loop points are in frames, and a loop count of 0 means endless.
  void AddRow(int32_t n, int32_t loops, int32_t start, int32_t end) {
    auto row = std::make_unique<pirra::CBGIInfo>();
    row->loopCount = loops;
    row->loopStart = start;
    row->loopEnd = end;
    bgi_->Store(n, std::move(row));
  }
  Held<IMusicBuffer> MakeBuffer() {
    // Buffers made in one test share the lost-device flag, so the warning can be limited to one
    // for them all.
    return Held<IMusicBuffer>(
        new pirra::CDirectMusicBufer(&lostShown_, &output_, archive_.get(), bgi_.get()));
  }

  // Renders a slice, then lets the thread look at the cursor twice (so any
  // refill the slice called for is done), until `done` holds.
  bool RenderUntil(IMusicBuffer* music, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kEventLimit;
    // 2048 frames are about 46 ms, far less than the 22050 frames of a half, so the cursor cannot
    // skip a half between two looks of the thread.
    std::vector<int16_t> block(2 * 2048);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      recorder_->Render(block.data(), 2048);
      KeepSound(block.data(), 2048, &sound_);
      const int64_t reads = output_.cursorReads;
      // One read may notice the new position; the second shows that the thread has come round
      // again. Once the music stops the count may no longer rise, so the wait ends on that too
      // instead of running to the deadline.
      while (output_.cursorReads < reads + 2 && music->IsPlay()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
      }
    }
    return true;
  }
  uint32_t VoiceCursor() {
    uint32_t play = 0;
    uint32_t write = 0;
    // Reads through the inner voice, so this does not count as a look by the play thread.
    output_.last->GetCurrentPosition(&play, &write);
    return play;
  }

  // Declared before the wrapper that borrows it, so it is destroyed after it.
  std::unique_ptr<audio::IRecordingAudioDevice> recorder_ = audio::CreateRecordingAudioDevice();
  WatchedOutput output_{recorder_.get()};
  bool lostShown_ = false;
  Held<soundtest::FakeArchive> archive_{new soundtest::FakeArchive()};
  Held<pirra::CPLOVBGI> bgi_{new pirra::CPLOVBGI()};
  // What was heard so far, two samples to a frame. Silent frames are left out, which is why the
  // test sounds contain none.
  Frames sound_;
};

// 44100 Hz stereo, never a silent frame.
Bytes Ramp(double seconds) {
  return soundtest::Ramp16(static_cast<uint32_t>(seconds * kSecond));
}

TEST_F(MusicBufferTest, LoopPointsRepeatTheirStretchUntilStop) {
  const Bytes pcm = Ramp(2.5);
  const Frames s = AsFrames(pcm);
  AddMusic(1, soundtest::Wave(Format{}, pcm));
  // Endless, repeating the second from 1.0 to 2.0 of a 2.5 second file; the last half second must
  // not be heard.
  AddRow(1, 0, kSecond, 2 * kSecond);
  Held<IMusicBuffer> music = MakeBuffer();
  EXPECT_EQ(music->GetDataNumber(), -1);
  ASSERT_TRUE(music->Prepare(1));
  EXPECT_EQ(music->GetDataNumber(), 1);
  EXPECT_EQ(music->GetLoopCount(), 0);
  EXPECT_EQ(music->GetLength(), 0);  // not playing
  ASSERT_TRUE(music->Play());
  EXPECT_EQ(music->GetLength(), 2500);
  // Five seconds of frames, doubled because the size counts samples.
  ASSERT_TRUE(RenderUntil(music.get(), [&] { return sound_.size() >= 2 * 5 * kSecond; }));
  EXPECT_TRUE(music->IsPlay());
  const int32_t pos = music->GetPos();
  // After five seconds the music is inside the loop, so its place must lie between the loop
  // points, 1000 and 2000 ms.
  EXPECT_GE(pos, 1000);
  EXPECT_LE(pos, 2000);
  ASSERT_TRUE(music->Stop());
  EXPECT_FALSE(music->IsPlay());
  EXPECT_EQ(music->GetPos(), 0);
  EXPECT_EQ(music->GetLength(), 0);

  const Frames loop = Slice(s, kSecond, 2 * kSecond);
  // The first two seconds and four more passes make six seconds, more than the five and a bit
  // rendered. The check that follows makes sure the resize shortens this and does not pad it with
  // zeros.
  Frames expected = Join({Slice(s, 0, 2 * kSecond), loop, loop, loop, loop});
  ASSERT_LE(sound_.size(), expected.size());
  expected.resize(sound_.size());
  EXPECT_TRUE(sound_ == expected);
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(MusicBufferTest, CountedPassesPlayWholeThenStopAtTheNextRefill) {
  struct Case {
    const char* name;
    double seconds;
    int32_t rowLoops;    // -1: no .bgi row
    int32_t rowLoopEnd;  // frames
    int32_t setLoops;    // -1: not set
    int32_t claimed;     // entry bytes the file does not hold; 0: none
    int passes;
    uint32_t stopHalf;  // the half of the output playing when it stopped
  };
  const std::vector<Case> cases = {
      {"once without a row", 1.25, -1, 0, 1, 0, 1, 1},
      {"twice back to back", 1.25, -1, 0, 2, 0, 2, 1},
      {"shorter than a half", 0.3, -1, 0, 1, 0, 1, 1},
      {"loop end past the data", 1.25, 2, 10 * kSecond, -1, 0, 2, 1},
      // Endless, but the data ends before the entry says: silence, then stop.
      {"read error", 1.0, -1, 0, 0, 44 + 4 * 2 * kSecond, 1, 1},
  };
  int32_t n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes pcm = Ramp(c.seconds);
    Bytes block = soundtest::Wave(Format{}, pcm);
    // The size at bytes 40 to 42 is little-endian. For a claim of 352844 it is 352800, or 20 62 05
    // in hex. The fourth byte is zero for both the true and the claimed size, so it is left alone.
    if (c.claimed > 0) {
      block[40] = static_cast<uint8_t>((c.claimed - 44) & 0xFF);  // the data chunk claims it too
      block[41] = static_cast<uint8_t>(((c.claimed - 44) >> 8) & 0xFF);
      block[42] = static_cast<uint8_t>(((c.claimed - 44) >> 16) & 0xFF);
    }
    AddMusic(n, block, c.claimed);
    if (c.rowLoops >= 0) AddRow(n, c.rowLoops, 0, c.rowLoopEnd);
    Held<IMusicBuffer> music = MakeBuffer();
    ASSERT_TRUE(music->Prepare(n));
    // Overrides the count taken from the row. The case with a loop end past the data leaves it
    // alone and so tests the row's own count of 2.
    if (c.setLoops >= 0) music->SetLoopCount(c.setLoops);
    Frames expected;
    for (int i = 0; i < c.passes; ++i) expected = Join({expected, AsFrames(pcm)});
    // The second Play starts from the top although the first ended by itself.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      sound_.clear();
      ASSERT_TRUE(music->Play());
      // Nothing calls Stop here, so the play thread has to end the music by itself.
      ASSERT_TRUE(RenderUntil(music.get(), [&] { return !music->IsPlay(); }));
      EXPECT_EQ(sound_.size(), expected.size());
      EXPECT_TRUE(sound_ == expected);
      // In the first case 1.25 seconds fill half 0, half 1 and part of half 0 again, with silence
      // after the data. The end is noticed at the next refill, when the cursor has moved on to
      // half 1.
      EXPECT_EQ(VoiceCursor() / kHalfBytes, c.stopHalf);
    }
    ++n;
  }
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(MusicBufferTest, SeekPauseRestartAndPlayAgain) {
  const Bytes pcm = Ramp(3);
  const Frames s = AsFrames(pcm);
  AddMusic(1, soundtest::Wave(Format{}, pcm));
  Held<IMusicBuffer> music = MakeBuffer();
  ASSERT_TRUE(music->Prepare(1));
  music->SetLoopCount(1);
  EXPECT_FALSE(music->Pause());  // not playing
  EXPECT_FALSE(music->Restart());

  // A seek shows at once; the halves already written play first.
  ASSERT_TRUE(music->Play());
  // The file lasts 3000 ms, and the end itself is already out of range. A refused seek leaves the
  // playback as it was.
  EXPECT_FALSE(music->Seek(3000));  // at the loop end
  EXPECT_FALSE(music->Seek(-1));
  ASSERT_TRUE(music->Seek(1500));
  EXPECT_EQ(music->GetPos(), 1500);
  ASSERT_TRUE(RenderUntil(music.get(), [&] { return !music->IsPlay(); }));
  // Play had filled both halves, one second in all, before the seek. That second is heard first,
  // and then the data goes on from 1.5 seconds, frame 66150, to the end.
  EXPECT_TRUE(sound_ == Join({Slice(s, 0, kSecond), Slice(s, 3 * kSecond / 2, 3 * kSecond)}));

  // Pausing silences the output and keeps the place.
  sound_.clear();
  ASSERT_TRUE(music->Play());
  ASSERT_TRUE(RenderUntil(music.get(), [&] { return sound_.size() >= kSecond / 2; }));
  ASSERT_TRUE(music->Pause());
  EXPECT_FALSE(music->Pause());
  EXPECT_FALSE(music->IsPlay());
  EXPECT_TRUE(music->IsPause());
  // The voice may still be running for a moment after Pause returns, so its status is polled
  // before anything is rendered.
  ASSERT_TRUE(WaitFor([&] {
    uint32_t status = 0;
    return output_.last->GetStatus(&status) && status == 0;
  }));
  const size_t before = sound_.size();
  std::vector<int16_t> block(2 * kSecond);
  recorder_->Render(block.data(), kSecond);
  KeepSound(block.data(), kSecond, &sound_);
  // A full second rendered while paused must add no sound.
  EXPECT_EQ(sound_.size(), before);
  ASSERT_TRUE(music->Restart());
  EXPECT_FALSE(music->Restart());
  EXPECT_TRUE(music->IsPlay());
  EXPECT_FALSE(music->IsPause());
  ASSERT_TRUE(RenderUntil(music.get(), [&] { return sound_.size() >= 2 * kSecond; }));

  // Play while playing starts again from the top.
  const size_t played = sound_.size() / 2;
  ASSERT_TRUE(music->Play());
  ASSERT_TRUE(RenderUntil(music.get(), [&] { return !music->IsPlay(); }));
  // The first part being unbroken shows that the pause neither lost nor repeated a frame. The
  // second Play then drops what was still buffered and starts at frame 0 without a gap.
  EXPECT_TRUE(sound_ == Join({Slice(s, 0, played), s}));
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(MusicBufferTest, FadesMoveTheLevelOnTheSoundClock) {
  AddMusic(1, soundtest::Wave(Format{}, Ramp(1.25)));
  Held<IMusicBuffer> music = MakeBuffer();
  ASSERT_TRUE(music->Prepare(1));
  struct Immediate {
    int32_t time, volume, expected, level;
  };
  // Above 100 is 100; a time of 0 or less sets the volume at once.
  for (const Immediate& c : std::vector<Immediate>{
           {0, 120, 100, 0}, {-5, 29, 29, -1075}, {0, 50, 50, -602}, {0, 0, 0, -10000}}) {
    SCOPED_TRACE(c.volume);
    ASSERT_TRUE(music->Fade(c.time, c.volume, false));
    EXPECT_FALSE(music->IsFade());
    EXPECT_EQ(music->GetVolume(), c.expected);
    // Levels are 0 or below, so a 1 left over would show that the call wrote nothing.
    int32_t level = 1;
    ASSERT_TRUE(output_.last->GetVolume(&level));
    // Levels are hundredths of a decibel, 2000 * log10(volume / 100) cut toward zero: 50 gives
    // -602 and 29 gives -1075. Volume 0 is the floor of -10000.
    EXPECT_EQ(level, c.level);
  }
  ASSERT_TRUE(music->Fade(0, 100, false));
  // Endless, so that a stop further down is the work of the fade and not of the data running out.
  music->SetLoopCount(0);
  ASSERT_TRUE(music->Play());

  // Two seconds down to nothing, then the music stops.
  ASSERT_TRUE(music->Fade(2000, 0, true));
  struct Step {
    int32_t at, volume, level;
  };
  for (const Step& s : std::vector<Step>{{500, 75, -249}, {1000, 50, -602}, {1900, 5, -2602}}) {
    SCOPED_TRACE(s.at);
    // The fade began at 1000, so 500 ms in, a quarter of the 2000 is gone and the volume is 75.
    // Its level is -249.9, which is cut to -249 and not rounded.
    clock_.Set(1000 + s.at);
    // The play thread moves the volume, so the test waits for it. The clock stands still
    // meanwhile, so the value cannot run past the one expected.
    EXPECT_TRUE(WaitFor([&] { return music->GetVolume() == s.volume; }));
    int32_t level = 1;
    ASSERT_TRUE(output_.last->GetVolume(&level));
    EXPECT_EQ(level, s.level);
    EXPECT_TRUE(music->IsFade());
    EXPECT_TRUE(music->IsPlay());
  }
  clock_.Set(3000);
  ASSERT_TRUE(WaitFor([&] { return !music->IsFade(); }));
  EXPECT_EQ(music->GetVolume(), 0);
  EXPECT_FALSE(music->IsPlay());

  // StopFade halfway leaves the volume there and still stops the music.
  ASSERT_TRUE(music->Fade(0, 100, false));
  ASSERT_TRUE(music->Play());
  // The clock is still at 3000, so this fade runs to 5000 and is halfway at 4000.
  ASSERT_TRUE(music->Fade(2000, 0, true));
  clock_.Set(4000);
  ASSERT_TRUE(WaitFor([&] { return music->GetVolume() == 50; }));
  // The volume must stay at 50 and not jump to the target of 0, while the stop asked for at the
  // end of the fade happens now.
  ASSERT_TRUE(music->StopFade());
  EXPECT_FALSE(music->IsFade());
  EXPECT_EQ(music->GetVolume(), 50);
  EXPECT_FALSE(music->IsPlay());
}

TEST_F(MusicBufferTest, OggMusicIsTheDecodersPcm) {
  ASSERT_TRUE(soundtest::HaveSoundTools());
  const auto& dir = game_.path();
  ASSERT_TRUE(soundtest::RunShell("sox -n -r 44100 -c 2 -b 16 " +
                                  soundtest::Quoted(dir / "src.wav") +
                                  " synth 1.3 sine 440 sine 660 gain -3"));
  ASSERT_TRUE(soundtest::RunShell("oggenc -Q -o " + soundtest::Quoted(dir / "a.ogg") + " " +
                                  soundtest::Quoted(dir / "src.wav")));
  // Ogg Vorbis is lossy, so the reference is the decoder's output and not the source wave. It is
  // written raw, without a header to skip.
  ASSERT_TRUE(soundtest::RunShell("oggdec -Q -R -o " + soundtest::Quoted(dir / "a.raw") + " " +
                                  soundtest::Quoted(dir / "a.ogg")));
  const Bytes raw = soundtest::ReadFile(dir / "a.raw");
  Frames expected;
  // The reference goes through the same filter as the rendered sound, so silent frames are missing
  // from both sides. Each frame is 4 bytes.
  KeepSound(AsFrames(raw).data(), static_cast<uint32_t>(raw.size() / 4), &expected);
  // An empty reference would let a run without any sound pass.
  ASSERT_FALSE(expected.empty());
  AddMusic(1, soundtest::ReadFile(dir / "a.ogg"));
  Held<IMusicBuffer> music = MakeBuffer();
  ASSERT_TRUE(music->Prepare(1));
  music->SetLoopCount(1);
  ASSERT_TRUE(music->Play());
  ASSERT_TRUE(RenderUntil(music.get(), [&] { return !music->IsPlay(); }));
  EXPECT_EQ(sound_.size(), expected.size());
  EXPECT_TRUE(sound_ == expected);
}

TEST_F(MusicBufferTest, BadLoopPointsAndEntries) {
  const Bytes wave = soundtest::Wave(Format{}, Ramp(2.5));
  struct Case {
    int32_t start, end;
    const char* line;
  };
  int32_t n = 1;
  // Points are set in frames but logged in bytes, 4 to a frame: 88200 frames are 352800. In the
  // last case the end is first cut to the data, 2.5 seconds or 441000 bytes, which leaves the
  // start of 529200 behind it.
  for (const Case& c : std::vector<Case>{{2 * kSecond, kSecond, "352800 ～ 176400"},
                                         {kSecond, kSecond, "176400 ～ 176400"},
                                         {3 * kSecond, 4 * kSecond, "529200 ～ 441000"}}) {
    SCOPED_TRACE(c.line);
    AddMusic(n, wave);
    AddRow(n, 0, c.start, c.end);
    Held<IMusicBuffer> music = MakeBuffer();
    ASSERT_TRUE(music->Prepare(n));
    // Drops whatever Prepare logged, so the comparison below sees the lines from Play alone.
    TakeLog();
    // Play itself succeeds even with bad loop points. The error shows afterwards, as a log line
    // and the music stopping by itself.
    ASSERT_TRUE(music->Play());
    ASSERT_TRUE(WaitFor([&] { return !music->IsPlay(); }));
    EXPECT_EQ(TakeLog(), std::vector<std::string>{platform::Utf8ToSjisLossy(
                             std::string("ループ位置エラー ") + c.line + "\n")});
    ++n;
  }

  // Nothing prepared: Play says so; a missing entry fails without a word.
  Held<IMusicBuffer> music = MakeBuffer();
  EXPECT_FALSE(music->Prepare(99));
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_FALSE(music->Play());
  EXPECT_EQ(TakeLog(), std::vector<std::string>{platform::Utf8ToSjisLossy(
                           "CDirectMusicBufer::Play()\nサウンドバッファが読み込まれていない"
                           "状態で再生されました\n")});
  EXPECT_FALSE(music->IsPlay());
  // An output that makes no buffer: the device is lost, said once for the map.
  NoBuffers none;
  const std::string lostText = platform::Utf8ToSjisLossy(
      "DirectSoundのデバイスが消失しました\nサウンドカードが正しく動作していない可能性があります"
      "\n");
  for (int i = 0; i < 2; ++i) {
    Held<IMusicBuffer> lost(
        new pirra::CDirectMusicBufer(&lostShown_, &none, archive_.get(), bgi_.get()));
    // Entry 1 exists from the loop above, so it is the missing output buffer that makes this fail
    // and not the archive.
    EXPECT_FALSE(lost->Prepare(1));
    EXPECT_FALSE(lost->Play());
  }
  // Both buffers fail, but they share the flag, so the second one finds the message already shown.
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{lostText});
}

}  // namespace
