// The ".DebugV" reader, its folder table and the assembler's records.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "debugger/debugv_file.h"
#include "platform/text.h"
#include "tools/asm/assembler.h"
#include "tools/asm/debuga_writer.h"

namespace {

using dpvariable::DebugVRecord;

std::string Sjis(const char* utf8) {
  return platform::Utf8ToSjisLossy(utf8);
}

// Makes the 12 bytes in front of the records: four of magic, then the version and the record count
// as 32-bit integers.
std::vector<uint8_t> Header(const char* magic, int32_t version, int32_t count) {
  fileimage::CFileImageMaker out;
  out.WriteString(magic);
  out.WriteInt32(version);
  out.WriteInt32(count);
  return out.bytes;
}

TEST(DebugVFileTest, HeaderRefusalsAndLyingCounts) {
  const std::vector<DebugVRecord> two = {{"a", "zasm\\x.zasm"}, {"b", "zasm\\g\\x.zasm"}};
  const std::vector<uint8_t> whole = dpvariable::WriteDebugVFile(two);
  // After the 12-byte header, each record is its name and path, both with a closing NUL, and 16
  // more bytes: "a" takes 2 and "zasm\x.zasm" takes 11 + 1 = 12.
  ASSERT_EQ(whole.size(), 12u + (2 + 12 + 16) + (2 + 14 + 16));
  auto withCount = [&](int32_t count) {
    std::vector<uint8_t> bytes = whole;
    // The count sits at byte 8, behind the magic and the version, and is overwritten without
    // touching the records.
    std::memcpy(bytes.data() + 8, &count, 4);
    return bytes;
  };
  auto cut = [&](size_t size) { return std::vector<uint8_t>(whole.begin(), whole.begin() + size); };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    size_t records;
  };
  // The count is only an upper limit: the reader stops at the end of the data and keeps the
  // records it has. Cutting 20 bytes removes the 16-byte tail and 4 bytes of the second path,
  // which loses its NUL, so that record is dropped. Cutting 1 byte only shortens the tail, and the
  // record stays.
  const Case cases[] = {
      {"empty", {}, false, 0},
      {"11 bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 11), false, 0},
      {"wrong magic", Header("JDG2", 1, 0), false, 0},
      {"wrong version", Header("JDG3", 2, 0), false, 0},
      {"header alone", Header("JDG3", 1, 0), true, 0},
      {"whole", whole, true, 2},
      {"count past the records", withCount(9), true, 2},
      {"negative count", withCount(-1), true, 0},
      {"count below the records", withCount(1), true, 1},
      {"second cut in its path", cut(whole.size() - 20), true, 1},
      {"second's tail cut short", cut(whole.size() - 1), true, 2},
  };
  for (const Case& c : cases) {
    // The stale entry shows that the output is emptied first, on refusal as well as on success.
    std::vector<DebugVRecord> records = {{"stale", "x"}};
    EXPECT_EQ(dpvariable::ParseDebugVFile(c.bytes.data(), c.bytes.size(), records), c.ok) << c.what;
    EXPECT_EQ(records.size(), c.records) << c.what;
    if (!records.empty()) {
      EXPECT_EQ(records[0].name, "a") << c.what;
    }
  }
}

TEST(DebugVFileTest, FolderOfPathTakesTheSecondComponent) {
  // 0x95 0x5C is one two-byte character whose trail byte is no separator.
  const std::string trail = "\x95\x5C";
  // A folder needs a separator on both sides. With fewer than two separators the path belongs to
  // the root folder, whose name is kept in Shift_JIS; two separators in a row give an empty name,
  // which is not the root.
  const std::pair<std::string, std::string> cases[] = {
      {"first\\second\\third", "second"},
      {"zasm\\main.zasm", Sjis("ルート")},
      {"plain", Sjis("ルート")},
      {"", Sjis("ルート")},
      {"a\\\\b", ""},
      {"a\\b\\c\\d", "b"},
      {"zasm\\" + trail + "x\\f", trail + "x"},
      {trail + "\\b", Sjis("ルート")},
  };
  for (const auto& [path, folder] : cases)
    EXPECT_EQ(dpvariable::FolderOfPath(path), folder) << path;
}

TEST(DebugVFileTest, FolderTableOrderAndLaterRecordsWin) {
  // The first two folders are the system and root ones, and others are numbered as they first
  // appear: ui is 2 and net is 3. g1 is recorded under ui first and under net last, so it ends up
  // in folder 3.
  const auto table = dpvariable::FolderTable::Build({{"g1", "zasm\\ui\\a.zasm"},
                                                     {"g2", "zasm\\a.zasm"},
                                                     {"g3", "zasm\\net\\b.zasm"},
                                                     {"g4", "zasm\\ui\\c.zasm"},
                                                     {"g1", "zasm\\net\\d.zasm"}});
  EXPECT_EQ(table.names, (std::vector<std::string>{"System", Sjis("ルート"), "ui", "net"}));
  EXPECT_EQ(table.flags, (std::vector<int32_t>{1, 1, 1, 1}));
  EXPECT_EQ(table.FolderOf("g1"), 3);
  EXPECT_EQ(table.FolderOf("g2"), 1);
  EXPECT_EQ(table.FolderOf("g4"), 2);
  // An unknown variable gets -1, which is no valid folder index, and counts as not shown.
  EXPECT_EQ(table.FolderOf("missing"), -1);
  EXPECT_FALSE(table.Shows("missing"));
}

TEST(DebugVFileTest, PathBesideTheCodeImage) {
  // The extension is replaced whichever slash the path uses, and a name without one has the new
  // extension added.
  const std::pair<const char*, const char*> cases[] = {
      {"game\\code.tvb", "game\\code.DebugV"},
      {"out/code.tvb", "out/code.DebugV"},
      {"code", "code.DebugV"},
  };
  for (const auto& [code, debugV] : cases) EXPECT_EQ(dpvariable::DebugVPathFor(code), debugV);
}

TEST(DebugVFileTest, AssemblerRecordsNameEveryGlobalByItsGroup) {
  const char* source = R"(.main main
.group ui
.group net
.global int plain
.global float inUi group=ui
.global int inNet group=net
.func main void
    RETURN
)";
  tools::AssembleOptions options;
  options.fileName = "dir/main.zasm";
  tools::CodeImage image;
  std::string errors;
  ASSERT_TRUE(tools::Assemble(source, options, image, errors)) << errors;
  // The group becomes the middle component between "zasm" and the bare file name, which is where
  // FolderOfPath looks for it. A global without a group gets a two-part path and so falls into the
  // root folder.
  const auto records = tools::MakeAsmDebugVRecords(image, "dir/main.zasm");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].name, "plain");
  EXPECT_EQ(records[0].path, "zasm\\main.zasm");
  EXPECT_EQ(records[1].path, "zasm\\ui\\main.zasm");
  EXPECT_EQ(records[2].path, "zasm\\net\\main.zasm");
  const auto bytes = dpvariable::WriteDebugVFile(records);
  std::vector<DebugVRecord> back;
  ASSERT_TRUE(dpvariable::ParseDebugVFile(bytes.data(), bytes.size(), back));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(dpvariable::FolderOfPath(back[1].path), "ui");
  EXPECT_EQ(dpvariable::FolderOfPath(back[0].path), Sjis("ルート"));
}

}  // namespace
