// QRD volume sets: sets written by our own writer in a temporary game folder.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/string_wrapper.h"
#include "formats/archive/qrd.h"
#include "platform/files/host_files.h"
#include "tests/support/test_support.h"
#include "tools/tool.h"
#include "tools/writers/qrd_writer.h"

namespace qrd_test {
namespace {

using tools::QrdEntry;
using tools::QrdKindWriter;

constexpr int kKindW = 1;

std::vector<uint8_t> Data(size_t n, uint8_t seed) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(seed + i * 7);
  return d;
}

QrdEntry Entry(const std::string& name, size_t size, uint8_t seed) {
  QrdEntry e;
  e.name = name;
  e.data = Data(size, seed);
  for (int i = 0; i < 8; ++i) e.stamp[i] = static_cast<uint8_t>(seed + i);
  return e;
}

std::vector<uint8_t> Bytes(IMemory* m) {
  if (m == nullptr || m->GetSize() == 0) return {};
  return std::vector<uint8_t>(m->GetData(), m->GetData() + m->GetSize());
}

class QrdTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    ASSERT_TRUE(qrdloader::CreateQRDLoader());
    loader_ = qrdloader::QueryQRDLoader(qrdloader::kQRDLoaderGuid3);
    ASSERT_NE(loader_, nullptr);
  }
  void TearDown() override {
    common::SafeRelease(loader_);
    qrdloader::DestroyQRDLoader();
    GameFolderTest::TearDown();
  }

  void WriteSet(const std::string& base) {
    ASSERT_TRUE(tools::WriteQrdSet(game_.path().string(), base, kinds_));
  }
  // One volume file with bytes a test has changed.
  void WriteVolume(const std::string& name, const std::vector<uint8_t>& bytes) {
    game_.Write(name, std::string(bytes.begin(), bytes.end()));
  }

  std::array<QrdKindWriter, 5> kinds_;
  IQRDFileManager3* loader_ = nullptr;
};

TEST_F(QrdTest, EntriesReadBackByLink) {
  QrdKindWriter& w = kinds_[kKindW];
  const QrdEntry first = Entry("bgm01", 1000, 1);
  const QrdEntry second = Entry("\x8c\xf8\x89\xca\x89\xb9", 3, 9);  // 効果音
  const QrdEntry third = Entry("voice", 300, 20);
  ASSERT_EQ(w.AddLinkedEntry(0, first), 1);
  ASSERT_EQ(w.AddLinkedEntry(1, second), 2);
  ASSERT_EQ(w.AddLinkedEntry(0, third), 3);
  WriteSet("Game");

  IQRDFile2* file = loader_->GetFile(kKindW);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetLinkCount(), tools::QrdLinkCountFor(3));
  EXPECT_STREQ(file->GetVolumePath(0), "GameWA.QRD");
  EXPECT_STREQ(file->GetVolumePath(25), "GameWZ.QRD");
  EXPECT_EQ(file->GetVolumePath(26), nullptr);
  EXPECT_EQ(file->GetVolumePath(-1), nullptr);
  EXPECT_STREQ(loader_->GetFile(4)->GetVolumePath(1), "GameBB.QRD");

  const QrdEntry* expected[] = {&first, &second, &third};
  for (int link = 1; link <= 3; ++link) {
    SCOPED_TRACE(link);
    const QrdEntry& e = *expected[link - 1];
    EXPECT_TRUE(file->Exists(link));
    EXPECT_TRUE(file->ExistsWithVolume(link));
    IMemory* m = file->Load(link);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Bytes(m), e.data);
    m->Release();
    ASSERT_NE(file->GetEntryName(link), nullptr);
    EXPECT_EQ(std::string(file->GetEntryName(link)), e.name);
    const uint8_t* stamp = file->GetEntryStamp(link);
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(std::memcmp(stamp, e.stamp.data(), 8), 0);
  }
  // Links past the written ones fill the map's last sector with volume 0.
  EXPECT_FALSE(file->Exists(4));
  EXPECT_EQ(file->Load(4), nullptr);
}

// The set's long reads ask the loader's stop: an entry between pieces, a link map
// every so many links. Given up at any ask the read fails: the entry is null, the
// scan leaves the set unscanned; once the stop lets them, both read in full.
TEST_F(QrdTest, ReadsGivenUpForTheEndFailAndReadLater) {
  qrdloader::DestroyQRDLoader();
  common::SafeRelease(loader_);
  int asks = 0;
  int goOn = -1;  // asks answered false before one answers true; -1: all of them
  ASSERT_TRUE(qrdloader::CreateQRDLoader([&] { return ++asks > goOn && goOn >= 0; }));
  loader_ = qrdloader::QueryQRDLoader(qrdloader::kQRDLoaderGuid3);
  const QrdEntry big = Entry("big", 3 * platform::kReadPiece + 9, 3);
  ASSERT_EQ(kinds_[kKindW].AddLinkedEntry(0, big), 1);
  // Four times 65,536 links more, each of no entry.
  kinds_[kKindW].links().resize(1 + 4 * 65536);
  WriteSet("Game");

  // The scan's link map: an ask at each 65,536th link.
  for (goOn = 0; goOn < 4; ++goOn) {
    asks = 0;
    EXPECT_EQ(loader_->GetFile(kKindW), nullptr);
    EXPECT_EQ(common::LastRefusal(), "QRD: given up, the game is ending");
  }
  goOn = -1;
  asks = 0;
  IQRDFile2* file = loader_->GetFile(kKindW);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(asks, 4);
  EXPECT_EQ(file->GetLinkCount(), tools::QrdLinkCountFor(1 + 4 * 65536));

  for (goOn = 0; goOn < 3; ++goOn) {
    asks = 0;
    EXPECT_EQ(file->Load(1), nullptr);
    EXPECT_EQ(asks, goOn + 1);
  }
  goOn = -1;
  asks = 0;
  IMemory* m = file->Load(1);
  EXPECT_EQ(Bytes(m), big.data);
  common::SafeRelease(m);
  EXPECT_EQ(asks, 3);
}

TEST_F(QrdTest, InvalidLinksFail) {
  QrdKindWriter& w = kinds_[kKindW];
  w.AddLinkedEntry(0, Entry("a", 10, 1));  // link 1
  w.links().push_back({0, 1});             // link 2: no entry
  w.links().push_back({27, 1});            // link 3: past volume Z
  w.links().push_back({1, 40});            // link 4: slot past the table
  w.links().push_back({2, 0});             // link 5: volume B is missing
  WriteSet("Game");
  IQRDFile2* file = loader_->GetFile(kKindW);
  ASSERT_NE(file, nullptr);
  const int32_t count = file->GetLinkCount();
  struct Case {
    int32_t link;
    bool exists;
  };
  const Case cases[] = {{0, false}, {count, false}, {-1, false}, {2, false},
                        {3, false}, {4, true},      {5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(file->Exists(c.link), c.exists);
    EXPECT_FALSE(file->ExistsWithVolume(c.link));
    EXPECT_EQ(file->Load(c.link), nullptr);
    EXPECT_EQ(file->GetEntryName(c.link), nullptr);
    EXPECT_EQ(file->GetEntryStamp(c.link), nullptr);
    common::CStringWrapper path;
    int32_t offset = -7;
    int32_t size = -7;
    EXPECT_FALSE(file->GetEntryLocation(c.link, &path, &offset, &size));
    EXPECT_EQ(offset, -7);
  }
}

TEST_F(QrdTest, LocationAfterLoadMatchesLocationAlone) {
  QrdKindWriter& w = kinds_[kKindW];
  QrdEntry e = Entry("clip", 777, 5);
  e.extraHeader = 13;
  w.AddLinkedEntry(0, e);
  w.AddLinkedEntry(0, e);
  WriteSet("Game");
  IQRDFile2* file = loader_->GetFile(kKindW);
  ASSERT_NE(file, nullptr);
  IMemory* m = file->Load(1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Bytes(m), e.data);
  m->Release();
  common::CStringWrapper p1, p2;
  int32_t o1 = 0, s1 = 0, o2 = 0, s2 = 0;
  ASSERT_TRUE(file->GetEntryLocation(1, &p1, &o1, &s1));
  ASSERT_TRUE(file->GetEntryLocation(2, &p2, &o2, &s2));
  EXPECT_EQ(p1.Text(), "GameWA.QRD");
  EXPECT_EQ(s1, 777);
  EXPECT_EQ(s2, 777);
  // Both entries have the same shape, so their data sit equally far into their sectors.
  EXPECT_EQ(o1 % 256, o2 % 256);
  const std::string volume = game_.Read("GameWA.QRD");
  EXPECT_EQ(volume.substr(static_cast<size_t>(o2), 777), std::string(e.data.begin(), e.data.end()));
}

TEST_F(QrdTest, EntryNameLimits) {
  QrdKindWriter& w = kinds_[kKindW];
  QrdEntry longest = Entry(std::string(255, 'n'), 4, 1);
  QrdEntry unterminated = Entry("", 4, 2);
  unterminated.noNul = true;
  w.AddLinkedEntry(0, longest);
  w.AddLinkedEntry(0, unterminated);
  WriteSet("Game");
  IQRDFile2* file = loader_->GetFile(kKindW);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(file->GetEntryName(1), nullptr);
  EXPECT_EQ(std::string(file->GetEntryName(1)), longest.name);
  EXPECT_EQ(file->GetEntryName(2), nullptr);
  // The data still load; only the name is unreadable.
  IMemory* m = file->Load(2);
  ASSERT_NE(m, nullptr);
  m->Release();
}

TEST_F(QrdTest, EmptyDataAtTheEndOfAVolume) {
  kinds_[kKindW].AddLinkedEntry(0, Entry("empty", 0, 1));
  WriteSet("Game");
  IQRDFile2* file = loader_->GetFile(kKindW);
  ASSERT_NE(file, nullptr);
  IMemory* m = file->Load(1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetSize(), 0);
  m->Release();
}

TEST_F(QrdTest, FolderWithoutVolumes) {
  game_.Write("other.txt", "x");
  for (int kind = 0; kind < 5; ++kind) {
    IQRDFile2* file = loader_->GetFile(kind);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetLinkCount(), 0);
    EXPECT_FALSE(file->Exists(1));
    EXPECT_EQ(file->Load(1), nullptr);
  }
  EXPECT_EQ(loader_->GetFile(-1), nullptr);
  EXPECT_EQ(loader_->GetFile(5), nullptr);
  EXPECT_EQ(loader_->GetFile3(1), loader_->GetFile(1));
  EXPECT_FALSE(loader_->Reserved(0));
}

// Explorer names copies "コピー ～ name"; they never make the set.
const std::string kCopyBase =
    "\xE3\x82\xB3\xE3\x83\x94\xE3\x83\xBC \xEF\xBD\x9E ";  // UTF-8 host name

TEST_F(QrdTest, OnlyCopiesFailTheScanUntilASetAppears) {
  kinds_[kKindW].AddLinkedEntry(0, Entry("a", 4, 1));
  WriteSet(kCopyBase + "Game");
  EXPECT_EQ(loader_->GetFile(kKindW), nullptr);
  EXPECT_EQ(loader_->GetFile(kKindW), nullptr);
  // A failed scan is tried again on the next call.
  WriteSet("Game");
  IQRDFile2* file = loader_->GetFile(kKindW);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->GetVolumePath(0), "GameWA.QRD");
  EXPECT_TRUE(file->Exists(1));
}

TEST_F(QrdTest, CopiesBesideASetAreSkipped) {
  kinds_[kKindW].AddLinkedEntry(0, Entry("a", 4, 1));
  WriteSet("Zeta");
  kinds_[kKindW].AddLinkedEntry(0, Entry("b", 4, 2));
  WriteSet(kCopyBase + "Alpha");
  IQRDFile2* file = loader_->GetFile(kKindW);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->GetVolumePath(0), "ZetaWA.QRD");
  EXPECT_EQ(file->GetLinkCount(), tools::QrdLinkCountFor(1));
}

TEST_F(QrdTest, TheSetChosenDoesNotDependOnListingOrder) {
  kinds_[kKindW].AddLinkedEntry(0, Entry("a", 4, 1));
  // Byte order would put "BBB" first; the choice ignores ASCII case, as
  // Explorer's order does.
  WriteSet("BBB");
  WriteSet("aaa");
  IQRDFile2* file = loader_->GetFile(kKindW);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->GetVolumePath(0), "aaaWA.QRD");
}

TEST_F(QrdTest, ShortNameFailsTheScan) {
  game_.Write("A.QRD", "");
  EXPECT_EQ(loader_->GetFile(0), nullptr);
}

TEST_F(QrdTest, LoaderIdentifiersAndCounts) {
  for (const auto& guid :
       {qrdloader::kQRDLoaderGuid1, qrdloader::kQRDLoaderGuid2, qrdloader::kQRDLoaderGuid3}) {
    IQRDFileManager3* again = qrdloader::QueryQRDLoader(guid);
    EXPECT_EQ(again, loader_);
    if (again != nullptr) again->Release();
  }
  EXPECT_EQ(qrdloader::QueryQRDLoader(common::MakeGuid("{00000000-0000-0000-0000-000000000001}")),
            nullptr);
  IQRDFile2* file = loader_->GetFile(0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->AddRef(), 2);
  EXPECT_EQ(file->Release(), 1);
  EXPECT_EQ(file->Release(), 0);
  EXPECT_EQ(file->Release(), 0);  // never destroyed: the loader owns it
  EXPECT_EQ(file->GetLinkCount(), 0);
}

TEST_F(QrdTest, ToolExtractsAnEntry) {
  const QrdEntry e = Entry("se", 600, 3);
  kinds_[4].AddLinkedEntry(0, Entry("x", 10, 1));
  kinds_[4].AddLinkedEntry(2, e);
  WriteSet("Game");
  const std::string folder = game_.path().string();
  const std::string out = (game_.path() / "out.bin").string();
  std::vector<std::string> args = {"qrd", "extract", folder, "B", "2", "-o", out};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ASSERT_EQ(tools::Qrd(static_cast<int>(argv.size()), argv.data()), 0);
  EXPECT_EQ(game_.Read("out.bin"), std::string(e.data.begin(), e.data.end()));
  args[4] = "3";  // no entry
  EXPECT_EQ(tools::Qrd(static_cast<int>(argv.size()), argv.data()), 1);
}

// Damaged volumes: each case patches one written volume of kind W.
struct Damage {
  const char* what;
  char volume;  // 'A' or 'B'
  size_t at;
  std::vector<uint8_t> bytes;
  int32_t linkCount;  // -1: as written
  int32_t link;
  bool loads;
};

class QrdDamageTest : public QrdTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(QrdDamageTest, RefusedWithoutHugeAllocations) {
  const Damage& d = GetParam();
  QrdKindWriter& w = kinds_[kKindW];
  w.AddLinkedEntry(1, Entry("a", 100, 1));  // link 1: volume B slot 0
  w.SetSpareSlots(1, 1);
  w.links().push_back({2, 1});  // link 2: volume B slot 1, free
  const int volume = d.volume - 'A';
  WriteSet("Game");
  std::vector<uint8_t> bytes = w.BuildVolume(volume);
  ASSERT_LE(d.at + d.bytes.size(), bytes.size());
  std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + static_cast<ptrdiff_t>(d.at));
  WriteVolume(std::string("GameW") + d.volume + ".QRD", bytes);

  IQRDFile2* file = loader_->GetFile(kKindW);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetLinkCount(), d.linkCount < 0 ? tools::QrdLinkCountFor(2) : d.linkCount);
  IMemory* m = file->Load(d.link);
  EXPECT_EQ(m != nullptr, d.loads);
  if (m != nullptr) m->Release();
  common::CStringWrapper path;
  int32_t offset = 0, size = 0;
  EXPECT_EQ(file->GetEntryLocation(d.link, &path, &offset, &size), d.loads);
}

// Volume A: table in sector 0, link map in sector 1. Volume B: a table of two
// slots in sector 0, the entry at 256 (header size at 256, data size at 260).
INSTANTIATE_TEST_SUITE_P(
    Cases, QrdDamageTest,
    ::testing::Values(
        Damage{"MapEndBeforeStart", 'A', 3, {0, 0, 0}, 0, 1, false},
        Damage{"MapPastTheFile", 'A', 3, {0xFF, 0xFF, 0xFF}, 0, 1, false},
        Damage{"MapStartPastTheFile", 'A', 0, {0xF0, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF}, 0, 1, false},
        Damage{"VolumePastZ", 'A', 256, {27}, -1, 1, false},
        Damage{"SlotPastTheTable", 'A', 257, {85, 0}, -1, 1, false},
        Damage{"LastSlotOfTheTable", 'A', 257, {84, 0}, -1, 1, false},
        Damage{"TablePastTheFile", 'B', 0, {0xFF, 0xFF, 0x7F}, -1, 1, false},
        Damage{"SlotSectorPastTheFile", 'B', 3, {0x00, 0x10, 0x00}, -1, 2, false},
        Damage{"NegativeHeader", 'B', 256, {0xFF, 0xFF, 0xFF, 0xFF}, -1, 1, false},
        Damage{"HeaderPastTheFile", 'B', 256, {0x00, 0x10, 0x00, 0x00}, -1, 1, false},
        Damage{"NegativeDataSize", 'B', 260, {0xFF, 0xFF, 0xFF, 0xFF}, -1, 1, false},
        Damage{"DataSizePastTheFile", 'B', 260, {0x00, 0x00, 0x00, 0x40}, -1, 1, false},
        Damage{"DataSizeOneMore", 'B', 260, {101, 0, 0, 0}, -1, 1, false},
        Damage{"DataSizeOneLess", 'B', 260, {99, 0, 0, 0}, -1, 1, true}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qrd_test
