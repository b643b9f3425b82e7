// zorna-tool libcall --audio: the sound engine plays into the recording output,
// each wait renders its milliseconds, and the mix is written as a WAV.
#include <algorithm>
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
#include "tools/libcall_audio.h"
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

  // The transcript, and the mix laid out as real output plays it: two passes of the
  // music from the start, the effect from its call on, nothing else.
  std::string CheckMusicPassesAndAnEffect() {
    const std::string wav = (out_.path() / "mix.wav").string();
    const tooltest::Outcome o =
        Run("PirraSoundEngine.Music_Prepare 1 1\n"
            "PirraSoundEngine.Music_SetLoopCount 1 2\n"
            "PirraSoundEngine.Music_Play 1\n"
            "wait 1801\n"
            "PirraSoundEngine.Music_IsPlay 1\n"
            "PirraSoundEngine.Sound_Prepare 2 1\n"
            "PirraSoundEngine.Sound_Play 2\n"
            "wait 333\nwait 333\nwait 333\n"
            "PirraSoundEngine.Sound_IsPlay 2\n",
            wav);
    EXPECT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.out,
              "PirraSoundEngine.Music_Prepare -> 1\n"
              "PirraSoundEngine.Music_SetLoopCount -> 1\n"
              "PirraSoundEngine.Music_Play -> 1\n"
              "PirraSoundEngine.Music_IsPlay -> 0\n"
              "PirraSoundEngine.Sound_Prepare -> 1\n"
              "PirraSoundEngine.Sound_Play -> 1\n"
              "PirraSoundEngine.Sound_IsPlay -> 0\n");
    const std::string bytes = out_.Read("mix.wav");
    if (bytes.size() < kWaveHeader) {
      ADD_FAILURE() << "no mix";
      return bytes;
    }
    const Frames mix = RecordedFrames(bytes);
    const std::vector<uint8_t> header = StereoWave(mix);
    EXPECT_EQ(bytes.substr(0, kWaveHeader),
              std::string(header.begin(), header.begin() + kWaveHeader));
    // 2800 ms in all: the remainders of 1801 and 333 add up to a whole frame.
    Frames expected(2u * 123480, 0);
    std::copy(music_.begin(), music_.end(), expected.begin());
    std::copy(music_.begin(), music_.end(), expected.begin() + music_.size());
    std::copy(effect_.begin(), effect_.end(), expected.begin() + 2 * 79424);  // 1801 ms
    EXPECT_EQ(mix.size(), expected.size());
    EXPECT_TRUE(mix == expected);
    return bytes;
  }

  const Frames music_ = Tone(30870, 300, 5);  // 0.7 s: two passes outlast the first fills
  const Frames effect_ = Tone(4410, -200, -3);
};

// However late the engine's threads wake (a loaded machine), the mix and the answers
// are the same: the music starts with its call and ends with its last pass, and the
// effect's end has been stepped by the next call.
TEST_F(LibCallAudioTest, MusicPassesAndAnEffectAreRecorded) {
  using pirra::WorkerHold;
  using pirra::WorkerKind;
  const std::string onTime = CheckMusicPassesAndAnEffect();
  for (const WorkerKind kind : {WorkerKind::kMusicPlay, WorkerKind::kPassEnd}) {
    pirra::HoldWorkersForTest(kind, WorkerHold::kLate);
    SCOPED_TRACE(kind == WorkerKind::kMusicPlay ? "a late play thread" : "a late pass end");
    EXPECT_TRUE(CheckMusicPassesAndAnEffect() == onTime);
    pirra::HoldWorkersForTest(kind, WorkerHold::kNone);
  }

  // The mix is written after the game has ended; a file that cannot be made fails the run.
  EXPECT_EQ(Run("wait 10\n", (out_.path() / "none" / "mix.wav").string()).rc, 1);
}

// A thread that keeps the recording waiting past its bound fails the run, saying so:
// the mix written may not be what the engine plays. The bound is shortened below the
// late play thread's wake-up, so that a thread only late, not stuck, reaches it.
TEST_F(LibCallAudioTest, AThreadThatKeepsTheRecordingWaitingFailsTheRun) {
  pirra::HoldWorkersForTest(pirra::WorkerKind::kMusicPlay, pirra::WorkerHold::kLate);
  tools::SetCatchUpLimitForTest(pirra::kLateMs / 5);
  const tooltest::Outcome o =
      Run("PirraSoundEngine.Music_Prepare 1 1\n"
          "PirraSoundEngine.Music_Play 1\n"
          "wait 100\n",
          (out_.path() / "mix.wav").string());
  tools::SetCatchUpLimitForTest(0);
  pirra::HoldWorkersForTest(pirra::WorkerKind::kMusicPlay, pirra::WorkerHold::kNone);
  EXPECT_EQ(o.rc, 1);
  EXPECT_NE(o.err.find("the sound engine's threads fell behind the recording"), std::string::npos)
      << o.err;
}

}  // namespace
}  // namespace libcall_audio_test
