// A game folder for zorna-tool libcall: its start file, a program that only returns,
// and an output folder that takes the scripts and the frames they save.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sound/sound_fixtures.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/asm/assembler.h"
#include "tools/libcall_tool.h"

namespace tooltest {

using Frames = std::vector<int16_t>;  // interleaved stereo, 44100 Hz

// The frames as the canonical 16-bit stereo WAVE, as the recorded mix is written.
inline std::vector<uint8_t> StereoWave(const Frames& frames) {
  soundtest::Bytes pcm;
  pcm.reserve(frames.size() * 2);
  for (const int16_t s : frames) soundtest::Put16(pcm, static_cast<uint16_t>(s));
  return soundtest::Wave({}, pcm);
}
inline constexpr size_t kWaveHeader = 44;

// The frames of a recorded mix (empty when the file is shorter than its header).
inline Frames RecordedFrames(const std::string& wave) {
  if (wave.size() < kWaveHeader) return {};
  Frames mix((wave.size() - kWaveHeader) / 2);
  std::memcpy(mix.data(), wave.data() + kWaveHeader, mix.size() * 2);
  return mix;
}

// Never a silent frame, so the sound can be told from the gaps around it.
inline Frames Tone(uint32_t count, int32_t base, int32_t step) {
  Frames frames;
  frames.reserve(size_t{count} * 2);
  for (uint32_t i = 0; i < count; ++i) {
    const auto left = static_cast<int16_t>(base + step * static_cast<int32_t>(i % 5000));
    frames.push_back(left);
    frames.push_back(static_cast<int16_t>(-left));
  }
  return frames;
}

class LibCallGameTest : public testsupport::GameFolderTest {
 protected:
  // The start file of a game named `name` with a view of `width` x `height`, and
  // its program.
  void WriteGame(const std::string& name, int width, int height) {
    game_.Write("ZornaStart.ini",
                "GameName = \"" + name + "\"\r\nCodeName = \"code.tvb\"\r\nViewWidth = " +
                    std::to_string(width) + "\r\nViewHeight = " + std::to_string(height) + "\r\n");
    std::vector<uint8_t> code;
    std::string errors;
    ASSERT_TRUE(tools::AssembleFile(".main main\n.func main void\n    RETURN\n",
                                    tools::AssembleOptions{}, code, errors))
        << errors;
    game_.Write("code.tvb", std::string(code.begin(), code.end()));
  }

  // Runs `script` on the game with frames saved into the output folder.
  Outcome Run(const std::string& script) {
    const std::filesystem::path path = out_.Write("script.txt", script);
    return RunTool(tools::LibCall, {"libcall", path.string(), "--game", game_.path().string(),
                                    "--out", out_.path().string()});
  }

  // A frame the script saved as `name`.
  testsupport::Picture Shot(const char* name) {
    testsupport::Picture picture;
    EXPECT_TRUE(testsupport::ReadPng(out_.path() / name, picture)) << name;
    return picture;
  }

  testsupport::TempFolder out_;
};

}  // namespace tooltest
