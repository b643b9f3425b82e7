// Scripts that allocate without end stop at the page-memory ceiling with their
// instruction's own message, and a bounded run ends a script that never stops.
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/vm/vm_host.h"
#include "tools/asm/assembler.h"
#include "vm/memory/memory_manager.h"

namespace vmtest {
namespace {

using Texts = std::vector<std::string>;

// Puts a page-memory ceiling around each test. The limit is set through a free function and not on
// a VM object, so it is in force before a test starts its VM, and TearDown has to replace it.
class VMLimitsTest : public VMHostTest {
 protected:
  void SetUp() override {
    VMHostTest::SetUp();
    trov3vm::SetPageMemoryLimit(kLimit);
  }
  void TearDown() override {
    // Done before the base teardown. Without it, kLimit would stay set for later tests in the same
    // process.
    trov3vm::SetPageMemoryLimit(0);
    VMHostTest::TearDown();
  }

  // 1,048,576 bytes, low enough that the loops below reach it quickly.
  static constexpr uint64_t kLimit = uint64_t{1} << 20;
};

TEST_F(VMLimitsTest, EndlessAllocationStopsAtTheCeilingWithTheInstructionsMessage) {
  struct Case {
    const char* name;
    // Pasted straight after `L:` and before the jump, so each body has to end with a newline.
    const char* loop;  // the body of `L: ... JUMP L`
    const char* message;
  } cases[] = {
      {"NEW and POP", "  PUSH struct:Obj\n  NEW\n  POP\n",
       "【 NEW 】命令\n構造体フレームの作成に失敗しました StructNum = 0"},
      {"a string doubling",
       "  SH_GLOBALREF s\n  PUSH_GLOBALPAGE\n  PUSH global:s\n  S_REF\n  S_PLUSA\n  S_POP\n",
       "文字列フレームの生成に失敗：命令コード【 S_REF 】"},
      {"an array growing", "  PUSH_GLOBALPAGE\n  PUSH global:a\n  PUSH 7\n  A_PUSHBACK\n",
       "配列再確保に失敗しました：命令コード【 A_PUSHBACK 】"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lines before L matter to the string case: s starts as "ab" because doubling an empty
    // string would never grow. It goes 2, 4, 8 and so on, so 19 passes already ask for 1 MiB of
    // text. Obj is the only struct, hence StructNum = 0 in the expected message.
    const std::string source = std::string(R"(
.main main
.struct Obj
.member int id
.global string s
.global array@int a
.func main void
    SH_GLOBALREF s
    S_PUSH "ab"
    S_ASSIGN
    S_POP
L:
)") + c.loop + "    JUMP L\n";
    ASSERT_TRUE(RunProgram(source));
    // Compares the whole list, so a second dialog after the first fails too.
    EXPECT_EQ(Messages(), Texts{c.message});
    EXPECT_TRUE(vm().Halted());
    // The refused allocation must not be left in the count.
    EXPECT_LE(vm().Memory().BytesInUse(), kLimit);
  }
}

TEST_F(VMLimitsTest, ABudgetEndsAnEndlessLoopWithoutADialog) {
  WriteProgram(R"(
.main main
.func main void
L:
    PUSH 1
    POP
    JUMP L
)");
  ASSERT_TRUE(StartVM());
  // The loop is three instructions long, so 3000 allows about 1000 passes. Run still returns true;
  // InstructionBudgetSpent is what tells this end from a normal one.
  vm().SetInstructionBudget(3000);
  EXPECT_TRUE(vm().Run());
  EXPECT_TRUE(vm().InstructionBudgetSpent());
  EXPECT_EQ(vm().State(), trov3vm::kStateStopped);
  EXPECT_EQ(Messages(), Texts{});
}

// The same loop run by the shell, headless, under a 4 MiB ceiling from the
// environment: the VM's message, then exit code 2, not an abort.
TEST(VMLimitsShellTest, TheShellEndsAnEndlessNewLoopWithExitCode2) {
  const testsupport::TempFolder folder;
  const std::filesystem::path game = folder.path() / "game";
  const std::filesystem::path home = folder.path() / "home";
  std::filesystem::create_directories(game);
  std::filesystem::create_directories(home / "Documents");
  std::vector<uint8_t> image;
  std::string errors;
  ASSERT_TRUE(tools::AssembleFile(R"(
.main main
.struct Obj
.member int id
.func main void
L:
    PUSH struct:Obj
    NEW
    POP
    JUMP L
)",
                                  tools::AssembleOptions{}, image, errors))
      << errors;
  // The temporary stream closes at the end of the statement, so the image is complete on disk
  // before the shell starts.
  std::ofstream(game / "code.tvb", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  // CodeName has to match the image's file name above.
  std::ofstream(game / "ZornaStart.ini") << "GameName = \"Limits\"\r\nCodeName = \"code.tvb\"\r\n";
  const std::filesystem::path transcript = folder.path() / "transcript";
  // HOME and the XDG folders point into the temporary folder to keep the run off the user's own.
  // Console output is discarded, so the transcript is the only text left to check.
  const std::string command =
      "env HOME='" + home.string() + "' XDG_DOCUMENTS_DIR='" + (home / "Documents").string() +
      "' XDG_CONFIG_HOME='" + (home / "config").string() + "' XDG_RUNTIME_DIR='" + home.string() +
      "' ZORNA_VM_MEMORY_MB=4 ZORNA_TRANSCRIPT='" + transcript.string() +
      "' '" ZORNA_RUN_PROGRAM "' --headless --game '" + game.string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code, so WEXITSTATUS is valid only after this
  // check. An abort inside the child would show up here or as a code other than 2.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::ifstream in(transcript, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("【 NEW 】命令\n構造体フレームの作成に失敗しました StructNum = 0"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace vmtest
