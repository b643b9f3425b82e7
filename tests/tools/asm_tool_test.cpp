// zorna-tool asm and dump through real files, and the documented examples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/host_files.h"
#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"
#include "tools/asm/program_dump.h"
#include "tools/tool.h"
#include "vm/program/script_program.h"

namespace asm_tool_test {
namespace {

// Drives the asm, dump and debuga commands in-process with hand-built argument lists, on files in
// a game folder, and checks exit codes, captured output and the files left behind. Most tests
// write a small source, assemble it through Run, then read the result back as bytes or as dump
// text. Two tests go by the documentation instead: its instruction table must equal the one the
// tool formats, and its sample programs must assemble and load. Exit code 1 stands for a bad input
// file and 2 for a bad command line.
class AsmToolTest : public testsupport::GameFolderTest {
 protected:
  // Takes the strings by value because the command wants writable char pointers; they point into
  // args, which lives until the command returns. No null pointer follows the last argument, so a
  // command run from here must go by argc alone.
  static int Run(int (*command)(int, char**), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return command(static_cast<int>(argv.size()), argv.data());
  }
  std::string PathOf(const char* name) const { return (game_.path() / name).string(); }
};

// The line positions matter: S_PUSH is the third line and CALLSYS the fourth, and the debug line
// lookups depend on that. The .main line names a function defined further down, so the name can
// only be resolved once the whole source is read.
constexpr char kHello[] = R"(.main main
.func main void
    S_PUSH "Hello"
    CALLSYS system.MsgBox
    S_POP
    PUSH 0
    CALLSYS system.Exit
)";

TEST_F(AsmToolTest, AssemblesWithDebugFileAndDumps) {
  const std::string source = game_.Write("prog.zasm", kHello).string();
  const std::string out = PathOf("out.tvb");
  // The key 0x1234 shows up twice below: low byte first as 34 12 00 00 after KEYC in the debug
  // file, and as decimal 4660 in the dump's .keyc line.
  EXPECT_EQ(Run(tools::Asm, {"asm", source, "-o", out, "--debug-key", "0x1234", "--debuga"}), 0);
  // The VM's 16 bytes first, then the tables the source debugger reads.
  EXPECT_EQ(game_.Read("out.DebugA").substr(0, 16),
            std::string("TDBG\x03\0\0\0KEYC\x34\x12\0\0", 16));
  // The variable viewer's folders beside it: no globals, no records.
  EXPECT_EQ(game_.Read("out.DebugV"), std::string("JDG3\x01\0\0\0\0\0\0\0", 12));
  const std::string debugFile = PathOf("out.DebugA");
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string out;
  };
  // The lookups answer a source index and a line counted from zero. Address 0 is S_PUSH, on line
  // index 2; that instruction takes 6 bytes, so address 6 is CALLSYS on line index 3. The third
  // row hands over the assembler source in place of a debug file, which is a file failure (1); the
  // last three are command-line errors (2): no address, an address that is no number, and an
  // action that is not known.
  for (const Case& c : std::vector<Case>{
           {{"debuga", "line", debugFile, "0"}, 0, "0 2\n"},
           {{"debuga", "line", debugFile, "6"}, 0, "0 3\n"},
           {{"debuga", "line", source, "0"}, 1, ""},
           {{"debuga", "line", debugFile}, 2, ""},
           {{"debuga", "line", debugFile, "x"}, 2, ""},
           {{"debuga", "show", debugFile}, 2, ""},
       }) {
    // GoogleTest allows one capturer per stream at a time, so both captures must be ended by their
    // Get calls before the next round starts new ones.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(tools::Debuga, c.args), c.rc) << c.args[1];
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.rc == 1) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The reason after the path is left open.
      EXPECT_EQ(err.rfind("zorna-tool debuga: " + source + ": ", 0), 0u) << err;
    }
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run(tools::Debuga, {"debuga", "dump", debugFile}), 0);
  const std::string tables = testing::internal::GetCapturedStdout();
  EXPECT_NE(tables.find("source 0 \"prog.zasm\""), std::string::npos) << tables;
  EXPECT_NE(tables.find("function 0 \"main\""), std::string::npos) << tables;

  testing::internal::CaptureStdout();
  // The exit code is kept and checked after the capture ends; GoogleTest reports failures on
  // stdout, and one raised here would land in the dump text.
  const int rc = Run(tools::Dump, {"dump", out, "--plain"});
  const std::string dump = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  // The source has no .str line: the dump lists "Hello" because the operand of S_PUSH put it into
  // the string table.
  EXPECT_EQ(dump,
            ".keyc 4660\n"
            ".main main\n"
            "\n"
            ".str \"Hello\"\n"
            "\n"
            ".func main void\n"
            "    S_PUSH \"Hello\"\n"
            "    CALLSYS system.MsgBox\n"
            "    S_POP\n"
            "    PUSH 0\n"
            "    CALLSYS system.Exit\n");
}

// --effects adds each instruction's stack effect from the opcode list; the comments
// keep the dump assembling to the same image.
TEST_F(AsmToolTest, DumpWithEffectsAssemblesBack) {
  const std::string source = game_.Write("prog.zasm", kHello).string();
  const std::string out = PathOf("out.tvb");
  ASSERT_EQ(Run(tools::Asm, {"asm", source, "-o", out}), 0);
  testing::internal::CaptureStdout();
  const int rc = Run(tools::Dump, {"dump", out, "--plain", "--effects"});
  const std::string dump = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(
      dump,
      ".main main\n"
      "\n"
      ".str \"Hello\"\n"
      "\n"
      ".func main void\n"
      "    S_PUSH \"Hello\"                               ; → temp copy of STR0 entry n\n"
      "    CALLSYS system.MsgBox                        ; args → [result]; runs system call y "
      "(see System calls)\n"
      "    S_POP                                        ; s → ; releases s\n"
      "    PUSH 0                                       ; → k: pushes the operand\n"
      "    CALLSYS system.Exit                          ; args → [result]; runs system call y "
      "(see System calls)\n");

  // Both sides are assembled in memory with the same default options, so neither the command line
  // nor an output path can cause a difference. The vectors hold the finished files, which makes
  // the comparison byte for byte.
  std::vector<uint8_t> original, again;
  std::string errors;
  ASSERT_TRUE(tools::AssembleFile(kHello, tools::AssembleOptions{}, original, errors));
  ASSERT_TRUE(tools::AssembleFile(dump, tools::AssembleOptions{}, again, errors)) << errors;
  EXPECT_EQ(again, original);
}

// The instruction reference of the documentation is the opcode list, row for row.
TEST_F(AsmToolTest, DocumentedInstructionTableIsTheOpcodeList) {
  std::vector<uint8_t> doc;
  ASSERT_TRUE(platform::ReadHostFile(std::string(ZORNA_SOURCE_DIR) + "/docs/asm.md", doc));
  const std::string text(doc.begin(), doc.end());
  const size_t marker = text.find("<!-- The table below is generated from");
  ASSERT_NE(marker, std::string::npos);
  // Skips the 4 characters that close the marker comment, so the table must start on the very next
  // line.
  const size_t begin = text.find("-->\n", marker) + 4;
  const size_t end = text.find("\n\n", begin);
  ASSERT_NE(end, std::string::npos);
  // The end found is the first newline of the blank line after the table. Adding 1 keeps that
  // newline, as it belongs to the last row, so the formatted table has to end in a single newline.
  // A blank line inside the table would cut the comparison short.
  EXPECT_EQ(text.substr(begin, end + 1 - begin), tools::FormatInstructionTable());
}

// Without -o the image lands beside the source with the extension swapped, and without --debuga no
// debug file is written.
TEST_F(AsmToolTest, DefaultOutputIsTheSourceNameWithTvb) {
  const std::string source = game_.Write("prog.zasm", kHello).string();
  EXPECT_EQ(Run(tools::Asm, {"asm", source}), 0);
  platform::HostEntryInfo info;
  EXPECT_TRUE(platform::StatHost(PathOf("prog.tvb"), info));
  EXPECT_FALSE(platform::StatHost(PathOf("prog.DebugA"), info));
}

TEST_F(AsmToolTest, ErrorsGoToStderrWithFileAndLine) {
  const std::string source = game_.Write("bad.zasm", ".main main\n\nPUSH\n").string();
  testing::internal::CaptureStderr();
  const int rc = Run(tools::Asm, {"asm", source});
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(errors, source + ":1: unknown function 'main'\n" + source +
                        ":3: 'PUSH' takes 1 operand, 0 given\n");
  platform::HostEntryInfo info;
  EXPECT_FALSE(platform::StatHost(PathOf("bad.tvb"), info));
}

TEST_F(AsmToolTest, BadCommandLinesAndFiles) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(tools::Asm, {"asm"}), 2);
  // No a.zasm is created here, so a result of 2 instead of 1 shows that options are checked before
  // the source is opened.
  EXPECT_EQ(Run(tools::Asm, {"asm", "a.zasm", "--bogus"}), 2);
  EXPECT_EQ(Run(tools::Dump, {"dump"}), 2);
  EXPECT_EQ(Run(tools::Asm, {"asm", PathOf("missing.zasm")}), 1);
  const std::string notImage = game_.Write("text.tvb", "not an image").string();
  EXPECT_EQ(Run(tools::Dump, {"dump", notImage}), 1);
  // Only the exit codes matter here; the text is dropped, but the call is still needed to end the
  // capture.
  testing::internal::GetCapturedStderr();
  TakeMessages();
}

// Every complete program of the documentation assembles and loads.
TEST_F(AsmToolTest, DocumentedExamplesAssembleAndLoad) {
  std::vector<std::string> programs;
  // The order is relied on below: programs[0] is hello and programs[1] is factorial.
  for (const char* name : {"hello", "factorial"}) {
    std::vector<uint8_t> bytes;
    const std::string path = std::string(ZORNA_SOURCE_DIR) + "/docs/examples/" + name + ".zasm";
    ASSERT_TRUE(platform::ReadHostFile(path, bytes)) << path;
    programs.emplace_back(bytes.begin(), bytes.end());
  }
  std::vector<uint8_t> doc;
  ASSERT_TRUE(platform::ReadHostFile(std::string(ZORNA_SOURCE_DIR) + "/docs/asm.md", doc));
  const std::string text(doc.begin(), doc.end());
  const std::string fence = "```zasm\n";
  size_t blocks = 0;
  // The body moves the position past the opening fence, so the next search starts inside the block
  // just taken. A closing fence does not match, because "zasm" must follow the backquotes.
  for (size_t at = text.find(fence); at != std::string::npos; at = text.find(fence, at)) {
    at += fence.size();
    const size_t end = text.find("```", at);
    ASSERT_NE(end, std::string::npos);
    programs.push_back(text.substr(at, end - at));
    ++blocks;
  }
  // Guards against a changed fence style, with which the loop would find nothing and the test
  // would pass without trying the document's blocks.
  EXPECT_GE(blocks, 2u);
  // The two example files are quoted in the document word for word.
  EXPECT_NE(text.find(programs[0]), std::string::npos);
  EXPECT_NE(text.find(programs[1]), std::string::npos);

  for (const auto& source : programs) {
    std::vector<uint8_t> file;
    std::string errors;
    ASSERT_TRUE(tools::AssembleFile(source, tools::AssembleOptions{}, file, errors))
        << errors << source;
    trov3vm::CScriptProgram program;
    EXPECT_TRUE(program.LoadFromBytes("example.tvb", file.data(), file.size(), nullptr)) << source;
  }
  TakeMessages();

  trov3vm::CScriptProgram factorial;
  std::vector<uint8_t> file;
  std::string errors;
  ASSERT_TRUE(tools::AssembleFile(programs[1], tools::AssembleOptions{}, file, errors));
  ASSERT_TRUE(factorial.LoadFromBytes("factorial.tvb", file.data(), file.size(), nullptr));
  // These values pin docs/examples/factorial.zasm itself: the entry point is the second function,
  // and its code starts at byte 52. Changing the code ahead of it in the example moves that
  // address.
  ASSERT_EQ(factorial.functions.size(), 2u);
  EXPECT_EQ(factorial.mainFunction, 1);
  EXPECT_EQ(factorial.functions[0].name, "factorial");
  EXPECT_EQ(factorial.functions[0].argumentCount, 1);
  EXPECT_EQ(factorial.functions[1].address, 52);
}

}  // namespace
}  // namespace asm_tool_test
