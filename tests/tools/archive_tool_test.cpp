// zorna-tool uzo, qrd and kzt: names from the data reach the terminal escaped, and
// qrd list fails with the reason when there is no set to list.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/kzt_writer.h"
#include "tools/writers/qrd_writer.h"
#include "tools/writers/uzo_writer.h"

namespace archive_tool_test {
namespace {

using Bytes = std::vector<uint8_t>;

using tooltest::Outcome;
using tooltest::RunTool;

// Runs the uzo, kzt and qrd commands in-process on files built in a temporary game folder, then
// judges them by exit code, standard output and error text. The inputs come from the project's own
// writers, so the tests choose the exact bytes of a name, a table or a volume. The fixture's
// helpers only supply paths and a small QRD set; a test adds its own files, damages them where it
// needs a failure, and passes the paths to RunTool as arguments.
class ArchiveToolTest : public testsupport::GameFolderTest {
 protected:
  std::string Folder(const std::string& name) { return (game_.path() / name).string(); }
  // A QRD set in a subfolder: kind W with one entry of the name given.
  std::string QrdSet(const std::string& folder, const std::string& entryName) {
    // Slot 1 is the one that comes out as kind W: a test below damages GameWA.QRD and expects an
    // error about that kind. The other four writers stay empty.
    std::array<tools::QrdKindWriter, 5> kinds;
    tools::QrdEntry entry;
    entry.name = entryName;
    entry.data = {1, 2, 3};
    kinds[1].AddLinkedEntry(0, entry);
    // Written first so that the subfolder exists before WriteQrdSet puts its volumes there.
    game_.Write(folder + "/keep", "");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // helper returns a string.
    EXPECT_TRUE(tools::WriteQrdSet(Folder(folder), "Game", kinds));
    return Folder(folder);
  }
};

// ESC [ 31 m (colour), ESC ] 0 ; ... BEL (window title) and C1 CSI, next to
// Shift-JIS "表" whose trail byte is a backslash.
const std::string kHostile = "a\x1b[31m\x1b]0;t\x07\x80\x9b";
// Stops before the bytes 0x80 and 0x9B: how those two are shown is left open, and the test only
// checks that they do not come out as control characters.
const std::string kHostileShown = "a\\x1B[31m\\x1B]0;t\\x07";
const std::string kTable = "\x95\x5c";
const std::string kTableShown = "\xe8\xa1\xa8";

TEST_F(ArchiveToolTest, NamesFromTheDataPrintEscaped) {
  EXPECT_EQ(platform::TerminalText("plain\\name"), "plain\\name");
  EXPECT_EQ(platform::TerminalText(kTable), kTableShown);
  // The explicit length 3 keeps the NUL in the string; built from the literal alone it would end
  // after 0x7F.
  EXPECT_EQ(platform::TerminalText(std::string("\x1b\x7f\x00", 3)), "\\x1B\\x7F\\x00");

  const Bytes uzo = tools::WriteUZO({{kHostile + ".txt", {'x'}}, {kTable + ".txt", {'y'}}});
  const std::string uzoPath =
      game_.Write("names.uzo", std::string(uzo.begin(), uzo.end())).string();
  // The hostile text goes in twice, as a string value and as part of a name, since the dump prints
  // both kinds of data.
  tools::Kz2Table kz2;
  kz2.numofLink = 1;
  kz2.numofString = 1;
  kz2.strings = {kHostile};
  kz2.named = {{kTable + kHostile, 5}};
  const Bytes table = tools::WriteKZ2(kz2);
  const std::string kz2Path =
      game_.Write("names.kz2", std::string(table.begin(), table.end())).string();
  const std::string qrd = QrdSet("qrd", kTable + kHostile);

  // The order counts, as the checks at the end pick entries 0 and 3. The search for "a" can only
  // hit the hostile name: the contents are "x" and "y", and the other name has no "a".
  const Outcome outcomes[] = {
      RunTool(tools::Uzo, {"uzo", "list", uzoPath}),
      RunTool(tools::Uzo, {"uzo", "search", uzoPath, "a"}),
      RunTool(tools::Kzt, {"kzt", "dump", kz2Path}),
      RunTool(tools::Qrd, {"qrd", "list", qrd}),
  };
  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(o.out);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find(kHostileShown), std::string::npos);
    for (char c : o.out) {
      // Without the cast, a signed char would make the UTF-8 bytes of the Japanese name negative
      // and fail the range check.
      const auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(b >= 0x20 || b == '\n') << static_cast<int>(b);
      EXPECT_NE(b, 0x7F);
    }
    // The UTF-8 forms of U+0080 and U+009B. The byte loop lets them through, since C2, 80 and 9B
    // are all above 0x20, yet a terminal may obey them as C1 controls.
    EXPECT_EQ(o.out.find("\xc2\x80"), std::string::npos);
    EXPECT_EQ(o.out.find("\xc2\x9b"), std::string::npos);
  }
  EXPECT_NE(outcomes[0].out.find(kTableShown), std::string::npos);
  EXPECT_NE(outcomes[3].out.find(kTableShown), std::string::npos);
}

// kzt pack takes the statements or a tab-separated table, in either form, and what
// it writes dumps back as the same rows; a text that does not load writes nothing.
TEST_F(ArchiveToolTest, KztPackedTablesDumpBack) {
  // The last cell of link 1 is 0 in both forms: the tabbed row has only three cells and is filled
  // up with 0, the statements write it out. In link 0 the statements leave out the fourth value,
  // which DefaultDWORD[3] supplies as 100.
  const std::string rows = "link 0: 1 0 -1 100\nlink 1: 2 5 3 0\n";
  const struct {
    const char* name;
    std::string text;
    bool kz2;
    std::string dumped;  // empty: refused
  } cases[] = {
      {"tabs", "// loop, unused, group, volume\n1\t0\t-1\t100\r\n\n2\t 5 \t3\n", false,
       "Form = text\nVersion = 1\nNumofLink = 2\nNumofDWORD = 4\nNumofString = 0\n" + rows},
      {"tabs as KZ2", "1\t0\t-1\t100\n2\t5\t3\n", true,
       "Form = KZ2\nVersion = 1\nNumofLink = 2\nNumofDWORD = 4\nNumofString = 0\n" + rows},
      {"statements",
       "NumofLink = 2\nNumofDWORD = 4\nDefaultDWORD[3] = 100\nDWORD {\n0, 1, 0, -1\n"
       "1, 2, 5, 3, 0\n}\n",
       false, "Form = text\nVersion = -1\nNumofLink = 2\nNumofDWORD = 4\nNumofString = 0\n" + rows},
      {"a word in a cell", "1\t0\n2\tx\n", false, ""},
      {"a statement that does not parse", "NumofLink = 2\nDWORD { 0, 1 \n", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = game_.Write("table.txt", c.text).string();
    const std::string packed = Folder("table.kzt");
    std::vector<std::string> args = {"kzt", "pack", text, "-o", packed};
    if (c.kz2) args.push_back("--kz2");
    const Outcome pack = RunTool(tools::Kzt, args);
    if (c.dumped.empty()) {
      EXPECT_EQ(pack.rc, 1);
      EXPECT_NE(pack.err.find("table.txt"), std::string::npos) << pack.err;
      EXPECT_FALSE(std::filesystem::exists(packed));
      continue;
    }
    ASSERT_EQ(pack.rc, 0) << pack.err;
    const Outcome dump = RunTool(tools::Kzt, {"kzt", "dump", packed});
    EXPECT_EQ(dump.rc, 0) << dump.err;
    EXPECT_EQ(dump.out, c.dumped);
    // The path is shared by the cases, and a refused one checks that no file is there, so a table
    // left over from an earlier case would fail it.
    std::filesystem::remove(packed);
  }
}

TEST_F(ArchiveToolTest, QrdListWithoutASetExitsOneWithTheReason) {
  game_.Write("file.txt", "text");
  game_.Write("empty/readme.txt", "no volumes");
  const std::string broken = QrdSet("broken", "entry");
  // The link map's sector bounds: an end before its start.
  std::string volumeA = game_.Read("broken/GameWA.QRD");
  // Overwrites six bytes in place, so the volume keeps its size and only the bounds are wrong. The
  // length is given because the bytes contain NULs.
  volumeA.replace(0, 6, std::string("\x02\x00\x00\x01\x00\x00", 6));
  game_.Write("broken/GameWA.QRD", volumeA);
  const std::string good = QrdSet("good", "entry");
  struct Case {
    std::string folder;
    int rc;
    std::string reason;
  };
  const Case cases[] = {
      {Folder("missing"), 1, "no such folder"},
      {Folder("file.txt"), 1, "not a folder"},
      {Folder("empty"), 1, "no QRD volume with a link map"},
      {broken, 1, "kind W: QRD: the link map ends before it starts"},
      {good, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const Outcome o = RunTool(tools::Qrd, {"qrd", "list", c.folder});
    EXPECT_EQ(o.rc, c.rc);
    // Compares the whole error text, so an extra line fails too; for the good set it must be
    // empty.
    EXPECT_EQ(o.err,
              c.reason.empty() ? "" : "zorna-tool qrd: " + c.folder + ": " + c.reason + "\n");
  }
}

}  // namespace
}  // namespace archive_tool_test
