// The audio layer: the recording device's exact mix, the SDL device through its
// disk driver, and buffers used from other threads while SDL's callback mixes.
#include "platform/audio/audio.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

namespace {

using platform::audio::Backend;
using platform::audio::CreateRecordingAudioDevice;
using platform::audio::IAudioBuffer;
using platform::audio::IAudioDevice;
using platform::audio::IRecordingAudioDevice;
using platform::audio::kStatusLooping;
using platform::audio::kStatusPlaying;
using platform::audio::WaveFormat;

constexpr auto kGenerous = testsupport::kEventLimit;

WaveFormat Format(uint32_t rate, uint16_t bits, uint16_t channels) {
  WaveFormat f;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = bits;
  f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.avgBytesPerSec = rate * f.blockAlign;
  return f;
}

std::vector<uint8_t> Pcm16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Stereo pairs for mono values.
std::vector<int16_t> Both(const std::vector<int16_t>& mono) {
  std::vector<int16_t> out;
  for (const int16_t s : mono) out.insert(out.end(), {s, s});
  return out;
}

void Fill(IAudioBuffer& buffer, const std::vector<uint8_t>& bytes) {
  void* r1 = nullptr;
  void* r2 = nullptr;
  uint32_t s1 = 0, s2 = 0;
  ASSERT_TRUE(buffer.Lock(0, 0, &r1, &s1, &r2, &s2, true));
  ASSERT_EQ(s1, bytes.size());
  std::memcpy(r1, bytes.data(), s1);
  ASSERT_TRUE(buffer.Unlock(r1, s1, r2, s2));
}

std::unique_ptr<IAudioBuffer> MakeVoice(IAudioDevice& device, const WaveFormat& format,
                                        const std::vector<uint8_t>& bytes) {
  auto buffer = device.CreateBuffer(format, static_cast<uint32_t>(bytes.size()));
  EXPECT_NE(buffer, nullptr);
  if (buffer != nullptr) Fill(*buffer, bytes);
  return buffer;
}

std::vector<int16_t> Render(IRecordingAudioDevice& device, uint32_t frames) {
  std::vector<int16_t> out(size_t{frames} * 2, 0x5555);
  device.Render(out.data(), frames);
  return out;
}

uint32_t PlayCursor(IAudioBuffer& buffer) {
  uint32_t play = 0xFFFFFFFF, write = 0xFFFFFFFF;
  EXPECT_TRUE(buffer.GetCurrentPosition(&play, &write));
  EXPECT_EQ(play, write);
  return play;
}

uint32_t Status(IAudioBuffer& buffer) {
  uint32_t status = 0xFFFFFFFF;
  EXPECT_TRUE(buffer.GetStatus(&status));
  return status;
}

// Anything with Set() serves as a stop notification; this one counts and can be waited on.
class CountingEvent {
 public:
  void Set() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  int Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  bool WaitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGenerous, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(RecordingAudioTest, FullRateStereoAtLevelZeroIsBitExact) {
  auto device = CreateRecordingAudioDevice();
  EXPECT_EQ(device->OutputFormat().samplesPerSec, 44100u);
  std::vector<int16_t> ramp;
  for (int32_t v = -32768; v <= 32767; v += 257) ramp.push_back(static_cast<int16_t>(v));
  ASSERT_EQ(ramp.back(), 32767);
  auto voice = MakeVoice(*device, Format(44100, 16, 2), Pcm16(ramp));
  ASSERT_TRUE(voice->Play(false));
  EXPECT_EQ(Render(*device, static_cast<uint32_t>(ramp.size() / 2)), ramp);
}

// Output frames (as left/right pairs) of one pass; the rows follow the rules in audio.h.
TEST(RecordingAudioTest, FormatsConvertToTheOutput) {
  struct Case {
    const char* name;
    WaveFormat format;
    std::vector<uint8_t> bytes;
    bool looping;
    std::vector<int16_t> expected;  // interleaved stereo
  };
  const int16_t hi = 127 * 256, lo = -32768;
  const std::vector<Case> cases = {
      {"8-bit mono", Format(44100, 8, 1), {0, 128, 255}, false, Both({lo, 0, hi, 0})},
      {"8-bit stereo", Format(44100, 8, 2), {0, 255, 129, 127}, false, {lo, hi, 256, -256, 0, 0}},
      {"16-bit mono", Format(44100, 16, 1), Pcm16({-5, 7}), false, Both({-5, 7, 0})},
      // Half rate: odd frames lie halfway; the last one of a single pass towards itself.
      {"22050 square",
       Format(22050, 8, 1),
       {255, 255, 0, 0},
       false,
       Both({hi, hi, hi, -128, lo, lo, lo, lo, 0, 0})},
      {"22050 square looping",
       Format(22050, 8, 1),
       {255, 255, 0, 0},
       true,
       Both({hi, hi, hi, -128, lo, lo, lo, -128, hi, hi})},
      {"11025 mono", Format(11025, 16, 1), Pcm16({0, 4000}), false,
       Both({0, 1000, 2000, 3000, 4000, 4000, 4000, 4000, 0})},
      // Three quarters: weights 0, 3/4, 1/2, 1/4 of the way to the next frame.
      {"33075 stereo",
       Format(33075, 16, 2),
       Pcm16({0, 0, 4000, -4000, 8000, 800}),
       false,
       {0, 0, 3000, -3000, 6000, -1600, 8000, 800, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = CreateRecordingAudioDevice();
    auto voice = MakeVoice(*device, c.format, c.bytes);
    ASSERT_TRUE(voice->Play(c.looping));
    EXPECT_EQ(Render(*device, static_cast<uint32_t>(c.expected.size() / 2)), c.expected);
  }
}

// Blocks of any size continue where the last one ended, at every rate.
TEST(RecordingAudioTest, RenderingInPiecesMatchesOneBlock) {
  const std::vector<WaveFormat> formats = {Format(22050, 8, 1), Format(11025, 16, 2),
                                           Format(33075, 16, 2), Format(44100, 8, 2),
                                           Format(192000, 16, 1)};
  for (const WaveFormat& format : formats) {
    SCOPED_TRACE(format.samplesPerSec);
    std::vector<uint8_t> bytes(format.blockAlign * 37);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 73 + 11);
    std::vector<int16_t> whole, pieces;
    for (const bool split : {false, true}) {
      auto device = CreateRecordingAudioDevice();
      auto voice = MakeVoice(*device, format, bytes);
      ASSERT_TRUE(voice->SetVolume(-150));
      ASSERT_TRUE(voice->Play(true));
      std::vector<int16_t>& out = split ? pieces : whole;
      for (uint32_t n = 1, total = 0; total < 300; total += n, ++n) {
        const std::vector<int16_t> block = Render(*device, split ? n : 300);
        out.insert(out.end(), block.begin(), block.end());
        if (!split) break;
      }
    }
    pieces.resize(whole.size());
    EXPECT_EQ(pieces, whole);
  }
}

TEST(RecordingAudioTest, PassesLoopOrEndWithOneStop) {
  struct Case {
    bool looping;
    std::vector<int16_t> expected;
    uint32_t status, cursor;
    int stops;
  };
  const std::vector<Case> cases = {
      {true, Both({1, 2, 3, 1, 2, 3, 1}), kStatusPlaying | kStatusLooping, 2, 0},
      // A pass that ends stops and rewinds; the rest of the block is silence.
      {false, Both({1, 2, 3, 0, 0, 0, 0}), 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.looping);
    auto device = CreateRecordingAudioDevice();
    auto voice = MakeVoice(*device, Format(44100, 16, 1), Pcm16({1, 2, 3}));
    CountingEvent stopped;
    ASSERT_TRUE(voice->SetStopNotification(&stopped));
    ASSERT_TRUE(voice->Play(c.looping));
    EXPECT_EQ(Render(*device, 7), c.expected);
    EXPECT_EQ(Status(*voice), c.status);
    EXPECT_EQ(PlayCursor(*voice), c.cursor);
    Render(*device, 7);
    EXPECT_EQ(stopped.Count(), c.stops);
  }
}

TEST(RecordingAudioTest, StopKeepsThePositionAndSetsTheEventWhilePlaying) {
  auto device = CreateRecordingAudioDevice();
  auto voice = MakeVoice(*device, Format(44100, 16, 1), Pcm16({10, 20, 30, 40, 50}));
  CountingEvent stopped;
  ASSERT_TRUE(voice->SetStopNotification(&stopped));
  ASSERT_TRUE(voice->Play(true));
  Render(*device, 2);
  ASSERT_TRUE(voice->Stop());
  EXPECT_EQ(stopped.Count(), 1);
  EXPECT_EQ(Status(*voice), 0u);
  EXPECT_EQ(PlayCursor(*voice), 4u);
  EXPECT_EQ(Render(*device, 1), Both({0}));
  ASSERT_TRUE(voice->Stop());  // not playing: no stop to report
  EXPECT_EQ(stopped.Count(), 1);
  ASSERT_TRUE(voice->Play(false));
  EXPECT_EQ(Render(*device, 2), Both({30, 40}));

  // Positions are frames: an odd byte goes down to its frame; the end is refused.
  ASSERT_TRUE(voice->SetCurrentPosition(3));
  EXPECT_EQ(PlayCursor(*voice), 2u);
  EXPECT_EQ(Render(*device, 1), Both({20}));
  EXPECT_FALSE(voice->SetCurrentPosition(10));
  EXPECT_EQ(PlayCursor(*voice), 4u);

  // Removed, it is never called again.
  ASSERT_TRUE(voice->SetStopNotification(nullptr));
  ASSERT_TRUE(voice->Stop());
  EXPECT_EQ(stopped.Count(), 1);
}

TEST(RecordingAudioTest, PlayCursorAdvancesByRenderedFramesInTheVoicesBytes) {
  struct Case {
    WaveFormat format;
    uint32_t cursor;  // after 100 output frames
  };
  const std::vector<Case> cases = {
      {Format(44100, 16, 2), 400},
      {Format(22050, 8, 1), 50},
      {Format(11025, 16, 1), 50},
      {Format(88200, 8, 2), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.samplesPerSec);
    auto device = CreateRecordingAudioDevice();
    auto voice = device->CreateBuffer(c.format, 100000);
    ASSERT_NE(voice, nullptr);
    ASSERT_TRUE(voice->Play(false));
    for (int i = 0; i < 4; ++i) Render(*device, 25);
    EXPECT_EQ(PlayCursor(*voice), c.cursor);
  }
}

TEST(RecordingAudioTest, VolumeScalesInHundredthsOfADecibel) {
  auto device = CreateRecordingAudioDevice();
  const std::vector<int16_t> samples = {32767, -32768, 1000, -999, 3, -3};
  auto voice = MakeVoice(*device, Format(44100, 16, 1), Pcm16(samples));
  int32_t level = 1;
  ASSERT_TRUE(voice->GetVolume(&level));
  EXPECT_EQ(level, 0);
  EXPECT_FALSE(voice->SetVolume(1));
  EXPECT_FALSE(voice->SetVolume(-10001));
  ASSERT_TRUE(voice->SetVolume(-602));
  ASSERT_TRUE(voice->GetVolume(&level));
  EXPECT_EQ(level, -602);
  ASSERT_TRUE(voice->Play(true));
  const std::vector<int16_t> out = Render(*device, 6);
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_NEAR(out[2 * i], samples[i] / 2.0, 1.0) << samples[i];
    EXPECT_EQ(out[2 * i], out[2 * i + 1]);
  }
  ASSERT_TRUE(voice->SetVolume(platform::audio::kVolumeMin));
  EXPECT_EQ(Render(*device, 6), Both({0, 0, 0, 0, 0, 0}));
}

TEST(RecordingAudioTest, VoicesSumAndSaturate) {
  auto device = CreateRecordingAudioDevice();
  auto a = MakeVoice(*device, Format(44100, 16, 1), Pcm16({30000, -30000, 1000, 32767}));
  auto b = MakeVoice(*device, Format(44100, 16, 2), Pcm16({30000, 5, -30000, -5, -300, 0, 1, 1}));
  ASSERT_TRUE(a->Play(false));
  ASSERT_TRUE(b->Play(false));
  EXPECT_EQ(Render(*device, 4),
            (std::vector<int16_t>{32767, 30005, -32768, -30005, 700, 1000, 32767, 32767}));
}

TEST(RecordingAudioTest, LockRegionsWrapAroundTheEnd) {
  struct Case {
    uint32_t offset, bytes;
    bool entire;
    uint32_t size1, size2;
  };
  const std::vector<Case> cases = {
      {0, 4, false, 4, 0}, {4, 8, false, 4, 4}, {6, 8, false, 2, 6},
      {0, 1, true, 8, 0},  {2, 0, true, 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset * 100 + c.bytes);
    auto device = CreateRecordingAudioDevice();
    auto voice = MakeVoice(*device, Format(44100, 8, 1), {0, 1, 2, 3, 4, 5, 6, 7});
    void* r1 = nullptr;
    void* r2 = nullptr;
    uint32_t s1 = 0, s2 = 0;
    ASSERT_TRUE(voice->Lock(c.offset, c.bytes, &r1, &s1, &r2, &s2, c.entire));
    ASSERT_EQ(s1, c.size1);
    ASSERT_EQ(s2, c.size2);
    EXPECT_EQ(r2 == nullptr, c.size2 == 0);
    // The regions hold the bytes from the offset on, wrapping to the start.
    std::vector<uint8_t> seen(static_cast<uint8_t*>(r1), static_cast<uint8_t*>(r1) + s1);
    if (s2 != 0) seen.insert(seen.end(), static_cast<uint8_t*>(r2), static_cast<uint8_t*>(r2) + s2);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], (c.offset + i) % 8);
    std::memset(r1, 0xA0, s1);
    if (s2 != 0) std::memset(r2, 0xB0, s2);
    ASSERT_TRUE(voice->Unlock(r1, s1, r2, s2));
    void* all = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(voice->Lock(0, 0, &all, &size, nullptr, nullptr, true));
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t k = (i + 8 - c.offset) % 8;  // place in the locked run
      const int want = k < s1 ? 0xA0 : k < s1 + s2 ? 0xB0 : static_cast<int>(i);
      EXPECT_EQ(static_cast<uint8_t*>(all)[i], want) << i;
    }
    ASSERT_TRUE(voice->Unlock(all, size, nullptr, 0));
  }
}

TEST(RecordingAudioTest, BadLocksAndUnlocksAreRefused) {
  auto device = CreateRecordingAudioDevice();
  auto voice = device->CreateBuffer(Format(44100, 8, 1), 8);
  ASSERT_NE(voice, nullptr);
  void* r1 = nullptr;
  void* r2 = nullptr;
  uint32_t s1 = 0, s2 = 0;
  EXPECT_FALSE(voice->Lock(8, 1, &r1, &s1, &r2, &s2, false));          // offset past the end
  EXPECT_FALSE(voice->Lock(0, 9, &r1, &s1, &r2, &s2, false));          // more than the buffer
  EXPECT_FALSE(voice->Lock(0, 0, &r1, &s1, &r2, &s2, false));          // nothing
  EXPECT_FALSE(voice->Lock(6, 4, &r1, &s1, nullptr, nullptr, false));  // wraps, no second region
  ASSERT_TRUE(voice->Lock(6, 4, &r1, &s1, &r2, &s2, false));
  EXPECT_FALSE(voice->Unlock(r2, s1, nullptr, 0));  // not a region the lock gave
  EXPECT_FALSE(voice->Unlock(r1, s1 + 1, r2, s2));  // larger than locked
  EXPECT_TRUE(voice->Unlock(r1, s1, r2, s2));
  EXPECT_FALSE(voice->Unlock(r1, s1, r2, s2));  // already unlocked
}

TEST(RecordingAudioTest, OnlySupportedFormatsMakeBuffers) {
  struct Case {
    const char* name;
    WaveFormat format;
    uint32_t bytes;
    bool made;
  };
  WaveFormat notPcm = Format(44100, 16, 2);
  notPcm.formatTag = 3;
  WaveFormat badBlock = Format(44100, 16, 2);
  badBlock.blockAlign = 2;
  const std::vector<Case> cases = {
      {"8-bit mono", Format(22050, 8, 1), 1, true},
      {"192000 Hz", Format(192000, 16, 2), 4, true},
      {"1 Hz", Format(1, 16, 1), 2, true},
      {"not PCM", notPcm, 4, false},
      {"3 channels", Format(44100, 16, 3), 6, false},
      {"24-bit", Format(44100, 24, 2), 6, false},
      {"0 Hz", Format(0, 16, 2), 4, false},
      {"192001 Hz", Format(192001, 16, 2), 4, false},
      {"block align", badBlock, 4, false},
      {"no bytes", Format(44100, 16, 2), 0, false},
      {"less than a frame", Format(44100, 16, 2), 3, false},
  };
  auto device = CreateRecordingAudioDevice();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = device->CreateBuffer(c.format, c.bytes);
    EXPECT_EQ(buffer != nullptr, c.made);
    if (buffer != nullptr) {
      EXPECT_EQ(buffer->Size(), c.bytes);
      EXPECT_EQ(buffer->Format().samplesPerSec, c.format.samplesPerSec);
    }
  }
}

TEST(RecordingAudioTest, StatusHookFailsGetStatusWhileSet) {
  auto device = CreateRecordingAudioDevice();
  auto voice = MakeVoice(*device, Format(44100, 16, 1), Pcm16({1, 2}));
  ASSERT_TRUE(voice->Play(false));
  EXPECT_EQ(Status(*voice), kStatusPlaying);
  device->SetStatusFailure(true);
  uint32_t status = 0;
  EXPECT_FALSE(voice->GetStatus(&status));
  EXPECT_EQ(Render(*device, 1), Both({1}));  // the voice plays on
  device->SetStatusFailure(false);
  EXPECT_EQ(Status(*voice), kStatusPlaying);
}

TEST(RecordingAudioTest, TheOverrideIsBorrowedAndClears) {
  auto device = platform::audio::OpenAudioDevice(Backend::kRecording, nullptr);
  ASSERT_NE(device, nullptr);
  platform::audio::SetAudioDeviceOverride(device.get());
  EXPECT_EQ(platform::audio::AudioDeviceOverride(), device.get());
  platform::audio::SetAudioDeviceOverride(nullptr);
  EXPECT_EQ(platform::audio::AudioDeviceOverride(), nullptr);
}

using testsupport::ScopedEnv;

TEST(SdlAudioTest, DiskDriverReceivesTheVoiceBitForBit) {
  testsupport::TempFolder folder;
  const std::string file = (folder.path() / "out.raw").string();
  std::vector<int16_t> ramp;
  for (int i = 0; i < 4410 * 2; ++i) ramp.push_back(static_cast<int16_t>(i * 7 - 30000 + (i & 1)));
  {
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv target("SDL_DISKAUDIOFILE", file.c_str());
    std::string error;
    auto device = platform::audio::OpenAudioDevice(Backend::kSdl, &error);
    ASSERT_NE(device, nullptr) << error;
    EXPECT_EQ(platform::audio::SdlAudioDriverName(), "disk");
    auto voice = MakeVoice(*device, Format(44100, 16, 2), Pcm16(ramp));
    CountingEvent stopped;
    ASSERT_TRUE(voice->SetStopNotification(&stopped));
    ASSERT_TRUE(voice->Play(false));
    ASSERT_TRUE(stopped.WaitFor(1));
  }
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> written(bytes.size() / 2);
  std::memcpy(written.data(), bytes.data(), written.size() * 2);
  size_t start = 0;
  while (start < written.size() && written[start] == 0) ++start;
  ASSERT_GE(written.size() - start, ramp.size());
  EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), written.begin() + start));
  for (size_t i = start + ramp.size(); i < written.size(); ++i) ASSERT_EQ(written[i], 0) << i;
}

TEST(SdlAudioTest, HeadlessPlaysThroughTheDummyDriverUnlessOneIsNamed) {
  platform::SelectHeadless(true);
  ScopedEnv noDriver("SDL_AUDIODRIVER", nullptr);
  std::string error;
  auto device = platform::audio::OpenAudioDevice(Backend::kSdl, &error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(platform::audio::SdlAudioDriverName(), "dummy");
  device.reset();
  EXPECT_EQ(platform::audio::SdlAudioDriverName(), "");
}

TEST(SdlAudioTest, BuffersChangeWhileTheCallbackMixes) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  std::string error;
  auto device = platform::audio::OpenAudioDevice(Backend::kSdl, &error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(device->OutputFormat().channels, 2);
  auto clock = device->CreateBuffer(Format(44100, 16, 2), 4 * 4410);
  ASSERT_NE(clock, nullptr);
  ASSERT_TRUE(clock->Play(true));

  // Short single passes end on the callback's thread and report there.
  CountingEvent stopped;
  std::vector<std::unique_ptr<IAudioBuffer>> kept;
  int changes = 0;
  uint32_t last = PlayCursor(*clock);
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  for (int round = 0; changes < 20 || round < 200; ++round) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    const WaveFormat format = round % 2 ? Format(22050, 8, 1) : Format(44100, 16, 2);
    auto voice = device->CreateBuffer(format, 256);
    ASSERT_NE(voice, nullptr);
    Fill(*voice, std::vector<uint8_t>(256, static_cast<uint8_t>(round)));
    ASSERT_TRUE(voice->SetStopNotification(&stopped));
    ASSERT_TRUE(voice->Play(false));
    if (round % 3 == 0) kept.push_back(std::move(voice));  // the rest go while playing
    const uint32_t now = PlayCursor(*clock);
    if (now != last) ++changes;
    last = now;
    std::this_thread::yield();
  }
  EXPECT_TRUE(stopped.WaitFor(static_cast<int>(kept.size())));
  kept.clear();
}

}  // namespace
