// zorna-tool shader3d: a key's header on stdout, and a variant compiled through the
// shader manager on an offscreen device giving what shaderc gives for the same text.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/shader/shader_header.h"
#include "engine3d/shader/shader_manager.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tests/engine3d/shader/shader_test_sources.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"

namespace shader3d_tool_test {
namespace {

namespace fs = std::filesystem;
using harroengine::ShaderKind;
using tooltest::RunTool;

class Shader3dToolTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // As zorna-tool runs its commands: the engine's boxes and log lines off the terminal.
    platform::SetTranscriptToStderr(false);
    platform::SetDebugOutputToStderr(false);
    // The game's own sources when the tree has them, else small ones of ours.
    const fs::path reference = fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader";
    std::error_code ec;
    if (fs::is_directory(reference / "Renderer", ec)) {
      fs::create_directories(game_.path() / "Data");
      fs::copy(reference, game_.path() / "Data/Shader", fs::copy_options::recursive);
    } else {
      shadertest::WriteTestSources(game_);
    }
  }
  void TearDown() override {
    platform::SetDebugOutputToStderr(true);
    platform::SetTranscriptToStderr(true);
    GameFolderTest::TearDown();
  }
  std::string Game() const { return game_.path().string(); }
  std::string Path(const std::string& relative) const { return (game_.path() / relative).string(); }
};

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(Shader3dToolTest, HeaderWritesTheKeysHeaderBytes) {
  for (const char* key : {"3149824", "0x301000", "0X301000"}) {
    std::vector<uint8_t> expected;
    harroengine::BuildShaderHeader(0x301000u, expected);
    const auto run = RunTool(tools::Shader3d, {"shader3d", "header", key});
    EXPECT_EQ(run.rc, 0) << key;
    EXPECT_EQ(run.out, std::string(expected.begin(), expected.end())) << key;
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(Shader3dToolTest, CompileWritesWhatShadercWritesForTheSameText) {
  const uint32_t material = 0x18000000u | (2u << 20) | (1u << 4);
  const struct {
    const char* option;
    ShaderKind kind;
    uint32_t key;
  } cases[] = {
      {"--vs", ShaderKind::kVertex, material},
      {"--ps", ShaderKind::kPixel, material | harroengine::kShaderKeyPixel},
      {"--vs", ShaderKind::kVertex, 0x12000001u},  // skinned shadow map
      {"--ps", ShaderKind::kPixel, 0x17000000u},   // shadow map, model 3
      {"--ps", ShaderKind::kPixel, harroengine::MakeFilterShaderKey(false, "ps_shadeoff3.fx", 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = common::FormatString("0x%08x", c.key);
    const auto compiled = RunTool(tools::Shader3d, {"shader3d", "compile", "--game", Game(),
                                                    c.option, key, "-o", Path("out.bin")});
    ASSERT_EQ(compiled.rc, 0) << compiled.err;
    EXPECT_EQ(compiled.out + compiled.err, "");

    std::string main, second;
    ASSERT_TRUE(harroengine::ShaderSourceFiles(c.kind, c.key, main, second));
    std::vector<uint8_t> header;
    harroengine::BuildShaderHeader(c.key, header);
    const auto file = [&](std::string name) {
      for (char& ch : name)
        if (ch == '\\') ch = '/';
      return name.empty() ? std::string() : game_.Read(name);
    };
    game_.Write("text.hlsl", std::string(header.begin(), header.end()) + file(second) + file(main));
    const auto reference = RunTool(
        tools::Shaderc,
        {"shaderc", Path("text.hlsl"), "--entry", harroengine::ShaderEntryPoint(c.kind),
         "--profile", harroengine::ShaderProfile(c.kind, c.key), "-o", Path("reference.bin")});
    ASSERT_EQ(reference.rc, 0) << reference.err;
    EXPECT_EQ(game_.Read("out.bin"), game_.Read("reference.bin"));
  }
}

TEST_F(Shader3dToolTest, FailuresGiveTheEnginesMessageThenOneLine) {
  game_.Write("Data/Shader/Renderer/shader_vs.fx", "VS_OUTPUT vs( { }");
  fs::remove(game_.path() / "Data/Shader/Filter/ps_dof.fx");
  const std::string broken = "Data/Shader/Renderer/shader_vs.fx";
  const auto run =
      RunTool(tools::Shader3d, {"shader3d", "compile", "--game", Game(), "--vs", "0x18000000"});
  EXPECT_EQ(run.rc, tools::kFailureExitCode);
  const std::string message = platform::SjisToUtf8Lossy(
      common::FormatString(messages::engine3d::kVertexShaderCompileFailed, broken.c_str(), ""));
  EXPECT_EQ(run.err.rfind(message, 0), 0u) << run.err;
  const std::string line = "zorna-tool shader3d: " + broken + ": the variant does not compile\n";
  ASSERT_GE(run.err.size(), line.size());
  EXPECT_EQ(run.err.substr(run.err.size() - line.size()), line);
  EXPECT_GT(run.err.size(), message.size() + line.size()) << "the compiler's text is missing";

  const std::string missing = "Data/Shader/Filter/ps_dof.fx";
  const int kFail = tools::kFailureExitCode;
  const int kUsage = tools::kUsageExitCode;
  tooltest::ExpectOutcomes(
      tools::Shader3d,
      {
          {{"shader3d", "compile", "--game", Game(), "--ps", "0x0C00000B"},
           kFail,
           platform::SjisToUtf8Lossy(
               common::FormatString(messages::engine3d::kShaderFileReadFailed, missing.c_str())) +
               "\nzorna-tool shader3d: " + missing + ": the variant does not compile"},
          {{"shader3d", "compile", "--game", Path("none"), "--ps", "0x0C00000B"},
           kFail,
           "zorna-tool shader3d: " + Path("none") + ": no such folder"},
          {{"shader3d", "compile", "--game", Game(), "--ps", "3"},
           kFail,
           "zorna-tool shader3d: a pixel shader key needs a family (bits 27-28)"},
          {{"shader3d", "header"}, kUsage, "usage: zorna-tool shader3d"},
          {{"shader3d", "header", "0x1g"}, kUsage, "zorna-tool shader3d: '0x1g' is not a key"},
          {{"shader3d", "header", "-1"}, kUsage, "zorna-tool shader3d: '-1' is not a key"},
          {{"shader3d", "header", "0x100000000"}, kUsage, "zorna-tool shader3d: '0x100000000'"},
          {{"shader3d", "header", "1", "2"}, kUsage, "usage: zorna-tool shader3d"},
          {{"shader3d", "compile", "--vs", "1"}, kUsage, "usage: zorna-tool shader3d"},
          {{"shader3d", "compile", "--game", Game(), "--vs", "1", "--ps", "2"},
           kUsage,
           "zorna-tool shader3d: give one of --vs and --ps"},
          {{"shader3d", "sideways"}, kUsage, "zorna-tool shader3d: unknown action 'sideways'"},
      });
}

// A joined request's files as their authors saved them: the joined file with CR line
// ends and the UTF-8 mark, a UTF-8 character ending in a Shift-JIS lead byte before a
// backslash that keeps a repeated member out; the main file in Shift-JIS with LF from
// an empty first line on, a character ending in 0x5C ending a comment. The variant
// compiles as the same files without those characters do, and an error in either file
// is named with that file and its own line.
TEST_F(Shader3dToolTest, JoinedFilesAreReadAsTheirAuthorsSavedThem) {
  shadertest::WriteTestSources(game_);
  const std::string output =
      "\xEF\xBB\xBF"
      "struct VS_OUTPUT {\r  float4 pos : POSITION;\r  // \xE3\x81\x82\\\r"
      "  float4 pos : POSITION;\r  float4 color : COLOR0;\r};\r";
  const std::string main =
      "\nfloat4 ps(VS_OUTPUT i) : COLOR0 {\n  float4 c = 0;\n  // \x83\x5C\n  c = i.color;\n"
      "  return c;\n}\n";
  const std::string outputFile = "Data/Shader/Renderer/shader_vs_output.fx";
  const std::string mainFile = "Data/Shader/Renderer/shader_ps.fx";
  const auto compile = [&](const std::string& o, const std::string& m, const char* out) {
    game_.Write(outputFile, o);
    game_.Write(mainFile, m);
    return RunTool(tools::Shader3d, {"shader3d", "compile", "--game", Game(), "--ps", "0x1C000000",
                                     "-o", Path(out)});
  };
  const auto plain = compile(shadertest::kVsOutput, Replaced(main, "\x83\x5C", "ab"), "plain.bin");
  ASSERT_EQ(plain.rc, 0) << plain.err;
  const auto saved = compile(output, main, "saved.bin");
  ASSERT_EQ(saved.rc, 0) << saved.err;
  EXPECT_EQ(game_.Read("saved.bin"), game_.Read("plain.bin"));
  const auto inMain = compile(output, Replaced(main, "return c", "return q"), "x.bin");
  EXPECT_EQ(inMain.rc, tools::kFailureExitCode);
  EXPECT_NE(inMain.err.find("\nERROR: " + mainFile + ":6: 'q'"), std::string::npos) << inMain.err;
  const auto inOutput =
      compile(Replaced(output, "float4 color", "undeclared_type color"), main, "x.bin");
  EXPECT_EQ(inOutput.rc, tools::kFailureExitCode);
  EXPECT_NE(inOutput.err.find("\nERROR: " + outputFile + ":5: "), std::string::npos)
      << inOutput.err;
}

}  // namespace
}  // namespace shader3d_tool_test
