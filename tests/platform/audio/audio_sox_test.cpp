// The mixer against an outside one: two voices played together must match sox's
// mix of the same two files (`sox -D -m -v 1 A -v 0.5 B OUT`) within 2 LSB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "tests/support/test_support.h"

namespace {

using platform::audio::WaveFormat;

// Block size and byte rate follow from the other fields: 16 bits and 2 channels give 4 bytes a
// frame and 176400 bytes a second. The format tag keeps the struct's default.
WaveFormat Format(uint16_t bits, uint16_t channels) {
  WaveFormat f;
  f.channels = channels;
  f.samplesPerSec = 44100;
  f.bitsPerSample = bits;
  f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
  return f;
}

void Put(std::string& out, uint32_t value, int bytes) {
  // The lowest byte goes first, as WAV files store numbers.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string WaveFile(const WaveFormat& f, const std::string& pcm) {
  std::string out = "RIFF";
  // The size counts all that follows this field: 4 bytes for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header make 36, then the samples.
  Put(out, static_cast<uint32_t>(36 + pcm.size()), 4);
  out += "WAVEfmt ";
  Put(out, 16, 4);
  Put(out, f.formatTag, 2);
  Put(out, f.channels, 2);
  Put(out, f.samplesPerSec, 4);
  Put(out, f.avgBytesPerSec, 4);
  Put(out, f.blockAlign, 2);
  Put(out, f.bitsPerSample, 2);
  out += "data";
  Put(out, static_cast<uint32_t>(pcm.size()), 4);
  return out + pcm;
}

uint32_t Get(const std::string& in, size_t at, int bytes) {
  uint32_t value = 0;
  // The cast to uint8_t comes before the widening; a byte of 80 or more in a signed char would
  // otherwise fill the upper bits with ones.
  for (int i = 0; i < bytes; ++i) value |= uint32_t{static_cast<uint8_t>(in[at + i])} << (8 * i);
  return value;
}

// The 16-bit samples of a WAV's data chunk (empty when there is none).
std::vector<int16_t> DataSamples(const std::string& file) {
  // The first chunk follows the 12 bytes of "RIFF", size and "WAVE". The loop ends when no full
  // chunk header is left.
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = Get(file, at + 4, 4);
    if (file.compare(at, 4, "data") == 0) {
      // The chunk's stated size is limited to the bytes really there, so the copy stays inside the
      // file even if the header claims more.
      std::vector<int16_t> samples(std::min<size_t>(size, file.size() - at - 8) / 2);
      std::memcpy(samples.data(), file.data() + at + 8, samples.size() * 2);
      return samples;
    }
    // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return {};
}

// A tone with a different period per channel, in the format's own bytes.
std::string Tone(const WaveFormat& f, uint32_t frames, double period, double amplitude) {
  std::string pcm;
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint16_t c = 0; c < f.channels; ++c) {
      // With a period of 37 the second channel has 44, so swapped or merged channels would show up
      // as a difference.
      const double v = amplitude * std::sin(2 * M_PI * i / (period + 7 * c));
      if (f.bitsPerSample == 8) {
        // 8-bit samples are unsigned with silence at 128, so a value of 0.5 becomes 128 + 64 =
        // 192.
        pcm.push_back(static_cast<char>(128 + std::lround(v * 127)));
      } else {
        Put(pcm, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))), 2);
      }
    }
  }
  return pcm;
}

bool HaveSox() {
  // Only the exit status counts, and the output is thrown away. A shell that can't find the
  // program returns a status other than 0.
  return std::system("sox --version >/dev/null 2>&1") == 0;
}

TEST(AudioSoxTest, TwoVoicesMixAsSoxMixesThem) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  // 20 log10(0.5) dB in hundredths.
  const int32_t halfLevel = static_cast<int32_t>(std::lround(2000 * std::log10(0.5)));
  struct Case {
    const char* name;
    WaveFormat a, b;
    double amplitudeA, amplitudeB;  // the loud row saturates, as sox clips
  };
  // With B at half level the peaks of the first two rows add up to at most 0.95, 0.6 + 0.35 and
  // 0.5 + 0.45, so they stay in range. The loud row can reach 0.95 + 0.475 = 1.425 and has to
  // clip.
  const std::vector<Case> cases = {
      {"stereo16", Format(16, 2), Format(16, 2), 0.6, 0.7},
      {"mono8", Format(8, 1), Format(8, 1), 0.5, 0.9},
      {"loud", Format(16, 2), Format(16, 2), 0.95, 0.95},
  };
  constexpr uint32_t kFrames = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder dir;
    const std::string pcmA = Tone(c.a, kFrames, 37.0, c.amplitudeA);
    const std::string pcmB = Tone(c.b, kFrames, 101.0, c.amplitudeB);
    const auto a = dir.Write("a.wav", WaveFile(c.a, pcmA));
    const auto b = dir.Write("b.wav", WaveFile(c.b, pcmB));
    const auto mixed = dir.path() / "mix.wav";
    // Stereo 16-bit out, as the device renders.
    const std::string command = "sox -D -m -v 1 '" + a.string() + "' -v 0.5 '" + b.string() +
                                "' -b 16 -c 2 '" + mixed.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<int16_t> expected = DataSamples(dir.Read("mix.wav"));
    // Two samples a frame for the mono row as well, because the output is always stereo.
    ASSERT_EQ(expected.size(), size_t{kFrames} * 2);

    auto device = platform::audio::CreateRecordingAudioDevice();
    auto voiceA = device->CreateBuffer(c.a, static_cast<uint32_t>(pcmA.size()));
    auto voiceB = device->CreateBuffer(c.b, static_cast<uint32_t>(pcmB.size()));
    ASSERT_TRUE(voiceA && voiceB);
    for (auto [voice, pcm] : {std::pair{voiceA.get(), &pcmA}, std::pair{voiceB.get(), &pcmB}}) {
      void *r1 = nullptr, *r2 = nullptr;
      uint32_t s1 = 0, s2 = 0;
      ASSERT_TRUE(voice->Lock(0, 0, &r1, &s1, &r2, &s2, true));
      // Each buffer was created with exactly the size of its samples, and the lock starts at
      // offset 0, so the first region is the one to fill.
      std::memcpy(r1, pcm->data(), s1);
      ASSERT_TRUE(voice->Unlock(r1, s1, r2, s2));
    }
    // Only B is turned down, as in the sox command. The level is set before either voice plays, so
    // it holds from the first frame.
    ASSERT_TRUE(voiceB->SetVolume(halfLevel));
    ASSERT_TRUE(voiceA->Play(false));
    ASSERT_TRUE(voiceB->Play(false));
    std::vector<int16_t> out(expected.size());
    // The count is in frames, so this fills all 6000 samples of out.
    device->Render(out.data(), kFrames);

    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      // Both samples are widened first, as two 16-bit values can lie up to 65535 apart.
      const int diff = std::abs(int{out[i]} - int{expected[i]});
      if (diff > worst) worst = diff, worstAt = i;
    }
    EXPECT_LE(worst, 2) << "sample " << worstAt << ": " << out[worstAt] << " vs sox "
                        << expected[worstAt];
  }
}

}  // namespace
