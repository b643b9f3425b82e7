#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "common/memory_buffer.h"
#include "common/messages.h"
#include "formats/archive/uzo_file.h"
#include "platform/files/host_files.h"
#include "tests/support/test_support.h"
#include "tools/writers/uzo_writer.h"

namespace uzo_archive_test {
namespace {

using namespace std::string_literals;
using tools::UzoOptions;
using tools::UzoWriterEntry;

std::vector<uint8_t> Data(std::string_view text) {
  return {text.begin(), text.end()};
}

std::string AsText(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::string Load(IUZOFile& file, const char* name) {
  IMemory* memory = file.LoadData(name);
  if (memory == nullptr) return "<null>";
  std::string text(reinterpret_cast<const char*>(memory->GetData()),
                   static_cast<size_t>(memory->GetSize()));
  memory->Release();
  return text;
}

// "UZOファイルのオープンに失敗しました。【" and the other log texts' heads.
const std::string kOpenFailedHead =
    "UZO\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc9\x8e\xb8"
    "\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\x81\x79";
// "UZOファイルのヘッダ解析に失敗しました。【"
const std::string kHeaderFailedHead =
    "UZO\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x77\x83\x62\x83\x5f\x89\xf0\x90\xcd\x82\xc9"
    "\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\x81\x79";
// "UZOファイルのファイルインフォ解析に失敗しました。【"
const std::string kEntryFailedHead =
    "UZO\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x43\x83\x93"
    "\x83\x74\x83\x48\x89\xf0\x90\xcd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
    "\x42\x81\x79";
// "UZOファイルがリビルドされていません"
const std::string kNotRebuilt =
    "UZO\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x83\x8a\x83\x72\x83\x8b\x83\x68\x82\xb3\x82\xea"
    "\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";

class UzoArchiveTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    common::SetLogViewerSink([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    common::SetLogViewerSink(nullptr);
    GameFolderTest::TearDown();
  }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    game_.Write(name, AsText(bytes));
  }

  std::vector<std::string> log_;
};

TEST(UzoKeyTest, Normalisation) {
  struct Case {
    const char* name;
    const char* key;
  } const kCases[] = {
      {"CG/Title.qnt", "cg\\title"},
      {"cg\\title.png", "cg\\title"},
      {"Bg.QNT", "bg"},
      {"BG", "bg"},
      {"ev.bg.001", "ev.bg"},
      {"a/b/C", "a\\b\\c"},
      {"", ""},
      // Two-byte characters stay whole: trail bytes "\" and "A" are not folded.
      {"\x83\x5C/X.png", "\x83\x5C\\x"},
      {"\x82"
       "A.bmp",
       "\x82"
       "A"},
      // The cut is a plain byte search, so a trail byte 0x2E cuts too.
      {"\x81\x2E"
       "b",
       "\x81"},
  };
  for (const auto& c : kCases) EXPECT_EQ(uzofactory::MakeUZOKey(c.name), c.key) << c.name;
}

TEST_F(UzoArchiveTest, NamesDifferingInCaseAndExtensionShareOneKey) {
  Put("a.uzo",
      tools::WriteUZO({{"Bg.QNT", Data("1")}, {"bg.png", Data("22")}, {"BG", Data("333")}}));
  uzofactory::CUZOFile file;
  ASSERT_TRUE(file.Open("a", false));
  EXPECT_EQ(file.GetCount(), 1);
  EXPECT_STREQ(file.GetTitle(0), "bg");
  EXPECT_TRUE(file.Exists("bG.jpg"));
  EXPECT_EQ(Load(file, "BG.anything"), "333");
  EXPECT_FALSE(file.Exists("bgx"));
  EXPECT_EQ(file.LoadData("bgx"), nullptr);
}

TEST_F(UzoArchiveTest, TitlesInKeyOrder) {
  Put("a.uzo", tools::WriteUZO(
                   {{"CG/Title.qnt", Data("t")}, {"b", Data("b")}, {"BA", Data("ba")}, {"a", {}}}));
  uzofactory::CUZOFile file;
  ASSERT_TRUE(file.Open("a.dat", false));
  ASSERT_EQ(file.GetCount(), 4);
  EXPECT_STREQ(file.GetTitle(0), "a");
  EXPECT_STREQ(file.GetTitle(1), "b");
  EXPECT_STREQ(file.GetTitle(2), "ba");
  EXPECT_STREQ(file.GetTitle(3), "cg\\title");
  EXPECT_EQ(file.GetTitle(-1), nullptr);
  EXPECT_EQ(file.GetTitle(4), nullptr);
  EXPECT_EQ(Load(file, "cg/title"), "t");
  // An empty entry is an empty buffer, not a failure.
  EXPECT_EQ(Load(file, "a"), "");
}

// A look-up makes the key word by word without building it: it must find
// exactly the entries MakeUZOKey names, at every length and with two-byte
// characters across the 8-byte steps.
TEST_F(UzoArchiveTest, LookUpAgreesWithTheKeyRule) {
  const char kAlphabet[] = {'a', 'A', 'z',    'Z',    '/',    '\\',
                            '.', '0', '\x82', '\x5C', '\xE0', '\x41'};
  std::mt19937 random(12345);
  std::vector<std::string> names;
  for (int n = 0; n < 3000; ++n) {
    std::string name(random() % 26, 'x');
    for (char& c : name) c = kAlphabet[random() % sizeof kAlphabet];
    names.push_back(name);
  }
  std::vector<UzoWriterEntry> entries;
  std::set<std::string> keys;
  for (size_t n = 0; n < names.size(); n += 2) {
    entries.push_back({names[n], {}});
    keys.insert(uzofactory::MakeUZOKey(names[n]));
  }
  Put("a.uzo", tools::WriteUZO(entries));
  uzofactory::CUZOFile file;
  ASSERT_TRUE(file.Open("a", false));
  EXPECT_EQ(file.GetCount(), static_cast<int32_t>(keys.size()));
  for (const auto& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    const std::string key = uzofactory::MakeUZOKey(name);
    const uzofactory::UZOEntry* entry = file.FindEntry(name.c_str());
    ASSERT_EQ(entry != nullptr, keys.count(key) == 1);
    if (entry != nullptr) {
      EXPECT_EQ(uzofactory::MakeUZOKey(entry->name), key);
    }
  }
}

// Against a plain reference (each key made whole, the later name winning, as in
// a table): mostly-ASCII names up to 40 bytes, so that whole runs fold at once,
// built from the bytes at the edges of each fold (letters' neighbours, "/", "\\",
// ".", lead and non-lead bytes above 0x7F).
TEST_F(UzoArchiveTest, LookUpAgreesWithAPlainMapOnEdgeBytes) {
  const std::string ascii = "@AZ[`az{/\\.0_\x7F";
  const std::string high = "\x80\x81\x9F\xA0\xDF\xE0\xFF";
  std::mt19937 random(2024);
  std::vector<std::string> names;
  for (int n = 0; n < 4000; ++n) {
    std::string name(random() % 41, 'x');
    for (char& c : name) {
      c = random() % 8 == 0 ? high[random() % high.size()] : ascii[random() % ascii.size()];
    }
    names.push_back(name);
  }
  std::vector<UzoWriterEntry> entries;
  std::map<std::string, std::string> reference;
  for (size_t n = 0; n < names.size(); n += 2) {
    entries.push_back({names[n], {}});
    reference.insert_or_assign(uzofactory::MakeUZOKey(names[n]), names[n]);
  }
  Put("a.uzo", tools::WriteUZO(entries));
  uzofactory::CUZOFile file;
  ASSERT_TRUE(file.Open("a", false));
  ASSERT_EQ(file.GetCount(), static_cast<int32_t>(reference.size()));
  for (const auto& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    const auto expected = reference.find(uzofactory::MakeUZOKey(name));
    const uzofactory::UZOEntry* entry = file.FindEntry(name.c_str());
    ASSERT_EQ(entry != nullptr, expected != reference.end());
    if (entry != nullptr) {
      EXPECT_EQ(entry->name, expected->second);
    }
    EXPECT_EQ(file.Exists(name.c_str()), entry != nullptr);
  }
}

// Names alike under a plain byte sum or xor ("az" and "by" agree in both) cost
// the index a few slots each, not a walk past all the others.
TEST_F(UzoArchiveTest, NamesAlikeUnderAPlainHashStayCheap) {
  constexpr int kBits = 12;
  std::vector<UzoWriterEntry> entries;
  for (int n = 0; n < (1 << kBits); ++n) {
    std::string name;
    for (int bit = 0; bit < kBits; ++bit) name += (n >> bit & 1) != 0 ? "az" : "by";
    entries.push_back({name, {}});
  }
  Put("a.uzo", tools::WriteUZO(entries));
  uzofactory::CUZOFile file;
  ASSERT_TRUE(file.Open("a", false));
  ASSERT_EQ(file.GetCount(), 1 << kBits);
  EXPECT_LE(file.IndexProbes(), 8u << kBits);
  for (const auto& entry : entries) EXPECT_TRUE(file.Exists(entry.name.c_str())) << entry.name;
}

TEST_F(UzoArchiveTest, EmptyArchiveOpens) {
  Put("e.uzo", tools::WriteUZO({}));
  uzofactory::CUZOFile file;
  EXPECT_TRUE(file.Open("e", false));
  EXPECT_EQ(file.GetCount(), 0);
}

TEST_F(UzoArchiveTest, LongestEntryName) {
  const std::string name = std::string(251, 'n') + ".qnt";  // 255 bytes
  ASSERT_EQ(name.size(), 255u);
  Put("a.uzo",
      tools::WriteUZO({{"x", Data("x")}, {name, Data("long"), 0, 0, 3}, {"y", Data("y")}}));
  uzofactory::CUZOFile file;
  ASSERT_TRUE(file.Open("a", false));
  EXPECT_EQ(Load(file, name.c_str()), "long");
  EXPECT_EQ(file.FindEntry(name.c_str())->name, name);
  EXPECT_EQ(Load(file, "y"), "y");
}

TEST_F(UzoArchiveTest, SameNameReadsOnceAndTwoArchivesMerge) {
  Put("a.uzo", tools::WriteUZO({{"one", Data("a1")}, {"both", Data("from a")}}));
  Put("b.uzo", tools::WriteUZO({{"two", Data("b2")}, {"both", Data("from b")}}));
  uzofactory::CUZOFile file;
  ASSERT_TRUE(file.Open("a", false));
  std::filesystem::remove(game_.path() / "a.uzo");
  EXPECT_TRUE(file.Open("a", false));  // not read again
  ASSERT_TRUE(file.Open("b", false));
  EXPECT_EQ(file.GetCount(), 3);
  EXPECT_EQ(Load(file, "two"), "b2");
  EXPECT_EQ(Load(file, "both"), "from b");
  // The entry of the vanished file no longer loads.
  EXPECT_EQ(file.LoadData("one"), nullptr);
  EXPECT_TRUE(log_.empty());
}

// The archive's long reads ask its stop: an entry between pieces, the table's inflate
// before each megabyte. Given up at any ask, the read fails as a failed one: the
// entry gives null with nothing logged, and an open leaves the archive as it was, to
// be opened again later.
TEST_F(UzoArchiveTest, ReadsGivenUpForTheEndLeaveTheArchiveAsItWas) {
  const std::vector<uint8_t> big = [] {
    std::vector<uint8_t> bytes(3 * platform::kReadPiece + 100);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 13 + k / 509);
    return bytes;
  }();
  Put("a.uzo", tools::WriteUZO({{"big", big}, {"small", Data("s")}}));
  // A table of a quarter million names inflates to several megabytes.
  std::vector<UzoWriterEntry> many;
  for (int k = 0; k < 250000; ++k) many.push_back({"name" + std::to_string(k), {}});
  Put("b.uzo", tools::WriteUZO(many));

  int asks = 0;
  int goOn = -1;  // asks answered false before one answers true; -1: all of them
  uzofactory::CUZOFile file;
  file.SetStop([&] { return ++asks > goOn && goOn >= 0; });
  ASSERT_TRUE(file.Open("a", false));
  EXPECT_EQ(asks, 1);  // the table's one megabyte of inflating
  asks = 0;
  IMemory* memory = file.LoadData("big");
  ASSERT_NE(memory, nullptr);
  EXPECT_TRUE(std::vector<uint8_t>(memory->GetData(), memory->GetData() + memory->GetSize()) ==
              big);
  memory->Release();
  EXPECT_EQ(asks, 3);
  for (goOn = 0; goOn < 3; ++goOn) {
    asks = 0;
    EXPECT_EQ(file.LoadData("big"), nullptr);
    EXPECT_EQ(asks, goOn + 1);
  }
  goOn = -1;
  EXPECT_EQ(Load(file, "small"), "s");

  asks = 0;
  ASSERT_TRUE(file.Open("b", false));
  const int tableAsks = asks;
  EXPECT_GE(tableAsks, 3);
  uzofactory::CUZOFile other;
  other.SetStop([&] { return ++asks > goOn && goOn >= 0; });
  ASSERT_TRUE(other.Open("a", false));
  for (goOn = 0; goOn < tableAsks; ++goOn) {
    SCOPED_TRACE("given up at ask " + std::to_string(goOn + 1));
    asks = 0;
    EXPECT_FALSE(other.Open("b", false));
    EXPECT_EQ(asks, goOn + 1);
    EXPECT_EQ(other.GetCount(), 2);
    EXPECT_EQ(common::LastRefusal(), "UZO: given up, the game is ending");
  }
  EXPECT_TRUE(log_.empty()) << log_.front();
  goOn = -1;
  ASSERT_TRUE(other.Open("b", false));
  EXPECT_EQ(other.GetCount(), 250002);
}

TEST_F(UzoArchiveTest, Searches) {
  Put("a.uzo", tools::WriteUZO({{"ev.bg.001", {}}, {"cg\\bg01", {}}, {"CG/ch01", {}}, {"zz", {}}}));
  uzofactory::CUZOFile file;
  ASSERT_TRUE(file.Open("a", false));
  // The title ev.bg names its entry by index, not by a key made from it.
  ASSERT_NE(file.GetEntry(2), nullptr);
  EXPECT_EQ(file.GetEntry(2)->name, "ev.bg.001");
  EXPECT_EQ(file.GetEntry(4), nullptr);
  EXPECT_EQ(file.Search(""), 4);
  EXPECT_STREQ(file.GetSearchTitle(0), "cg\\bg01");
  EXPECT_STREQ(file.GetSearchTitle(-1), "");
  EXPECT_STREQ(file.GetSearchTitle(4), "");
  // The title ev.bg is cut once more to ev when searched.
  EXPECT_EQ(file.Search("ev"), 1);
  EXPECT_STREQ(file.GetSearchTitle(0), "ev.bg");
  EXPECT_EQ(file.SuffixSearch("bg"), 0);
  EXPECT_EQ(file.Search("BG"), 1);
  EXPECT_EQ(file.PrefixSearch("CG/"), 2);
  EXPECT_EQ(file.SuffixSearch("01.png"), 2);
  EXPECT_EQ(file.PrefixSearch("g"), 0);
  EXPECT_EQ(file.Search("nothing"), 0);
  EXPECT_EQ(file.GetSearchCount(), 0);
  EXPECT_STREQ(file.GetSearchTitle(0), "");
}

TEST_F(UzoArchiveTest, NotRebuiltWarnsOutsideDebugModeAndStillLoads) {
  UzoOptions options;
  options.rebuilt = 0;
  Put("a.uzo", tools::WriteUZO({{"x", Data("x")}}, options));
  Put("b.uzo", tools::WriteUZO({{"y", Data("y")}}, options));
  uzofactory::CUZOFile file;
  ASSERT_TRUE(file.Open("a", false));
  EXPECT_TRUE(file.Open("a", false));
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{kNotRebuilt});
  ASSERT_TRUE(file.Open("b", true));
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(Load(file, "x"), "x");
}

// Damaged archives: the open fails with its log line, nothing is added.
TEST_F(UzoArchiveTest, DamagedArchivesFail) {
  const std::vector<UzoWriterEntry> entries = {{"x", Data("xx")}};
  const auto table = tools::MakeUZOTable(entries);
  auto good = tools::WriteUZO(entries);
  auto with = [&](auto change) {
    UzoOptions options;
    change(options);
    return tools::MakeUZO(table, 1, Data("xx"), options);
  };
  std::vector<uint8_t> badZlib = good;
  badZlib[44 + 3] ^= 0xFF;
  std::vector<uint8_t> hundred(100, 0);
  std::memcpy(hundred.data() + 8, "ZornArch\x02\0\0\0\x01\0\0\0", 16);
  // The info block claims a 2 GiB table.
  const uint8_t huge[] = {0, 0, 0, 0, 0x10, 0, 0, 0x80, 0xF0, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0};
  std::memcpy(hundred.data() + 28, huge, sizeof huge);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } const kCases[] = {
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 27)},
      {"short info block", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"short packed table", std::vector<uint8_t>(good.begin(), good.begin() + 46)},
      {"wrong magic", with([](UzoOptions& o) { o.magic = "ZornArcH"; })},
      {"version 3", with([](UzoOptions& o) { o.version = 3; })},
      {"info size below 16", with([](UzoOptions& o) { o.infoSize = 15; })},
      {"packed table past the end", with([](UzoOptions& o) { o.infoSize = 0x7FFFFFFF; })},
      {"negative unpacked size", with([](UzoOptions& o) { o.unpackedSize = -1; })},
      {"unpacked size no table can give", with([](UzoOptions& o) { o.unpackedSize = 0x7FFFFFF0; })},
      {"table inflates shorter than stated", with([](UzoOptions& o) { o.unpackedSize = 40; })},
      {"table inflates longer than stated", with([](UzoOptions& o) { o.unpackedSize = 10; })},
      {"negative count", with([](UzoOptions& o) { o.count = -1; })},
      {"corrupt zlib data", badZlib},
      {"100 bytes claiming a 2 GiB table", hundred},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Put("bad.uzo", c.bytes);
    log_.clear();
    uzofactory::CUZOFile file;
    EXPECT_FALSE(file.Open("bad", true));
    EXPECT_EQ(file.GetCount(), 0);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], kHeaderFailedHead + "bad.uzo\x81\x7a\n");
  }
}

TEST_F(UzoArchiveTest, DamagedEntriesKeepThoseBefore) {
  auto record = [](int32_t n, int32_t p, std::string field, int32_t offset, int32_t size) {
    return tools::MakeUZOEntryRecord(n, p, field, 0, 0, offset, size);
  };
  const auto first = record(5, 5, "first", 0, 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> second;
    int32_t count;
  } const kCases[] = {
      {"negative name length", record(-1, 4, "abcd", 0, 1), 2},
      {"negative field length", record(0, -20, "", 0, 1), 2},
      {"name longer than its field", record(5, 4, "abcd", 0, 1), 2},
      {"field past the table", record(4, 400, "abcd", 0, 1), 2},
      {"negative size", record(4, 4, "abcd", 0, -1), 2},
      {"offset past 2 GiB", record(4, 4, "abcd", 0x7FFFFFFF, 1), 2},
      {"negative offset", record(4, 4, "abcd", -100000, 1), 2},
      {"record cut short", {2, 0, 0}, 2},
      {"more entries than the table holds", {}, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> table = first;
    table.insert(table.end(), c.second.begin(), c.second.end());
    Put("bad.uzo", tools::MakeUZO(table, c.count, Data("d")));
    log_.clear();
    uzofactory::CUZOFile file;
    EXPECT_FALSE(file.Open("bad", true));
    EXPECT_EQ(Load(file, "first"), "d");
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], kEntryFailedHead + "bad.uzo\x81\x7a\n");
    // The name was not recorded: a repaired file is read again.
    Put("bad.uzo", tools::WriteUZO({{"again", Data("A")}}));
    EXPECT_TRUE(file.Open("bad", true));
    EXPECT_EQ(Load(file, "again"), "A");
  }
}

TEST_F(UzoArchiveTest, EntryPastTheEndOfItsFileGivesNull) {
  const std::vector<UzoWriterEntry> entries = {{"x", Data("xx")}};
  UzoOptions options;
  options.dataBase = 1000;
  Put("a.uzo", tools::MakeUZO(tools::MakeUZOTable(entries), 1, Data("xx"), options));
  uzofactory::CUZOFile file;
  ASSERT_TRUE(file.Open("a", false));
  EXPECT_TRUE(file.Exists("x"));
  EXPECT_EQ(file.LoadData("x"), nullptr);
  EXPECT_EQ(file.LoadEntry(nullptr), nullptr);
}

TEST_F(UzoArchiveTest, MissingFileLogsItsNameAsData) {
  uzofactory::CUZOFile file;
  EXPECT_FALSE(file.Open("%s%n%x", false));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], kOpenFailedHead + "%s%n%x.uzo\x81\x7a\n");
  EXPECT_FALSE(file.Open(nullptr, false));
}

}  // namespace
}  // namespace uzo_archive_test
