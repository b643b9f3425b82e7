// zorna-tool libcall --audio: the sound engine plays into the recording output,
// each wait renders its milliseconds, and the mix is written as a WAV.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/sound_threads.h"
#include "tests/support/test_support.h"
#include "tests/tools/libcall_game.h"
#include "tests/tools/tool_outcome.h"
#include "tools/asm/assembler.h"
#include "tools/libcall_tool.h"
#include "tools/writers/qrd_writer.h"

namespace libcall_audio_test {
namespace {

using tooltest::Frames;
using tooltest::kWaveHeader;
using tooltest::RecordedFrames;
using tooltest::StereoWave;
using tooltest::Tone;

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

  void CheckMusicPassesAndAnEffect() {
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
    ASSERT_GE(bytes.size(), kWaveHeader);
    const Frames mix = RecordedFrames(bytes);
    const std::vector<uint8_t> header = StereoWave(mix);
    EXPECT_EQ(bytes.substr(0, kWaveHeader),
              std::string(header.begin(), header.begin() + kWaveHeader));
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
  }

  const Frames music_ = Tone(30870, 300, 5);  // 0.7 s: two passes outlast the first fills
  const Frames effect_ = Tone(4410, -200, -3);
};

// The music's play thread lets go of its slot late too (a loaded machine): the music
// that has ended is still not playing at the next call.
TEST_F(LibCallAudioTest, MusicPassesAndAnEffectAreRecorded) {
  for (const pirra::WorkerHold hold : {pirra::WorkerHold::kNone, pirra::WorkerHold::kLateEnd}) {
    SCOPED_TRACE(hold == pirra::WorkerHold::kNone ? "on time" : "a late end");
    pirra::HoldWorkersForTest(pirra::WorkerKind::kMusicPlay, hold);
    CheckMusicPassesAndAnEffect();
    pirra::HoldWorkersForTest(pirra::WorkerKind::kMusicPlay, pirra::WorkerHold::kNone);
  }

  // The mix is written after the game has ended; a file that cannot be made fails the run.
  EXPECT_EQ(Run("wait 10\n", (out_.path() / "none" / "mix.wav").string()).rc, 1);
}

}  // namespace
}  // namespace libcall_audio_test
