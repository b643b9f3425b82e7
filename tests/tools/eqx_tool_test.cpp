// zorna-tool eqx: a folder packed (zlib or stored) lists in key order and extracts
// byte for byte under names matched as the engine matches them; what cannot be
// read, packed or understood ends in one line and the right exit code.
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/eqx_writer.h"

namespace eqx_tool_test {
namespace {

using tooltest::RunTool;

// Exercises the eqx command end to end in a game folder: pack a folder, list the archive, extract
// its entries, and compare with the bytes written at the start. The round trip runs once
// compressed and once with --store, with names asked for in a different case and with the other
// path separator. A second test goes through failures and usage errors as a table of arguments,
// exit code and message. Command results come from RunTool, and ParseList turns the listing into
// records that can be compared by index.
const std::string kHyo = "\xe8\xa1\xa8";  // 表 in UTF-8; in Shift-JIS its trail byte is "\"

class EqxToolTest : public testsupport::GameFolderTest {
 protected:
  std::string Path(const std::string& relative) { return (game_.path() / relative).string(); }
  std::string Write(const std::string& relative, const std::string& bytes) {
    return game_.Write(relative, bytes).string();
  }
  std::string Read(const std::string& relative) { return game_.Read(relative); }
};

// The fixed seed gives the same bytes on each run. About one character in five is random and the
// rest are 'x', so the data shrinks under compression without being trivial, and it contains zero
// and control bytes.
std::string Random(size_t n) {
  std::mt19937 rng(3);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 5 == 0 ? rng() : 'x');
  return s;
}

struct Listed {
  uint32_t kind, offset, size;
  std::string key;
};

// Reads whitespace-separated fields, so a key with a space in it would break the parse. Reading
// stops at the first line that does not fit, which the caller notices by the number of records.
std::vector<Listed> ParseList(const std::string& out) {
  std::vector<Listed> lines;
  std::istringstream in(out);
  Listed l;
  while (in >> l.kind >> l.offset >> l.size >> l.key) lines.push_back(l);
  return lines;
}

TEST_F(EqxToolTest, PackedFoldersListAndExtractByteForByte) {
  struct File {
    std::string path;   // under src/, host form
    std::string asked;  // the name extract is given
    std::string key;    // as list shows it
    std::string bytes;
  };
  // Must stay sorted by key, since the listing is compared with this table index by index; the
  // last name starts with a non-ASCII byte and so sorts behind "z". Keys have ASCII letters in
  // lower case and "\" between folders. The last entry also shows that the "\" byte inside the
  // Shift-JIS character is not taken for a separator.
  const std::vector<File> files = {
      {"a.txt", "A.TXT", "a.txt", "alpha"},
      {"empty.txt", "empty.txt", "empty.txt", ""},
      {"Model/Chara.POL", "model\\CHARA.pol", "model\\chara.pol", Random(150000)},
      {"z-last.bin", "z-last.bin", "z-last.bin", ""},  // placed where the file ends
      {kHyo + "/Tex.png", kHyo + "\\TEX.PNG", kHyo + "\\tex.png", "table"},
  };
  for (const File& f : files) Write("src/" + f.path, f.bytes);
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "packed");
    // The archive is written into the very folder being packed. Were it not left out, the listing
    // would have a sixth entry and the count below would fail. The stored pass also starts with
    // the archive of the compressed pass in place.
    const std::string archive = Path("src/3DData.red");
    std::vector<std::string> pack = {"eqx", "pack", Path("src"), "-o", archive};
    if (stored) pack.push_back("--store");
    // Twice: the second run finds the first one's archive in the folder and leaves it out.
    for (int run = 0; run < 2; ++run) {
      const auto packed = RunTool(tools::Eqx, pack);
      ASSERT_EQ(packed.rc, 0) << packed.err;
      EXPECT_EQ(packed.out + packed.err, "");
    }

    const auto listed = RunTool(tools::Eqx, {"eqx", "list", archive});
    ASSERT_EQ(listed.rc, 0) << listed.err;
    const std::vector<Listed> lines = ParseList(listed.out);
    ASSERT_EQ(lines.size(), files.size()) << listed.out;
    const std::string bytes = Read("src/3DData.red");
    for (size_t i = 0; i < files.size(); ++i) {
      const File& f = files[i];
      SCOPED_TRACE(f.path);
      EXPECT_EQ(lines[i].key, f.key);
      EXPECT_EQ(lines[i].kind, stored ? 1u : 0u);
      // Holds for the empty files too: an entry that starts at the end of the archive is refused
      // on extraction, as the far.red case shows. It also keeps the substr calls below within the
      // string.
      ASSERT_LT(lines[i].offset, bytes.size());
      if (stored) {
        // Size and raw content can be compared only in stored form; a compressed entry is
        // recognised by its 4-byte mark, zero byte included, which even an empty file carries.
        EXPECT_EQ(lines[i].size, f.bytes.size());
        EXPECT_EQ(bytes.substr(lines[i].offset, f.bytes.size()), f.bytes);
      } else {
        EXPECT_EQ(bytes.substr(lines[i].offset, 4), std::string("ZLB", 4));
      }

      // The output goes beside src and not into it, or the stored pass would pack it as one more
      // file.
      const auto toFile =
          RunTool(tools::Eqx, {"eqx", "extract", archive, f.asked, "-o", Path("out")});
      ASSERT_EQ(toFile.rc, 0) << toFile.err;
      EXPECT_EQ(toFile.out + toFile.err, "");
      EXPECT_EQ(Read("out"), f.bytes);
      const auto toStdout = RunTool(tools::Eqx, {"eqx", "extract", archive, f.asked});
      ASSERT_EQ(toStdout.rc, 0) << toStdout.err;
      // An exact match: nothing may be added to the entry's bytes on stdout, not even a final
      // newline.
      EXPECT_EQ(toStdout.out, f.bytes);
    }
  }
}

TEST_F(EqxToolTest, FailuresAndUsageErrorsEndInOneLine) {
  Write("src/a.txt", "a");
  Write("twins/a.txt", "1");
  // Differs from the file before only in ASCII case, so both would get the key "a.txt". The host
  // file system has to keep the two names apart for this case to work.
  Write("twins/A.TXT", "2");
  Write("junk.red", "NOT AN ARCHIVE");
  const std::string archive = Path("good.red");
  ASSERT_EQ(RunTool(tools::Eqx, {"eqx", "pack", Path("src"), "-o", archive}).rc, 0);
  // One stored entry whose offset is the file's size: listed, never read.
  const std::vector<uint8_t> one = tools::WriteEQX({{"far.bin", {}, true}});
  std::string far(one.begin(), one.end());
  const auto size = static_cast<uint32_t>(far.size());
  // Overwrites the entry's offset, bytes 12 to 15, low byte first: a size of 0x0130 would be
  // stored as 30 01 00 00.
  for (int i = 0; i < 4; ++i) far[12 + i] = static_cast<char>(size >> (8 * i));
  const std::string farArchive = Write("far.red", far);

  const int kFail = tools::kFailureExitCode;
  const int kUsage = tools::kUsageExitCode;
  // Failures concern files and names, usage errors the shape of the command line. The far.red
  // message quotes the name as asked, "FAR.bin", not the stored key. A name with no Shift-JIS form
  // gets its own message instead of "no entry", because it cannot be turned into a key to look up.
  // For the twins the message is tied to a.txt with A.TXT as the other, so the pair must be met in
  // a fixed order.
  tooltest::ExpectOutcomes(
      tools::Eqx,
      {
          {{"eqx", "list", Path("none.red")},
           kFail,
           "zorna-tool eqx: " + Path("none.red") + ": no such file"},
          {{"eqx", "list", Path("src")},
           kFail,
           "zorna-tool eqx: " + Path("src") + ": is a folder, not a file"},
          {{"eqx", "list", Path("junk.red")},
           kFail,
           "zorna-tool eqx: " + Path("junk.red") + ": EQX: not an EQX archive"},
          {{"eqx", "extract", archive, "b.txt"},
           kFail,
           "zorna-tool eqx: " + archive + ": no entry 'b.txt'"},
          {{"eqx", "extract", farArchive, "FAR.bin"},
           kFail,
           "zorna-tool eqx: " + farArchive +
               ": EQXデータ【 FAR.bin 】の取得に失敗しました: EQX: the entry starts at or past the "
               "end "
               "of "
               "the archive"},
          {{"eqx", "extract", archive, "\xf0\x9f\x98\x80"},
           kFail,
           "zorna-tool eqx: " + archive + ": the name '\xf0\x9f\x98\x80' has no Shift-JIS form"},
          {{"eqx", "extract", archive, "a.txt", "-o", Path("no/such/out")},
           kFail,
           "zorna-tool eqx: " + Path("no/such/out") + ": its folder does not exist"},
          {{"eqx", "pack", Path("none"), "-o", Path("x.red")},
           kFail,
           "zorna-tool eqx: " + Path("none") + ": no such folder"},
          {{"eqx", "pack", Path("twins"), "-o", Path("x.red")},
           kFail,
           "zorna-tool eqx: " + Path("twins/a.txt") +
               ": 'A.TXT' has the same entry name (names are matched without ASCII case)"},
          {{"eqx", "pack", Path("src"), "-o", Path("no/folder/x.red")},
           kFail,
           "zorna-tool eqx: " + Path("no/folder/x.red") + ": its folder does not exist"},
          {{"eqx"}, kUsage, "usage: zorna-tool eqx"},
          {{"eqx", "list"}, kUsage, "usage: zorna-tool eqx"},
          {{"eqx", "list", archive, "more"}, kUsage, "usage: zorna-tool eqx"},
          {{"eqx", "extract", archive}, kUsage, "usage: zorna-tool eqx"},
          {{"eqx", "extract", archive, "a.txt", "-o"},
           kUsage,
           "zorna-tool eqx: option '-o' needs a value"},
          {{"eqx", "extract", archive, "a.txt", "-x", "y"},
           kUsage,
           "zorna-tool eqx: unknown option '-x'"},
          {{"eqx", "extract", archive, "a.txt", "-o", "y", "z"}, kUsage, "usage: zorna-tool eqx"},
          {{"eqx", "pack", Path("src")}, kUsage, "usage: zorna-tool eqx"},
          {{"eqx", "pack", Path("src"), "-o"}, kUsage, "zorna-tool eqx: option '-o' needs a value"},
          {{"eqx", "pack", Path("src"), "-o", Path("x.red"), "--fast"},
           kUsage,
           "zorna-tool eqx: unknown option '--fast'"},
          {{"eqx", "unpack", archive}, kUsage, "zorna-tool eqx: unknown action 'unpack'"},
      });
  // Several rows name x.red as their output: a missing folder, the clashing names and an unknown
  // option. None of them may leave a file, not even a partial one.
  EXPECT_FALSE(std::filesystem::exists(Path("x.red")));
}

}  // namespace
}  // namespace eqx_tool_test
