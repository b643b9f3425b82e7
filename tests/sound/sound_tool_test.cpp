// zorna-tool sound: info on good and bad blocks, and play through the recording
// output into a WAV.
#include "tools/sound_tool.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sound/sound_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"

namespace {

using soundtest::Bytes;
using soundtest::Format;

// Gives the tool real files in the game folder, under the full paths that its messages repeat.
class SoundToolTest : public testsupport::GameFolderTest {
 protected:
  std::string Path(const std::string& name) const { return (game_.path() / name).string(); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    soundtest::WriteFile(game_.path() / name, bytes);
    return Path(name);
  }
};

// Each case compares the exit code and the complete text of both output streams, so an added or
// missing line fails as well.
TEST_F(SoundToolTest, InfoReadsBlocksAsTheBuffersDo) {
  Bytes overrun = soundtest::Wave(Format{}, soundtest::Ramp16(4));
  // Bytes 40 to 43 of the header hold the size of the data chunk, lowest byte first. Four frames
  // are 16 bytes; setting byte 41 adds 256, so the chunk claims 272 bytes and runs past the end of
  // the block.
  overrun[41] = 1;
  Format adpcm;
  adpcm.tag = 2;
  struct Case {
    const char* name;
    Bytes block;
    int rc;
    std::string out, err;
  };
  // The figures follow from the format: 1500 frames of 4 bytes are 6000 bytes and last 1500 /
  // 44100 s, which is 34 ms in whole numbers; 2205 one-byte frames at 22050 Hz last 100 ms.
  const std::vector<Case> cases = {
      {"ramp.wav", soundtest::Wave(Format{}, soundtest::Ramp16(1500)), 0,
       "channels 2 rate 44100 bits 16 bytes 6000 ms 34\n", ""},
      {"square.wav", soundtest::Wave(Format{1, 1, 22050, 8}, soundtest::Square8(2205)), 0,
       "channels 1 rate 22050 bits 8 bytes 2205 ms 100\n", ""},
      {"overrun.wav", overrun, 1, "",
       "not a RIFF WAVE block whose chunks lie inside it, nor Ogg Vorbis"},
      {"cut.ogg", Bytes{'O', 'g', 'g', 'S', 0, 2}, 1, "",
       "the Ogg Vorbis stream cannot be decoded"},
      {"adpcm.wav", soundtest::Wave(adpcm, Bytes(8, 1)), 1, "",
       "compressed WAVE (format tag 2) is not converted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.block);
    // The engine's compressed-WAVE message comes first, once per process.
    const bool compressed = std::string(c.name) == "adpcm.wav";
    // The && keeps the other cases from calling CompressedWaveMessagesDue, whose first call uses
    // up the one message that is due.
    const std::string message =
        compressed && soundtest::CompressedWaveMessagesDue() == 1
            ? "[message box] "
              "\n圧縮ＷＡＶＥファイルの変換に失敗しました\ncodecが正しくインストールされて"
              "いない可能性があります\n[buttons] OK\n[answer] OK\n"
            : "";
    const tooltest::Outcome o = tooltest::RunTool(tools::Sound, {"sound", "info", path});
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.rc == 0 ? "" : message + "zorna-tool sound: " + path + ": " + c.err + "\n");
  }
  EXPECT_EQ(tooltest::RunTool(tools::Sound, {"sound", "info", Path("missing.wav")}).rc, 1);
}

TEST_F(SoundToolTest, PlayRecordsEveryPassIntoAWav) {
  const Bytes ramp = soundtest::Ramp16(1500);
  const std::string input = Write("ramp.wav", soundtest::Wave(Format{}, ramp));
  const std::string output = Path("out.wav");
  const tooltest::Outcome o =
      tooltest::RunTool(tools::Sound, {"sound", "play", input, "--count", "2", "--out", output});
  ASSERT_EQ(o.rc, 0) << o.err;
  const Bytes wav = soundtest::ReadFile(output);
  // Guards the iterator arithmetic below, which reaches into the header without further checks.
  // Bytes 20 to 35 are the 16-byte body of the format chunk.
  ASSERT_GE(wav.size(), 44u);
  // The output's own format, whatever the input's.
  EXPECT_EQ(Bytes(wav.begin() + 20, wav.begin() + 36),
            soundtest::FormatChunk(Format{1, 2, 44100, 16}));
  Bytes sound;  // the frames that are not silent
  // Steps over the 44-byte header and then frame by frame, 4 bytes each. Samples of Ramp16 are
  // never 0, so dropping silent frames removes only the padding around the sound and no part of
  // the ramp.
  for (size_t at = 44; at + 4 <= wav.size(); at += 4) {
    if (wav[at] | wav[at + 1] | wav[at + 2] | wav[at + 3]) {
      sound.insert(sound.end(), wav.begin() + static_cast<ptrdiff_t>(at),
                   wav.begin() + static_cast<ptrdiff_t>(at) + 4);
    }
  }
  Bytes twice = ramp;
  twice.insert(twice.end(), ramp.begin(), ramp.end());
  // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of bytes.
  EXPECT_TRUE(sound == twice);

  struct Refused {
    std::vector<std::string> args;
    int rc;
  };
  // The same frames as the accepted input, but declared at 11025 Hz. Its command line is well
  // formed, so it ends with 1, whereas bad options and the unknown verb end with 2.
  const std::string slow = Write("slow.wav", soundtest::Wave(Format{1, 2, 11025, 16}, ramp));
  for (const Refused& r : std::vector<Refused>{
           {{"sound", "play", input, "--count", "0"}, 2},
           {{"sound", "play", input, "--volume", "101"}, 2},
           {{"sound", "play", input, "--loud"}, 2},
           {{"sound", "stop", input}, 2},
           {{"sound", "play", slow, "--out", output}, 1},
       }) {
    // Names the option when there is one; the three-word command has no fourth argument, so its
    // path is shown instead.
    SCOPED_TRACE(r.args[2 + (r.args.size() > 3 ? 1 : 0)]);
    EXPECT_EQ(tooltest::RunTool(tools::Sound, r.args).rc, r.rc);
  }
}

}  // namespace
