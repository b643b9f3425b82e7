// zornarun --headless over a game folder with the game's definitions: the save-file
// prefix reaches the read-message flags (their file, saved at the clean end, carries
// it in its name), Data\EX takes precedence only in debug mode, and a definition
// file that does not parse stops the start.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/definition/ex_store.h"
#include "formats/definition/extf_file.h"
#include "platform/text.h"
#include "tests/app/cli/headless_run.h"
#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"
#include "tools/asm/code_image.h"

namespace definition_files_run_test {
namespace {

namespace fs = std::filesystem;

constexpr char kRun[] = ZORNARUN;
// Goes both into the assembled image and into code.DebugA, so the two files of a debug game carry
// the same key.
constexpr int32_t kDebugKey = 5;
// One message, so the read-message flags have a file to save.
constexpr char kProgram[] =
    ".main main\n.msg \"m\"\n.func main void\n    PUSH 0\n    CALLSYS system.Exit\n";
// Held as UTF-8 like the other literals here; it has to pass through Sjis before it is written
// into a definition.
constexpr char kPrefixKey[] = "Ｅ＿セーブファイル名＿接頭語";

struct Result {
  int exitCode = -1;
  std::string transcript;
  std::vector<std::string> msgSkipFiles;  // names under the home folder
};

std::string Sjis(std::string_view utf8) {
  return platform::Utf8ToSjisLossy(utf8);
}

// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The EXTF image of a definition text.
std::string Pack(const std::string& sjis) {
  // The checks are EXPECT and not ASSERT because an ASSERT returns without a value, which a
  // function returning a string cannot do.
  exfile::CEXStore store;
  EXPECT_TRUE(
      store.ParseTextMemory({reinterpret_cast<const uint8_t*>(sjis.data()), sjis.size()}, nullptr));
  const std::vector<uint8_t> bytes = exfile::WriteBinaryFile(store);
  EXPECT_FALSE(bytes.empty());
  return {bytes.begin(), bytes.end()};
}

// The game and the run output live in separate folders, so a test can wipe game_ between cases
// without touching the homes under logs_.
class DefinitionFilesRunTest : public ::testing::Test {
 protected:
  // Returns void because ASSERT_TRUE needs it. The game folder must already exist and be empty of
  // an earlier case's files.
  void MakeGame(bool debugMode) {
    std::vector<uint8_t> image;
    std::string errors;
    tools::AssembleOptions options;
    options.debugKey = kDebugKey;
    ASSERT_TRUE(tools::AssembleFile(kProgram, options, image, errors)) << errors;
    game_.Write("code.tvb", std::string(image.begin(), image.end()));
    game_.Write("ZornaStart.ini", "GameName = \"Definitions\"\r\nCodeName = \"code.tvb\"\r\n");
    // The presence of code.DebugA is the only thing that sets a debug game apart from a plain one
    // here.
    if (debugMode) {
      const std::vector<uint8_t> debug = tools::MakeDebugInfoFile(kDebugKey);
      game_.Write("code.DebugA", std::string(debug.begin(), debug.end()));
    }
  }

  Result Run() {
    // Each run gets a new home (home1, home2, ...), so a flags file saved by an earlier case is
    // never counted again.
    const fs::path home = logs_.path() / ("home" + std::to_string(++runs_));
    const fs::path transcript = logs_.path() / "transcript";
    Result result;
    result.exitCode = clitest::RunHeadless(kRun, game_.path(), home, transcript);
    result.transcript = ReadAll(transcript);
    // This iterator throws if home does not exist, so the folder must be there after a failed
    // start too.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      const std::string name = entry.path().filename().string();
      // Matching the end of the name catches the file with any prefix or none: both "MsgSkip.msk"
      // and "Bin_MsgSkip.msk" are collected.
      if (name.ends_with("MsgSkip.msk")) result.msgSkipFiles.push_back(name);
    }
    return result;
  }

  testsupport::TempFolder game_;
  testsupport::TempFolder logs_;
  int runs_ = 0;
};

TEST_F(DefinitionFilesRunTest, TheSaveFilePrefixReachesTheReadMessageFlags) {
  struct Case {
    const char* title;
    bool debugMode;
    bool withBinary;
    bool withFolder;
    std::string file;  // the read-message flags' file name (UTF-8)
  };
  // The second and third cases have the same definitions and differ only in debug mode, so the
  // change from "Bin_" to "デバッグ_" comes from that mode alone.
  const Case cases[] = {
      {"no definitions: no prefix", false, false, false, "MsgSkip.msk"},
      {"the binary file", false, true, true, "Bin_MsgSkip.msk"},
      {"debug mode: Data\\EX overrides", true, true, true, "デバッグ_MsgSkip.msk"},
      {"debug mode without a binary file", true, false, true, "デバッグ_MsgSkip.msk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Without this, code.ex from the third case would still be there in the fourth, which is meant
    // to run without it. The folder itself goes too, so it is made again.
    fs::remove_all(game_.path());
    fs::create_directories(game_.path());
    MakeGame(c.debugMode);
    if (c.withBinary)
      game_.Write("code.ex", Pack(Sjis(std::string(kPrefixKey) + " = \"Bin_\" Other = 1")));
    if (c.withFolder)
      game_.Write("Data/EX/save.txt", Sjis(std::string(kPrefixKey) + " = \"デバッグ_\""));
    const Result r = Run();
    EXPECT_EQ(r.exitCode, 0) << r.transcript;
    // Comparing whole lists also fails on a missing file or on a second one under another prefix.
    EXPECT_EQ(r.msgSkipFiles, std::vector<std::string>{c.file});
  }
}

TEST_F(DefinitionFilesRunTest, ADefinitionFileThatDoesNotParseStopsTheStart) {
  const struct {
    const char* title;
    bool debugMode;
    const char* binary;  // null for none
    const char* folderText;
  } kCases[] = {
      {"a damaged binary file", false, "EXTF, but no more", "A = 1"},
      {"a broken text in debug mode", true, nullptr, "A = "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(game_.path());
    fs::create_directories(game_.path());
    MakeGame(c.debugMode);
    // A null binary must be skipped here; the second case then has only the broken text "A = " to
    // stop it.
    if (c.binary != nullptr) game_.Write("code.ex", c.binary);
    game_.Write("Data/EX/a.txt", c.folderText);
    const Result r = Run();
    EXPECT_NE(r.exitCode, 0);
    // A nonzero exit code alone could come from some other failure; the message ties it to the
    // definition files.
    EXPECT_NE(r.transcript.find("外部定義ファイル"), std::string::npos) << r.transcript;
    EXPECT_TRUE(r.msgSkipFiles.empty());
  }
}

}  // namespace
}  // namespace definition_files_run_test
