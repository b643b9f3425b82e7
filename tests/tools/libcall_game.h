// A game folder for zorna-tool libcall: its start file, a program that only returns,
// and an output folder that takes the scripts and the frames they save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/asm/assembler.h"
#include "tools/libcall_tool.h"

namespace tooltest {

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
