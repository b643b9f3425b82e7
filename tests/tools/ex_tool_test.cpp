// zorna-tool ex dump: a folder of definition texts with an include and "#define",
// a failed load, and the command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/definition_text_folder.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"

namespace ex_tool_test {
namespace {

using tooltest::Outcome;

// The first argument is the tool's own name, so a test passes the command line as typed after
// zorna-tool.
Outcome RunEx(std::vector<std::string> args) {
  return tooltest::RunTool(tools::Ex, std::move(args));
}

// Debug lines (which repeat the load log's) stay off stderr while it lives.
class QuietDebugOutput {
 public:
  QuietDebugOutput() {
    // The value is copied into a string before setenv runs, because the pointer from getenv may no
    // longer be valid once the environment changes.
    if (const char* value = std::getenv("ZORNA_QUIET")) previous_ = value;
    ::setenv("ZORNA_QUIET", "1", 1);
  }
  ~QuietDebugOutput() {
    // An empty optional means the variable was not set at all, which differs from being set to an
    // empty string: the first is undone by unsetenv, the second by writing the empty value back.
    if (previous_) {
      ::setenv("ZORNA_QUIET", previous_->c_str(), 1);
    } else {
      ::unsetenv("ZORNA_QUIET");
    }
  }

 private:
  std::optional<std::string> previous_;
};

class EXToolTest : public tooltest::DefinitionTextFolderTest {};

// The dump of the folder's first file (the included file's definitions first).
const char kMainDump[] =
    "1\t1\tBase\t3\n"
    "2\t6\tG\tG{a=3, b{c=4}, d}\n"
    "3\t1\tG.a\t1\n"
    "4\t3\tG.b.c\t\"x\"\n"
    "5\t1\t最大\t10\n"
    "6\t4\tT\t(key int id, string 名前 = \"なし\", float w = 0.5) {7, 8, 9; 10, 11, 12;}\n"
    "7\t1\t\t1\n"
    "8\t3\t\t\"なし\"\n"
    "9\t2\t\t0.5\n"
    "10\t1\t\t2\n"
    "11\t3\t\t\"b\"\n"
    "12\t2\t\t1.5\n";

TEST_F(EXToolTest, DumpsAFolderWithIncludesAndDefines) {
  // The include names its file with a backslash and no extension, yet must find parts/common.inc.
  // T's first row gives only the id, so nodes 8 and 9 of the dump hold the declared defaults,
  // while the second row fills all its cells as nodes 10 to 12. The defines get no line of their
  // own: MAX shows up only as the value 10.
  WriteText("defs/10_main.txt",
            "#include \"parts\\common\"\n"
            "#define MAX = 10\n"
            "最大 = MAX\n"
            "T(key int id, string 名前 = \"なし\", float w = 0.5) {1, , ; 2, \"b\", 1.5;}\n");
  WriteText("defs/parts/common.inc",
            "#define SIZE = 3\n"
            "Base = SIZE\n"
            "G * a = 1 * b ** c = \"x\" * d\n");
  // Loaded after 10_main.txt, so its nodes go on from 13: the array first, then its elements as 14
  // to 16.
  WriteText("defs/20_more.txtex", "Arr = [1, -2.5, \"s\"]\n");
  // Neither extension nor content is definition text. If the folder scan picked it up, the load
  // would not end cleanly with exit code 0.
  WriteText("defs/notes.dat", "not definition text (");

  Outcome folder = RunEx({"ex", "dump", Folder("defs")});
  EXPECT_EQ(folder.rc, 0) << folder.err;
  EXPECT_EQ(folder.out, std::string(kMainDump) +
                            "13\t5\tArr\t[14, 15, 16]\n"
                            "14\t1\t\t1\n"
                            "15\t2\t\t-2.5\n"
                            "16\t3\t\t\"s\"\n");
  EXPECT_EQ(folder.err, "");

  // Loading the file alone must number its nodes just as the folder run does, because it comes
  // first there. It also shows that the include is resolved without the folder being given.
  Outcome file = RunEx({"ex", "dump", Folder("defs/10_main.txt")});
  EXPECT_EQ(file.rc, 0) << file.err;
  EXPECT_EQ(file.out, kMainDump);
}

TEST_F(EXToolTest, AFailedLoadDumpsWhatWasBuiltAndItsLog) {
  // The three files load in name order. The second defines A again, which ends the load there, so
  // c.txt never contributes a node.
  WriteText("defs/a.txt", "A = 1");
  WriteText("defs/b.txt", "A = \"two\"");
  WriteText("defs/c.txt", "C = 3");
  const std::string path = Folder("defs");
  QuietDebugOutput quiet;
  Outcome o = RunEx({"ex", "dump", path});
  EXPECT_EQ(o.rc, tools::kFailureExitCode);
  // The duplicate has already been added when the load fails, so both A nodes are dumped, the
  // second with its own type. A failed run still prints what it has, beside the failure code.
  EXPECT_EQ(o.out, "1\t1\tA\t1\n2\t3\tA\t\"two\"\n");
  EXPECT_EQ(o.err,
            "外部定義に重複がありました【A】\n"
            "外部定義ファイルに重複がありました\n"
            "外部定義ファイル【b.txt】の解析に失敗しました\n"
            "zorna-tool ex: " +
                path + ": the definitions did not load\n");
}

// The reason the tokenizer gives goes to the engine's debug log only, the token it
// names to the load log as well: the author gets both, reason first.
TEST_F(EXToolTest, ARefusedTextPrintsTheEngineReasonThenWhere) {
  WriteText("n.txt", "N = 5a\n");
  WriteText("missing.txt", "#include \"nothere\"\nA = 1\n");
  // The text includes loop.inc, which includes itself, so the recursion is found one level below
  // the file given on the command line.
  WriteText("self.txt", "#include \"loop\"\n");
  WriteText("loop.inc", "#include \"loop\"\n");
  const struct {
    const char* file;
    std::string reasons;
  } cases[] = {
      {"n.txt",
       "数字トークンを数値に変換できませんでした\n　【Line：1】【Name：5a】【Type：TOKEN_"
       "NUMERAL】\n"},
      {"missing.txt", "#includに指定されたファイルが存在しません\n"},
      {"self.txt", "#includの再帰宣言が検出されました\n"},
  };
  // With the debug log kept off stderr, the reasons checked below can only come from what the tool
  // prints itself.
  QuietDebugOutput quiet;
  for (const auto& c : cases) {
    const std::string path = Folder(c.file);
    const Outcome o = RunEx({"ex", "dump", path});
    EXPECT_EQ(o.rc, tools::kFailureExitCode) << c.file;
    // The start and the end are pinned and the middle is left open, since the load log's own lines
    // stand between the reason and the tool's final line.
    EXPECT_TRUE(o.err.starts_with(c.reasons)) << o.err;
    EXPECT_TRUE(o.err.ends_with("zorna-tool ex: " + path + ": the definitions did not load\n"))
        << o.err;
  }
}

TEST_F(EXToolTest, BadCommandLines) {
  const std::vector<std::string> usage[] = {
      {"ex"},
      {"ex", "list", "x"},
      {"ex", "dump"},
      {"ex", "dump", "a", "b"},
      {"ex", "dump", "a", "-o"},
  };
  // These cover no subcommand, an unknown one, no path, two paths and an option dump does not
  // take. The argument count in the failure message tells which row broke.
  for (const auto& args : usage) {
    Outcome o = RunEx(args);
    EXPECT_EQ(o.rc, tools::kUsageExitCode) << args.size();
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err, "");
  }
  // The command line is well formed here, so a missing file gives the failure code, not the usage
  // code, and stdout stays empty.
  const std::string missing = Folder("missing.txt");
  Outcome o = RunEx({"ex", "dump", missing});
  EXPECT_EQ(o.rc, tools::kFailureExitCode);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "zorna-tool ex: " + missing + ": no such file\n");
}

}  // namespace
}  // namespace ex_tool_test
