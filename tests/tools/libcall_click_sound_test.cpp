// zorna-tool libcall --audio with a clickable part: its click sound is mixed into the
// recording from the release over it, and a press released off the part stays silent.
#include <array>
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
#include "tools/writers/cg_writers.h"
#include "tools/writers/qrd_writer.h"
#include "tools/writers/uzo_writer.h"

namespace libcall_click_sound_test {
namespace {

using tooltest::Frames;
using tooltest::kWaveHeader;
using tooltest::RecordedFrames;
using tooltest::StereoWave;
using tooltest::Tone;

// Records a script that presses a clickable part and releases the button either over it or off it,
// then looks for the click sound in the mix. SetUp writes what the script refers to: the part's
// picture in an archive and the sound in the volume set. The test keeps the sound's samples in
// click_, so it can check both when the sound starts and that it arrives unchanged.
class LibCallClickSoundTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteGame("Click", 32, 24);
    tools::QntOptions withAlpha;
    withAlpha.alpha = true;
    // Four bytes a pixel, all 255. The archive entry is btn.qnt, while the script asks for "btn".
    tools::ImagePixels square{8, 8, std::vector<uint8_t>(8 * 8 * 4, 255)};
    const auto archive = tools::WriteUZO({{"btn.qnt", tools::WriteQNT(square, withAlpha)}});
    game_.Write("codeCG.uzo", std::string(archive.begin(), archive.end()));
    // Sound 1 of the game's volume set (kind 1).
    std::array<tools::QrdKindWriter, 5> kinds;
    // Entry index 0 is sound number 1 to the script.
    kinds[1].AddLinkedEntry(0, tools::QrdEntry{"click", StereoWave(click_)});
    ASSERT_TRUE(tools::WriteQrdSet(game_.path().string(), "Game", kinds));
  }

  // Left samples rise from 400 to 400 + 3 * 4409 = 13627 and right ones are their negatives, so no
  // frame is silent and none overflows 16 bits. The search for the sound's start relies on this.
  const Frames click_ = Tone(4410, 400, 3);  // 100 ms
};

TEST_F(LibCallClickSoundTest, ClickSoundStartsOnTheReleaseOverThePart) {
  // The release lands 150 ms into the recording either way; the sound is its 100 ms.
  const struct {
    const char* name;
    // Goes in just before the release. It holds no wait, so moving the mouse to (20, 20) adds no
    // recorded time and the release stays at 50 + 100 = 150 ms.
    const char* beforeRelease;
    bool heard;
  } kCases[] = {
      {"released over the part", "", true},
      {"released off the part", "mouse 20 20\nPartsEngine.UpdateGUIController 16\n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string wav = (out_.path() / "mix.wav").string();
    // The waits alone make up the recording's length; the 16s given to the update calls add
    // nothing. The 300 ms after the release outlast the 100 ms sound, so a second play would show
    // up too.
    const std::filesystem::path script =
        out_.Write("script.txt", std::string("PartsEngine.Init\n"
                                             "PartsEngine.SetPartsCG 1 \"btn\" 0 1\n"
                                             "PartsEngine.SetPos 1 4 4\n"
                                             "PartsEngine.SetClickable 1 1\n"
                                             "PartsEngine.SetSoundNumber 1 1 3\n"
                                             "PartsEngine.BeginInput\n"
                                             "mouse 6 6\n"
                                             "PartsEngine.UpdateGUIController 16\n"
                                             "PartsEngine.Update 16 0 1\n"
                                             "wait 50\n"
                                             "press left\n"
                                             "PartsEngine.UpdateGUIController 16\n"
                                             "PartsEngine.Update 16 0 1\n"
                                             "wait 100\n") +
                                     c.beforeRelease +
                                     "release left\n"
                                     "PartsEngine.UpdateGUIController 16\n"
                                     "PartsEngine.GetClickPartsNumber\n"
                                     "PartsEngine.Update 16 0 1\n"
                                     "wait 100\nwait 100\nwait 100\n");
    // Called directly because the fixture's Run passes --out and not --audio.
    const tooltest::Outcome o = tooltest::RunTool(
        tools::LibCall,
        {"libcall", script.string(), "--game", game_.path().string(), "--audio", wav});
    ASSERT_EQ(o.rc, 0) << o.err;
    EXPECT_NE(
        o.out.find("PartsEngine.GetClickPartsNumber -> " + std::string(c.heard ? "1" : "0") + "\n"),
        std::string::npos)
        << o.out;

    const std::string bytes = out_.Read("mix.wav");
    // RecordedFrames turns a file shorter than its header into no frames, which would look like
    // silence in the second case, so the size is checked first.
    ASSERT_GE(bytes.size(), kWaveHeader);
    const Frames mix = RecordedFrames(bytes);
    // 50 + 100 + 3 * 100 ms, or 44100 * 0.45 = 19845 frames of two samples each.
    EXPECT_EQ(mix.size(), 2u * 19845);  // 450 ms at 44.1 kHz
    // mix.size() means that no sound has been found yet. It counts samples, so a frame index, i /
    // 2, cannot reach it.
    size_t first = mix.size();
    Frames heard;
    for (size_t i = 0; i + 1 < mix.size(); i += 2) {
      // A frame counts as silent only when both channels are zero; click_ has no such frame, so
      // skipping them loses nothing of the sound.
      if (mix[i] == 0 && mix[i + 1] == 0) continue;
      if (first == mix.size()) first = i / 2;
      heard.insert(heard.end(), {mix[i], mix[i + 1]});
    }
    if (!c.heard) {
      EXPECT_TRUE(heard.empty()) << heard.size() / 2 << " frames heard";
      continue;
    }
    // Silent until the release 150 ms in, then the whole sound once.
    EXPECT_EQ(first, 6615u);
    // The start checked above is 44100 * 0.15 = 6615. Comparing sizes first makes a cut or
    // repeated sound report its sample count against the expected 8820.
    ASSERT_EQ(heard.size(), click_.size());
    EXPECT_TRUE(heard == click_);
  }
}

}  // namespace
}  // namespace libcall_click_sound_test
