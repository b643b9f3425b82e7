// zorna-tool libcall --audio: the sound engine plays into the recording output,
// each wait renders its milliseconds, and the mix is written as a WAV.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/tools/libcall_game.h"
#include "tests/tools/tool_outcome.h"
#include "tools/asm/assembler.h"
#include "tools/libcall_tool.h"
#include "tools/writers/qrd_writer.h"

namespace {

using Frames = std::vector<int16_t>;  // interleaved stereo

std::vector<uint8_t> StereoWave(const Frames& frames) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  auto tag = [&](const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
  };
  const auto size = static_cast<uint32_t>(frames.size() * 2);
  tag("RIFF");
  put(36 + size, 4);
  tag("WAVE");
  tag("fmt ");
  for (const auto& [value, bytes] :
       {std::pair{16u, 4}, {1u, 2}, {2u, 2}, {44100u, 4}, {176400u, 4}, {4u, 2}, {16u, 2}}) {
    put(value, bytes);
  }
  tag("data");
  put(size, 4);
  for (const int16_t s : frames) put(static_cast<uint16_t>(s), 2);
  return out;
}

// Never a silent frame, so the sound can be told from the gaps around it.
Frames Tone(uint32_t count, int32_t base, int32_t step) {
  Frames frames;
  for (uint32_t i = 0; i < count; ++i) {
    const auto left = static_cast<int16_t>(base + step * static_cast<int32_t>(i % 5000));
    frames.insert(frames.end(), {left, static_cast<int16_t>(-left)});
  }
  return frames;
}

class LibCallAudioTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteGame("Sound", 32, 24);
    // Music 1 and sound 1, where the engine looks: kinds 4 and 1 of the game's volume set.
    std::array<tools::QrdKindWriter, 5> kinds;
    kinds[4].AddLinkedEntry(0, tools::QrdEntry{"bgm", StereoWave(music_)});
    kinds[1].AddLinkedEntry(0, tools::QrdEntry{"se", StereoWave(effect_)});
    ASSERT_TRUE(tools::WriteQrdSet(game_.path().string(), "Game", kinds));
  }

  tooltest::Outcome Run(const std::string& script, const std::string& wav) {
    const std::filesystem::path path = out_.Write("script.txt", script);
    return tooltest::RunTool(tools::LibCall, {"libcall", path.string(), "--game",
                                              game_.path().string(), "--audio", wav});
  }

  const Frames music_ = Tone(30870, 300, 5);  // 0.7 s: two passes outlast the first fills
  const Frames effect_ = Tone(4410, -200, -3);
};

TEST_F(LibCallAudioTest, MusicPassesAndAnEffectAreRecorded) {
  const std::string wav = (out_.path() / "mix.wav").string();
  const tooltest::Outcome o =
      Run("PirraSoundEngine.Music_Prepare 1 1\n"
          "PirraSoundEngine.Music_SetLoopCount 1 2\n"
          "PirraSoundEngine.Music_Play 1\n"
          "wait 1801\n"
          "PirraSoundEngine.Music_IsPlay 1\n"
          "PirraSoundEngine.Sound_Prepare 2 1\n"
          "PirraSoundEngine.Sound_Play 2\n"
          "wait 333\nwait 333\nwait 333\n",
          wav);
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(o.out,
            "PirraSoundEngine.Music_Prepare -> 1\n"
            "PirraSoundEngine.Music_SetLoopCount -> 1\n"
            "PirraSoundEngine.Music_Play -> 1\n"
            "PirraSoundEngine.Music_IsPlay -> 0\n"
            "PirraSoundEngine.Sound_Prepare -> 1\n"
            "PirraSoundEngine.Sound_Play -> 1\n");
  const std::string bytes = out_.Read("mix.wav");
  ASSERT_GE(bytes.size(), 44u);
  Frames mix((bytes.size() - 44) / 2);
  const std::vector<uint8_t> header = StereoWave(mix);
  EXPECT_EQ(bytes.substr(0, 44), std::string(header.begin(), header.begin() + 44));
  std::memcpy(mix.data(), bytes.data() + 44, mix.size() * 2);
  // 2800 ms in all: the remainders of 1801 and 333 add up to a whole frame.
  EXPECT_EQ(mix.size(), 2u * 123480);
  Frames heard;
  for (size_t i = 0; i + 1 < mix.size(); i += 2)
    if (mix[i] != 0 || mix[i + 1] != 0) heard.insert(heard.end(), {mix[i], mix[i + 1]});
  Frames expected = music_;
  expected.insert(expected.end(), music_.begin(), music_.end());
  expected.insert(expected.end(), effect_.begin(), effect_.end());
  ASSERT_EQ(heard.size(), expected.size());
  EXPECT_TRUE(heard == expected);

  // The mix is written after the game has ended; a file that cannot be made fails the run.
  EXPECT_EQ(Run("wait 10\n", (out_.path() / "none" / "mix.wav").string()).rc, 1);
}

}  // namespace
