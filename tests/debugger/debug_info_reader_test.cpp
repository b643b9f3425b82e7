/*
 * Checks the debug information reader by building tables in memory, writing them with the
 * assembler's writer and parsing the bytes again. Sample supplies the tables and FileOf turns them
 * into a file; the refusal tests damage the header, the counts or the length of such data instead.
 * Address lookup is tested apart from files, with the line index held against a plain scan of the
 * same tables. The remaining tests cover the text helpers the debugger uses for source lines,
 * Shift_JIS paths, function names and the file list.
 */
#include "debugger/debug_info_reader.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "tools/asm/debuga_writer.h"

namespace {

using dpanalysis::DebugInformation;
using dpanalysis::kNoCode;
using dpanalysis::LineTable;
using dpanalysis::SourcePosition;

// low and high as the reader sets them.
LineTable Table(std::vector<uint32_t> offsets) {
  // The list must not be empty, as the minimum and maximum are dereferenced. kNoCode takes part
  // like any other value, so one line without code raises high to kNoCode, and a table of nothing
  // else has low equal to high.
  LineTable t;
  t.offsets = std::move(offsets);
  t.low = *std::min_element(t.offsets.begin(), t.offsets.end());
  t.high = *std::max_element(t.offsets.begin(), t.offsets.end());
  return t;
}

DebugInformation Sample() {
  DebugInformation info;
  info.tokenVersion = 1;
  // There is one line table for each source, in the same order. The second source is given no
  // text, which covers a file that has a name and offsets but no lines.
  info.lineTables = {Table({0, kNoCode, 10, 20}), Table({30, 40})};
  info.sources.resize(2);
  info.sources[0].name = "main.src";
  info.sources[0].text.Assign("a\r\nb\r\n\tc\r\nd");
  info.sources[1].name = "sys\\lib.src";
  dpanalysis::FunctionRecord f;
  f.name = "main";
  f.returnType = 2;
  f.arguments = {{2, 0, "", "n"}, {13, 1, "Point", "p"}};
  f.sourcePath = "src\\main.src";
  f.line = 3;
  info.functions = {f};
  dpanalysis::StructRecord s;
  s.name = "Point";
  s.sourcePath = "src\\main.src";
  s.methods = {f, f};
  // A method is stored as class, @ and suffix; the display form of such a name is tested further
  // down, where "Foo@0" becomes "Foo::Foo".
  s.methods[0].name = "Point@0";
  info.structs = {s};
  dpanalysis::VariableToken t;
  t.kind = 2;
  t.name = "K";
  t.line = 1;
  t.firstColumn = 4;
  t.endColumn = 5;
  t.intValue = 7;
  t.floatValue = 1.5f;
  t.stringValue = "s";
  // The same token twice shows that reading one leaves the position right for the next, and the
  // empty second list keeps its place for source 1.
  info.variableSources = {{t, t}, {}};
  return info;
}

std::vector<uint8_t> FileOf(const DebugInformation& info, const tools::DebugaHeader& header = {}) {
  std::vector<uint8_t> file;
  // EXPECT is used because the fatal ASSERT macros can only stand in functions that return void.
  // After a failure here the returned bytes may be unusable.
  EXPECT_TRUE(tools::WrapDebugaBody(tools::WriteDebugaBody(info), header, file));
  return file;
}

TEST(DebugInfoReader, ReadsEveryTableAsWritten) {
  // The token version decides whether constants follow each token, so both layouts are read. A
  // wrong token size would also spoil the second token, which is the one checked.
  for (int32_t version : {0, 1}) {
    SCOPED_TRACE(version);
    DebugInformation written = Sample();
    written.tokenVersion = version;
    tools::DebugaHeader header;
    header.key = 0xA1B2C3D4u;
    const auto file = FileOf(written, header);
    DebugInformation info;
    ASSERT_TRUE(dpanalysis::ParseDebugInformation(file.data(), file.size(), info))
        << common::LastRefusal();
    EXPECT_EQ(info.key, 0xA1B2C3D4u);
    ASSERT_EQ(info.lineTables.size(), 2u);
    EXPECT_EQ(info.lineTables[0].low, 0u);
    EXPECT_EQ(info.lineTables[0].high, kNoCode);  // a line without code counts
    EXPECT_EQ(info.lineTables[1].low, 30u);
    EXPECT_EQ(info.lineTables[1].high, 40u);
    ASSERT_EQ(info.sources.size(), 2u);
    EXPECT_EQ(info.sources[0].text.LineCount(), 4u);
    EXPECT_EQ(info.sources[0].text.Line(2), "\tc");
    EXPECT_EQ(info.sources[1].text.LineCount(), 0u);
    // The lookup compares the whole stored name with its folder, so "lib.src" alone finds nothing.
    EXPECT_EQ(info.FindSourceFile("sys\\lib.src"), 1);
    EXPECT_EQ(info.FindSourceFile("lib.src"), -1);
    // With two sources, index 2 is the first one out of range and gives null.
    EXPECT_EQ(info.SourceFileName(2), nullptr);
    ASSERT_EQ(info.functions.size(), 1u);
    EXPECT_EQ(info.functions[0].arguments[1].typeName, "Point");
    ASSERT_NE(info.FindFunction("main"), nullptr);
    EXPECT_EQ(info.FindFunction("main")->line, 3);
    ASSERT_EQ(info.structs.size(), 1u);
    EXPECT_EQ(info.structs[0].methods[0].name, "Point@0");
    ASSERT_EQ(info.variableSources.size(), 2u);
    ASSERT_EQ(info.variableSources[0].size(), 2u);
    const auto& t = info.variableSources[0][1];
    EXPECT_EQ(t.endColumn, 5);
    // Without the V 1 tail constants read as 0, 0.0 and "".
    EXPECT_EQ(t.intValue, version >= 1 ? 7 : 0);
    EXPECT_EQ(t.stringValue, version >= 1 ? "s" : "");
  }
}

TEST(DebugInfoReader, RefusesBadFilesWithBoundedWork) {
  // The body itself is good, so in the header cases a refusal can only come from the one field
  // that was changed.
  const std::vector<uint8_t> body = tools::WriteDebugaBody(Sample());
  struct Case {
    const char* name;
    tools::DebugaHeader header;
  };
  // Each case starts from a default header, which the reader accepts elsewhere in these tests, and
  // then overwrites a single field.
  std::vector<Case> cases(7);
  cases[0] = {"foreign tag", {}};
  cases[0].header.tag = "JDBG";
  cases[1] = {"version", {}};
  cases[1].header.version = 2;
  cases[2] = {"packed size 0", {}};
  cases[2].header.packedSize = 0;
  cases[3] = {"negative unpacked size", {}};
  cases[3].header.unpackedSize = -4;
  cases[4] = {"unpacked past the cap", {}};
  cases[4].header.unpackedSize = dpanalysis::kMaxUnpackedSize + 1;
  cases[5] = {"short inflate", {}};
  // The stated size must match the inflated size exactly: one byte more and one byte less than the
  // real body are both refused.
  cases[5].header.unpackedSize = static_cast<int32_t>(body.size()) + 1;
  cases[6] = {"long inflate", {}};
  cases[6].header.unpackedSize = static_cast<int32_t>(body.size()) - 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file;
    // The writer has to take the bad header as it is given; if it refused or corrected the field,
    // the reader would never be tested.
    ASSERT_TRUE(tools::WrapDebugaBody(body, c.header, file));
    DebugInformation info;
    EXPECT_FALSE(dpanalysis::ParseDebugInformation(file.data(), file.size(), info));
  }
  // Every cut of the body and of the file fails cleanly.
  for (size_t cut = 0; cut < body.size(); ++cut) {
    std::vector<uint8_t> file;
    // Here the wrapping is complete and only the tables inside end early, so the table reading
    // itself must notice that the data ran out. The loop over the whole file below cuts the
    // wrapped bytes instead. Cut 0 is the empty body.
    ASSERT_TRUE(tools::WrapDebugaBody({body.begin(), body.begin() + cut}, {}, file));
    DebugInformation info;
    EXPECT_FALSE(dpanalysis::ParseDebugInformation(file.data(), file.size(), info)) << cut;
  }
  const auto whole = FileOf(Sample());
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    DebugInformation info;
    EXPECT_FALSE(dpanalysis::ParseDebugInformation(whole.data(), cut, info)) << cut;
  }
}

TEST(DebugInfoReader, RefusesCountsPastTheDataAndMissingSources) {
  struct Case {
    const char* name;
    std::vector<int32_t> words;
  };
  // Each list is the start of a body, up to the count under test. In {1, 0x40000000} one file is
  // announced, then its line count: that many four-byte offsets come to 2^32 bytes, which is 0 in
  // 32-bit arithmetic, so a size check done in 32 bits would let it pass. Four zeros are a
  // readable body that names no source, which is refused too.
  const std::vector<Case> cases = {
      {"file count past the data", {0x7FFFFFFF}},      {"negative file count", {-1}},
      {"line count past the data", {1, 0x40000000}},   {"no source file", {0, 0, 0, 0}},
      {"source count past the data", {0, 0x10000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fileimage::CFileImageMaker body;
    for (int32_t w : c.words) body.WriteInt32(w);
    std::vector<uint8_t> file;
    ASSERT_TRUE(tools::WrapDebugaBody(body.bytes, {}, file));
    DebugInformation info;
    EXPECT_FALSE(dpanalysis::ParseDebugInformation(file.data(), file.size(), info));
  }
}

// The plain scan and the index agree, the last coded line of each file included.
TEST(DebugInfoReader, LineIndexMatchesThePlainScan) {
  // The fixed seed gives the same tables on each run, so a failing address can be reproduced.
  std::mt19937 random(62);
  for (size_t lines : {1u, 2u, 7u, 64u, 1000u, 70000u}) {
    SCOPED_TRACE(lines);
    // This gives two or three tables: 7 lines make 1 + 1 = 2, and 2 lines make 1 + 2 = 3.
    std::vector<LineTable> tables(1 + lines % 3);
    // The address keeps growing from one table to the next, so a later file's code lies after that
    // of the files before it.
    uint32_t address = 0;
    for (auto& t : tables) {
      // Starting low at the top and high at 0 lets the first value replace both. Lines without
      // code are included, as in Table.
      t.low = 0xFFFFFFFFu;
      t.high = 0;
      for (size_t i = 0; i < lines; ++i) {
        uint32_t value = kNoCode;
        if (random() % 4 != 0) {
          address += 1 + random() % 8;
          // Now and then a line goes backwards, as a loop's head can.
          value = random() % 50 == 0 ? address / 2 : address;
        }
        t.offsets.push_back(value);
        t.low = std::min(t.low, value);
        t.high = std::max(t.high, value);
      }
    }
    dpanalysis::CLineIndex index;
    index.Build(tables);
    // Up to 1000 lines, each address from 0 to 19 past the last one is tried. The 70000-line
    // tables are sampled at 300 random addresses, because comparing with the scan at each address
    // would take far longer.
    const size_t probes = lines > 1000 ? 300 : address + 20;
    for (size_t k = 0; k < probes; ++k) {
      const uint32_t ip = lines > 1000 ? random() % (address + 20) : static_cast<uint32_t>(k);
      ASSERT_EQ(index.Find(ip), dpanalysis::ScanSourceLine(tables, ip)) << ip;
      // The whole segment around ip answers as ip does: a cached segment is exact.
      const dpanalysis::CLineIndex::Segment segment = index.FindSegment(ip);
      ASSERT_EQ(segment.at, dpanalysis::ScanSourceLine(tables, ip)) << ip;
      // A segment is half open: start belongs to it and end does not, so its last address is end -
      // 1. Checking both ends catches a segment that reaches into a neighbouring line.
      ASSERT_LE(segment.start, ip);
      ASSERT_GT(segment.end, ip);
      ASSERT_EQ(dpanalysis::ScanSourceLine(tables, segment.start), segment.at) << ip;
      ASSERT_EQ(dpanalysis::ScanSourceLine(tables, static_cast<uint32_t>(segment.end - 1)),
                segment.at)
          << ip;
    }
    // The highest possible address is where a search for the next line start could run over the
    // end or wrap to 0.
    EXPECT_EQ(index.Find(0xFFFFFFFFu), dpanalysis::ScanSourceLine(tables, 0xFFFFFFFFu));
  }
}

TEST(DebugInfoReader, LastCodedLineReachesTheNextLineStart) {
  // File 0 ends at line 2 (offset 20); file 1 starts at 40.
  const std::vector<LineTable> tables = {Table({0, 10, 20, kNoCode}), Table({40, 50})};
  dpanalysis::CLineIndex index;
  index.Build(tables);
  struct Case {
    uint32_t ip;
    SourcePosition at;
  };
  for (const Case& c : std::vector<Case>{{0, {0, 0}},
                                         {19, {0, 1}},
                                         {20, {0, 2}},
                                         {39, {0, 2}},
                                         {40, {1, 0}},
                                         {50, {1, 1}},
                                         {5000, {1, 1}}}) {
    EXPECT_EQ(index.Find(c.ip), c.at) << c.ip;
    EXPECT_EQ(dpanalysis::ScanSourceLine(tables, c.ip), c.at) << c.ip;
  }
  DebugInformation info;
  info.lineTables = tables;
  uint32_t address = 0;
  EXPECT_TRUE(info.FindLineAddress(0, 3, address));
  EXPECT_EQ(address, 20u);
  EXPECT_FALSE(info.FindLineAddress(0, 4, address));
  EXPECT_FALSE(info.FindLineAddress(2, 0, address));
  info.lineTables.push_back(Table({kNoCode, kNoCode}));
  // Table 2 exists now, unlike in the check before, but none of its lines has code and the search
  // finds nothing to fall back on.
  EXPECT_FALSE(info.FindLineAddress(2, 1, address));
}

TEST(SourceText, LineEndsColumnsAndLeadBytes) {
  dpanalysis::CSourceText lf, crlf, cr;
  lf.Assign("one\ntwo\n\nfour");
  crlf.Assign("one\r\ntwo\r\n\r\nfour");
  ASSERT_EQ(lf.LineCount(), crlf.LineCount());
  for (size_t i = 0; i < lf.LineCount(); ++i) EXPECT_EQ(lf.Line(i), crlf.Line(i));
  EXPECT_EQ(lf.Line(3), "four");
  // A lone CR ends the line's text; the rest is not counted in the widest line.
  cr.Assign("ab\rcdefgh\nxyz");
  EXPECT_EQ(cr.LineCount(), 2u);
  EXPECT_EQ(cr.Line(0), "ab");
  // The widest line is "xyz" with 3 columns; counting the "cdefgh" after the CR would have given
  // more.
  EXPECT_EQ(cr.WidestColumns(), 3);
  // A lead byte at the very end does not step over it.
  dpanalysis::CSourceText cut;
  // 0x82 begins a two-byte Shift_JIS character, but its second byte is missing. Stepping two bytes
  // here would read beyond the text.
  cut.Assign("a\n\x82");
  EXPECT_EQ(cut.LineCount(), 2u);
  EXPECT_EQ(cut.Line(1), "\x82");

  struct Case {
    const char* text;
    int32_t columns;
  };
  // A tab goes to the next multiple of 4: "abc" ends at 3 and moves to 4, "abcd" is already at 4
  // and moves to 8. A two-byte character takes two columns, a lone lead byte one, and the text
  // ends at the first NUL.
  for (const Case& c : std::vector<Case>{
           {"abc\t", 4}, {"abcd\t", 8}, {"\t", 4}, {"\x82\xA0x", 3}, {"\x82", 1}, {"ab\0cd", 2}}) {
    EXPECT_EQ(dpanalysis::TextColumns(c.text), c.columns) << c.text;
  }
}

TEST(DebuggerText, PathPartsAndFunctionNames) {
  // 0x95 0x5C is one character whose trail byte is a backslash.
  const std::string sjisName = "dir\\\x95\x5C.src";
  struct Case {
    std::string path, directory, file, dropped, first;
  };
  // The directory keeps its closing backslash, so directory plus file gives the path again, while
  // the first component is returned without it. Without a separator the name passes through whole
  // and the first component is empty.
  for (const Case& c : std::vector<Case>{
           {"a.src", "", "a.src", "a.src", ""},
           {"sys\\b.src", "sys\\", "b.src", "b.src", "sys"},
           {"x\\y\\z.src", "x\\y\\", "z.src", "y\\z.src", "x"},
           {sjisName, "dir\\", "\x95\x5C.src", "\x95\x5C.src", "dir"},
           {"\x95\x5C", "", "\x95\x5C", "\x95\x5C", ""},
       }) {
    EXPECT_EQ(dpanalysis::DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(dpanalysis::FileNamePart(c.path), c.file) << c.path;
    EXPECT_EQ(dpanalysis::DropFirstComponent(c.path), c.dropped) << c.path;
    EXPECT_EQ(dpanalysis::FirstComponent(c.path), c.first) << c.path;
  }
  // The digit right after the @ picks the form and what follows it is ignored, as "Foo@0tail"
  // shows. In the last case the first @ is the trail byte of a two-byte character, so the split
  // must come at the second one.
  for (const auto& [stored, shown] : std::vector<std::pair<std::string, std::string>>{
           {"Foo@0", "Foo::Foo"},
           {"Foo@1", "Foo::~Foo"},
           {"Foo@2", "Foo::!Foo"},
           {"Foo@Bar", "Foo::Bar"},
           {"Foo@0tail", "Foo::Foo"},
           {"main", "main"},
           {"\x95@@0", "\x95@::\x95@"},
       }) {
    EXPECT_EQ(dpanalysis::DisplayFunctionName(stored), shown) << stored;
  }
}

TEST(DebuggerText, FileListHeadingsFollowFolderChanges) {
  std::vector<dpanalysis::SourceFile> files(5);
  const char* names[] = {"a.src", "sys\\b.src", "sys\\c.src", "d.src", "sys\\e.src"};
  for (size_t i = 0; i < 5; ++i) files[i].name = names[i];
  const auto rows = dpanalysis::BuildFileList(files);
  // A heading appears where the folder differs from that of the file before, and its file index is
  // -1. The list starts in the root, so "a.src" needs none, but returning there for "d.src" adds
  // an empty heading. A folder met again gets a second heading, as the files keep their order.
  const std::vector<std::tuple<bool, std::string, int32_t>> expected = {
      {false, "a.src", 0}, {true, "sys\\", -1}, {false, "b.src", 1}, {false, "c.src", 2},
      {true, "", -1},      {false, "d.src", 3}, {true, "sys\\", -1}, {false, "e.src", 4}};
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].heading, std::get<0>(expected[i])) << i;
    EXPECT_EQ(rows[i].text, std::get<1>(expected[i])) << i;
    EXPECT_EQ(rows[i].file, std::get<2>(expected[i])) << i;
  }
}

}  // namespace
