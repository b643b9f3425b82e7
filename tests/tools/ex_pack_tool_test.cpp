// zorna-tool ex pack: a corpus of every kind packed and dumped back gives the text's
// own dump; what the format cannot hold, damaged files and bad command lines.
#include "tools/ex_pack_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/message_texts.h"
#include "tests/support/test_support.h"
#include "tests/tools/definition_text_folder.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"

namespace ex_pack_tool_test {
namespace {

using tooltest::Outcome;
using tooltest::RunTool;

// Calls the dump function directly instead of going through the command line, with its output
// captured in the same Outcome form as RunTool gives, so a binary dump and a text dump can be
// compared field by field.
Outcome DumpBinary(const std::string& path) {
  return tooltest::Captured([&] { return tools::ExDumpBinary(path); });
}

class EXPackToolTest : public tooltest::DefinitionTextFolderTest {};

TEST_F(EXPackToolTest, PackedDefinitionsDumpAsTheirText) {
  // The corpus mixes scalars, a define and tables inside tables. In T the second row leaves the
  // name and weight cells empty, so the defaults must survive packing, and in its first row the
  // subtable's second row leaves y empty as well. N nests three levels deep, and K is keyed by a
  // string instead of an int.
  WriteText("defs/10_main.txt",
            "#include \"inc\\common\"\n"
            "#define MAX = 10\n"
            "最大 = MAX\n"
            "Rate = -float 2.5\n"
            "名前 = \"表示テキスト\"\n"
            "T(key int id, string 名前 = \"なし\", float w = 0.5, sub(int x, string y = \"q\"))\n"
            "  { 1, \"a\", 1.5, { 5, \"p\"; 6, ; }; 2, , , { 7, \"r\"; }; }\n"
            "N(int a, s(int b, t(int c))) { 1, { 2, { 3; 4; }; 5, { 6; }; }; }\n"
            "K(key string 鍵, int v) { \"一\", 1; \"二\", 2; }\n");
  // Asterisks give the depth in a tree: b is a child of G and c is a child of b. The arrays and
  // the valueless d sit at different depths, so the packed form has to keep both the nesting and
  // the value types.
  WriteText("defs/inc/common.inc",
            "Base = 3\n"
            "G * a = 1 * b ** c = \"x\" ** arr = [1, 2.5, \"s\"] ** deep *** e = 2.5 * d\n"
            "木 * 枝 ** 葉 = \"緑\" * 幹 = -4\n");
  // 2147483647 is the largest 32-bit signed value, the upper edge of what an int can hold.
  WriteText("defs/20_more.txtex", "Arr = [1, -2.5, \"s\"]\nLast = 2147483647\n");

  // The folder run covers all the texts together and the second run one file with its include.
  // Both write to the same out.ex, so the second pack also has to replace an existing file.
  for (const std::string& source : {Folder("defs"), Folder("defs/10_main.txt")}) {
    const Outcome text = RunTool(tools::Ex, {"ex", "dump", source});
    ASSERT_EQ(text.rc, 0) << text.err;
    const std::string packed = Folder("out.ex");
    const Outcome pack = RunTool(tools::ExPack, {"pack", source, "-o", packed});
    ASSERT_EQ(pack.rc, 0) << pack.err;
    EXPECT_EQ(pack.out, "");
    EXPECT_EQ(pack.err, "");
    // The text dump taken before packing is the reference. Nothing is spelled out here, so the
    // expected output follows the corpus when definitions are added above.
    const Outcome binary = DumpBinary(packed);
    EXPECT_EQ(binary.rc, 0) << binary.err;
    EXPECT_EQ(binary.out, text.out);
    EXPECT_TRUE(TakeMessages().empty());
  }
}

TEST_F(EXPackToolTest, FailuresAndBadCommandLines) {
  std::string deep = "D";
  // Builds one definition whose levels carry 1, 2, 3 and so on up to 70 asterisks, each a child of
  // the one before. The text itself loads; the refusal expected below comes from the packing step.
  for (int level = 1; level <= 70; ++level) deep += " " + std::string(level, '*') + " n";
  WriteText("deep.txt", deep + "\n");
  WriteText("bad.txt", "A = \n");
  const std::string missing = Folder("missing.txt");
  const struct {
    std::vector<std::string> args;
    int rc;
    std::string err;  // the end of stderr
  } cases[] = {
      {{"pack", missing, "-o", Folder("o.ex")},
       tools::kFailureExitCode,
       missing + ": no such file\n"},
      {{"pack", Folder("bad.txt"), "-o", Folder("o.ex")},
       tools::kFailureExitCode,
       Folder("bad.txt") + ": the definitions did not load\n"},
      {{"pack", Folder("deep.txt"), "-o", Folder("o.ex")},
       tools::kFailureExitCode,
       Folder("deep.txt") + ": EXTF: a tree nested too deep\n"},
      {{"pack"}, tools::kUsageExitCode, ""},
      {{"pack", Folder("bad.txt")}, tools::kUsageExitCode, ""},
      {{"pack", Folder("bad.txt"), "-o"}, tools::kUsageExitCode, ""},
      {{"pack", "a", "b", "-o", "c"}, tools::kUsageExitCode, ""},
      {{"pack", "a", "--x", "-o", "c"}, tools::kUsageExitCode, ""},
  };
  for (const auto& c : cases) {
    const Outcome o = RunTool(tools::ExPack, c.args);
    EXPECT_EQ(o.rc, c.rc) << c.args.size() << " " << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err, "");
    // Each string ends with the empty string, so the usage rows are held only to their exit code,
    // an empty stdout and some message on stderr.
    EXPECT_TRUE(o.err.ends_with(c.err)) << o.err;
    // A refused pack must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(game_.path() / "o.ex"));
  }
  // Clears what the refused loads queued, so that the damaged file below starts with no messages
  // waiting.
  TakeMessages();

  // A damaged binary file: what it built, then the reader's message, the runtime's
  // message for the file and the failure, in the author's terminal.
  const std::string damaged = game_.Write("damaged.ex", "ABCD\x0c").string();
  const Outcome o = DumpBinary(damaged);
  EXPECT_EQ(o.rc, tools::kFailureExitCode);
  EXPECT_EQ(o.out, "");
  // Only the end of stderr is compared, but the order within it matters: the reader's message,
  // then the one naming the file, then the tool's own line.
  EXPECT_TRUE(
      o.err.ends_with("外部定義ファイル\nヘッダの読み込みに失敗しました。\n"
                      "外部定義ファイル【" +
                      damaged +
                      "】の解析に失敗しました。\n"
                      "zorna-tool ex: " +
                      damaged + ": the binary definitions did not load\n"))
      << o.err;
  TakeMessages();
  // The extension is matched without regard to case, and only the last one counts: code.ex.txt is
  // a text.
  EXPECT_TRUE(tools::IsBinaryDefinitionPath("a/code.EX"));
  EXPECT_FALSE(tools::IsBinaryDefinitionPath("code.ex.txt"));
}

}  // namespace
}  // namespace ex_pack_tool_test
