// A shader file with an error on its first line, as an author meets it: in the game's
// box on stderr (headless) and in zorna-tool shader3d compile and shaderc, every line
// mark names line 1 of that file, whatever the engine put in front of it, each message
// stands on its own line, and paths are in the system's form.
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/gl_device.h"
#include "tests/app/cli/headless_run.h"
#include "tests/support/test_support.h"
#include "tools/first_frame_game.h"

namespace shader_message_lines_test {
namespace {

namespace fs = std::filesystem;

constexpr char kBrokenLine[] = "float broken = ;\r\n";

struct Mark {
  std::string place;  // the file's name, the main file's too
  std::string line;
  bool operator==(const Mark&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Mark& m) {
  return out << "'" << m.place << "' line " << m.line;
}

// The compiler's line marks in `text`: "ERROR: 0:N:" and "ERROR: FILE:N:", and glslang's
// "(N):" and "FILE(N):" at a message's start.
const std::regex kColonMark(R"((?:ERROR|WARNING): ([^\s:]+):([0-9]+):)");
const std::regex kParenthesisMark(R"((?:^|\n|: )([^\s(:]*)\(([0-9]+)\): error)");

// Every place and line `mark` finds in `text`, its first and second groups.
std::vector<Mark> Marks(const std::string& text, const std::regex& mark) {
  std::vector<Mark> marks;
  for (std::sregex_iterator m(text.begin(), text.end(), mark), end; m != end; ++m)
    marks.push_back({(*m)[1], (*m)[2]});
  return marks;
}

// Every mark names line 1 of the broken file, joined to the main file or the main file
// itself, and both shapes are there.
void ExpectLineOne(const std::string& said, const std::string& broken) {
  const std::string named = "Data/Shader/" + broken;
  const std::vector<Mark> colon = Marks(said, kColonMark);
  const std::vector<Mark> parenthesis = Marks(said, kParenthesisMark);
  EXPECT_FALSE(colon.empty()) << said;
  EXPECT_FALSE(parenthesis.empty()) << said;
  for (const Mark& m : colon) EXPECT_EQ(m, (Mark{named, "1"})) << said;
  for (const Mark& m : parenthesis) EXPECT_EQ(m, (Mark{named, "1"})) << said;
  // One message a line.
  for (const char* shape : {"ERROR: ", "): error at column"}) {
    size_t lineStart = 0;
    for (size_t at = said.find(shape); at != std::string::npos; at = said.find(shape, at + 1)) {
      const size_t start = said.rfind('\n', at);
      EXPECT_NE(start, lineStart) << "two messages on one line:\n" << said;
      lineStart = start;
    }
  }
  EXPECT_EQ(said.find('\\'), std::string::npos) << said;
  EXPECT_EQ(said.find("shader compile failed"), std::string::npos) << said;
}

void Break(const fs::path& file) {
  const std::string text = clitest::ReadAll(file);
  ASSERT_FALSE(text.empty()) << file;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << kBrokenLine << text;
}

class ShaderMessageLinesTest : public ::testing::Test {
 protected:
  testsupport::TempFolder root_;
};

// How often `line` stands as a whole line in `text`.
size_t LinesOf(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    const size_t end = at + line.size();
    count += (at == 0 || text[at - 1] == '\n') && (end == text.size() || text[end] == '\n');
  }
  return count;
}

// The game run headless as a player runs it: its boxes on stderr. Each line naming
// the broken file is told once in the log and once in a box, also that of a file
// joined in front of several main files, each of which it fails.
TEST_F(ShaderMessageLinesTest, TheGameNamesTheLineOfTheAuthorsFile) {
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context: no 3D view";
  const struct {
    const char* broken;  // under Data/Shader
    const char* main;    // the file the box names
  } cases[] = {
      {"Renderer/shader_ps.fx", "Renderer/shader_ps.fx"},
      {"Renderer/shader_vs_output.fx", "Renderer/shader_vs.fx"},
      {"ShadowMap/shader_vs_output.fx", "ShadowMap/vs_shadowmap.fx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.broken);
    const fs::path game = root_.path() / "game", home = root_.path() / "home";
    fs::remove_all(game);
    fs::remove_all(home);
    std::string error;
    ASSERT_TRUE(tools::WriteFirstFrameGame(ZORNA_SOURCE_DIR "/samples/main.zasm",
                                           std::string(ZORNA_SAMPLE) + "/headless", game.string(),
                                           error))
        << error;
    Break(game / "Data/Shader" / c.broken);
    clitest::MakeHome(home);
    std::vector<std::string> env = clitest::HeadlessEnvironment(home, home / "transcript");
    std::erase_if(env, [](const std::string& e) { return e.rfind("ZORNA_TRANSCRIPT=", 0) == 0; });
    const pid_t pid = platform::SpawnProgram({ZORNARUN, "--headless", "--game", game.string()}, env,
                                             {.err = home / "err"});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string said = clitest::ReadAll(home / "err");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_NE(said.find("【 Data/Shader/" + std::string(c.main) + " 】"), std::string::npos)
        << said;
    ExpectLineOne(said, c.broken);
    const std::string named = "Data/Shader/" + std::string(c.broken);
    for (size_t at = said.find(named); at != std::string::npos; at = said.find(named, at + 1)) {
      const size_t start = said.rfind('\n', at) + 1;
      const std::string line = said.substr(start, said.find('\n', at) - start);
      EXPECT_EQ(LinesOf(said, line), 2u) << line << "\n" << said;
    }
  }
}

// A main file, a joined file and a file with nothing joined through zorna-tool
// shader3d compile (every file of the sample's Data/Shader is in the shader manager's
// own test), and a main file alone through shaderc.
TEST_F(ShaderMessageLinesTest, TheToolsNameTheLineOfTheAuthorsFile) {
  const fs::path sample = fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader";
  const struct {
    const char* broken;
    const char* flag;
    const char* key;
    const char* main;
  } cases[] = {
      {"Renderer/shader_ps.fx", "--ps", "0x1C200010", "Renderer/shader_ps.fx"},
      {"ShadowMap/shader_vs_output.fx", "--ps", "0x14200000", "ShadowMap/ps_shadowmap.fx"},
      {"Filter/ps_ssao.fx", "--ps", "0x0C00000A", "Filter/ps_ssao.fx"},
  };
  const fs::path game = root_.path() / "game", home = root_.path() / "home";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.broken);
    fs::remove_all(game);
    fs::create_directories(game / "Data");
    fs::copy(sample, game / "Data/Shader", fs::copy_options::recursive);
    Break(game / "Data/Shader" / c.broken);
    std::string said;
    const int rc = clitest::SpawnHeadless(
        ZORNA_TOOL, {"shader3d", "compile", "--game", game.string(), c.flag, c.key}, game, home, {},
        said);
    if (said.find("no graphics device") != std::string::npos) GTEST_SKIP() << said;
    EXPECT_EQ(rc, 1) << said;
    EXPECT_NE(said.find("zorna-tool shader3d: Data/Shader/" + std::string(c.main) +
                        ": the variant does not compile"),
              std::string::npos)
        << said;
    ExpectLineOne(said, c.broken);
    if (std::string(c.broken) != "Renderer/shader_ps.fx") continue;
    // The file alone, without the header or the joined file.
    const char* entry = c.flag[2] == 'v' ? "vs" : "ps";
    const std::string profile = std::string(entry) + "_3_0";
    EXPECT_EQ(clitest::SpawnHeadless(ZORNA_TOOL,
                                     {"shaderc", "Data/Shader/" + std::string(c.broken), "--entry",
                                      entry, "--profile", profile, "-o", "out"},
                                     game, home, {}, said),
              1);
    ExpectLineOne(said, c.broken);
    EXPECT_EQ(said.rfind("zorna-tool shaderc: Data/Shader/" + std::string(c.broken) + ": ", 0), 0u)
        << said;
  }
}

}  // namespace
}  // namespace shader_message_lines_test
