// The .wai and .bgi tables: their files named after volume 0 of the archives,
// the column rules and the defaults of a missing row or table.
#include "sound/sound_tables.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sound/fake_archive.h"
#include "tests/sound/sound_fixtures.h"
#include "tests/sound/sound_test_support.h"
#include "tests/support/test_support.h"
#include "tools/writers/kzt_writer.h"

namespace {

using soundtest::Held;

// Writes small tables into the game folder with the tools' own writers and reads them back through
// the engine's loaders, so each expectation covers the file format as well as the column rules.
class SoundTablesTest : public testsupport::GameFolderTest {
 protected:
  // Takes the values flat, row after row, and derives the row count from them: 12 values in 4
  // columns make 3 rows. The number of values must be a multiple of `columns`, which must not be
  // 0. `version` is a parameter so that a refused version can be written.
  void WriteKZ2(const std::string& name, int32_t columns, const std::vector<int32_t>& values,
                int32_t version = 1) {
    tools::Kz2Table table;
    table.version = version;
    table.numofDWORD = columns;
    table.numofLink = static_cast<int32_t>(values.size()) / columns;
    table.values = values;
    // The alias Bytes is declared further down in the class; that works because member function
    // bodies are compiled with the whole class in view.
    const Bytes bytes = tools::WriteKZ2(table);
    game_.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  // The text is scrambled before it is written, the form in which the tests hand it to the text
  // loader.
  void WriteKZT(const std::string& name, const std::string& text) {
    const Bytes bytes = tools::ScrambleKZT(text);
    game_.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  using Bytes = soundtest::Bytes;

  // The .wai tables are read through this binary loader and the .bgi tables through the text
  // loader below; Held releases both with the fixture.
  Held<IKZTLoader> kz2_{kzt::CreateKZTLoader(kzt::kBinaryLoaderGuid)};
  Held<IKZTLoader> text_{kzt::CreateKZTLoader(kzt::kTextLoaderGuid)};
};

TEST_F(SoundTablesTest, WaiRowsAndDefaults) {
  // Loop count, second column, group, volume.
  WriteKZ2("se.wai", 4, {3, 7, 2, 80, 0, 0, -1, 0, 1, 0, 4, -5});
  Held<pirra::CPLOVWAI> wai(new pirra::CPLOVWAI());
  ASSERT_TRUE(pirra::LoadWAITable(wai.get(), "se.wai", kz2_.get()));
  struct Row {
    int32_t n;
    bool has;
    int32_t loops, group, volume;
  };
  // Row 1 exists, so its stored loop count 0 is kept, while rows 3 and -1 do not exist and read
  // loop count 1, group -1 and volume 100.
  for (const Row& r : std::vector<Row>{{0, true, 3, 2, 80},
                                       {1, true, 0, -1, 100},  // volume 0 reads 100
                                       {2, true, 1, 4, 100},   // and so does -5
                                       {3, false, 1, -1, 100},
                                       {-1, false, 1, -1, 100}}) {
    SCOPED_TRACE(r.n);
    EXPECT_EQ(pirra::TableHasRow(wai.get(), r.n), r.has);
    EXPECT_EQ(pirra::GetTableLoopCount(wai.get(), r.n), r.loops);
    EXPECT_EQ(pirra::GetWAIGroup(wai.get(), r.n), r.group);
    EXPECT_EQ(pirra::GetWAIVolume(wai.get(), r.n), r.volume);
  }
  // Read from the row itself, to show that the column is stored and not mixed up with the group
  // beside it.
  EXPECT_EQ(wai->Find(0)->secondColumn, 7);

  // With three columns the last one is the group and there is no volume. The 50 of row 1 must
  // therefore come back as its group, and both volumes read 100.
  WriteKZ2("three.wai", 3, {2, 0, 3, 1, 0, 50});
  Held<pirra::CPLOVWAI> three(new pirra::CPLOVWAI());
  ASSERT_TRUE(pirra::LoadWAITable(three.get(), "three.wai", kz2_.get()));
  EXPECT_EQ(pirra::GetWAIVolume(three.get(), 0), 100);
  EXPECT_EQ(pirra::GetWAIVolume(three.get(), 1), 100);
  EXPECT_EQ(pirra::GetWAIGroup(three.get(), 1), 50);

  // Refused tables stay empty.
  WriteKZ2("five.wai", 5, {1, 2, 3, 4, 5});
  WriteKZ2("two.wai", 2, {1, 2});
  // Four columns as in the accepted table, so only the version can be the cause of the refusal.
  WriteKZ2("v2.wai", 4, {1, 2, 3, 4}, 2);
  // The last name is never written, which covers the file that cannot be opened.
  for (const char* name : {"five.wai", "two.wai", "v2.wai", "missing.wai"}) {
    SCOPED_TRACE(name);
    // A new table for each name, so that a row count of 0 cannot be hidden or faked by an earlier
    // load.
    Held<pirra::CPLOVWAI> refused(new pirra::CPLOVWAI());
    EXPECT_FALSE(pirra::LoadWAITable(refused.get(), name, kz2_.get()));
    EXPECT_EQ(refused->RowCount(), 0u);
  }
}

TEST_F(SoundTablesTest, BgiRowsAndDefaults) {
  // Each text row starts with its own index, which NumofDWORD does not count: the five columns
  // after it are loop count, loop start, loop end, group and volume. NumofLink promises four rows
  // but only three follow.
  WriteKZT("bgm.bgi",
           "Version = 1\nNumofLink = 4\nNumofDWORD = 5\n"
           "DWORD {\n"
           "  0, 0, 1000, 2000, 5, 60\n"
           "  1, 2, 0, 0, -1, -3\n"
           "  2, 1, 5, 6, 0, 0\n"
           "}\n");
  Held<pirra::CPLOVBGI> bgi(new pirra::CPLOVBGI());
  ASSERT_TRUE(pirra::LoadBGITable(text_.get(), bgi.get(), "bgm.bgi"));
  struct Row {
    int32_t n;
    bool has;
    int32_t loops, start, end, group, volume;
  };
  // Group 5 comes back as 1, while -1 and 0 are kept. Row 3 was announced but not filled, so it
  // exists with zeros and loops 0 times; row 4 does not exist and gets the defaults, loop count 1
  // and group -1.
  for (const Row& r : std::vector<Row>{{0, true, 0, 1000, 2000, 1, 60},  // group 5 stores 1
                                       {1, true, 2, 0, 0, -1, 100},      // volume -3 reads 100
                                       {2, true, 1, 5, 6, 0, 100},
                                       {3, true, 0, 0, 0, 0, 100},  // a row the file left empty
                                       {4, false, 1, 0, 0, -1, 100}}) {
    SCOPED_TRACE(r.n);
    EXPECT_EQ(pirra::TableHasRow(bgi.get(), r.n), r.has);
    EXPECT_EQ(pirra::GetTableLoopCount(bgi.get(), r.n), r.loops);
    EXPECT_EQ(pirra::GetBGILoopStart(bgi.get(), r.n), r.start);
    EXPECT_EQ(pirra::GetBGILoopEnd(bgi.get(), r.n), r.end);
    // Find returns null for a missing row, which the test maps to -1 to fit the same column of
    // expectations.
    const pirra::CBGIInfo* row = bgi->Find(r.n);
    EXPECT_EQ(row != nullptr ? row->group : -1, r.group);
    EXPECT_EQ(pirra::GetBGIVolume(bgi.get(), r.n), r.volume);
  }

  WriteKZT("v2.bgi", "Version = 2\nNumofLink = 1\nNumofDWORD = 1\nDWORD { 0, 1 }\n");
  Held<pirra::CPLOVBGI> refused(new pirra::CPLOVBGI());
  EXPECT_FALSE(pirra::LoadBGITable(text_.get(), refused.get(), "v2.bgi"));
  EXPECT_EQ(refused->RowCount(), 0u);
}

TEST_F(SoundTablesTest, TablesAreNamedAfterVolumeZero) {
  WriteKZ2("snd/SEWA.wai", 4, {4, 0, 2, 70});
  // A decoy: this file is a valid table too, but with loop count 0. Reading 2 further down proves
  // that the name with the extension was opened.
  WriteKZT("BGM", "Version = 1\nNumofLink = 1\nNumofDWORD = 3\nDWORD { 0, 0, 10, 20 }\n");
  WriteKZT("BGM.bgi", "Version = 1\nNumofLink = 1\nNumofDWORD = 3\nDWORD { 0, 2, 10, 20 }\n");
  Held<soundtest::FakeArchive> sounds(new soundtest::FakeArchive());
  Held<soundtest::FakeArchive> music(new soundtest::FakeArchive());
  // The archive names its volume with a backslash while the table was written with a slash, so the
  // load also depends on the separator being translated. Here the extension is replaced, not
  // appended.
  sounds->volumePath = "snd\\SEWA.QRD";
  music->volumePath = "BGM";  // no extension: the table's is appended
  EXPECT_EQ(pirra::SoundTablePath(sounds.get(), ".wai"), "snd\\SEWA.wai");
  EXPECT_EQ(pirra::SoundTablePath(music.get(), ".bgi"), "BGM.bgi");

  pirra::CPLOVWAI* wai = nullptr;
  pirra::CPLOVBGI* bgi = nullptr;
  ASSERT_TRUE(
      pirra::LoadSoundTables(sounds.get(), music.get(), kz2_.get(), text_.get(), &wai, &bgi));
  // The caller owns the tables it receives; from here Held releases them, which leaves the raw
  // pointers free to be reused below.
  Held<pirra::CPLOVWAI> heldWai(wai);
  Held<pirra::CPLOVBGI> heldBgi(bgi);
  EXPECT_EQ(pirra::GetTableLoopCount(wai, 0), 4);
  EXPECT_EQ(pirra::GetWAIVolume(wai, 0), 70);
  EXPECT_EQ(pirra::GetTableLoopCount(bgi, 0), 2);
  // A three-column .bgi: the loader's 0 puts the music in the master group.
  EXPECT_EQ(bgi->Find(0)->group, 0);
  EXPECT_EQ(pirra::GetBGIVolume(bgi, 0), 100);

  // No volume path: empty tables; a missing archive: nothing made.
  Held<soundtest::FakeArchive> bare(new soundtest::FakeArchive());
  // Overwrites both pointers with new tables. The earlier two are still owned by heldWai and
  // heldBgi.
  ASSERT_TRUE(pirra::LoadSoundTables(bare.get(), bare.get(), kz2_.get(), text_.get(), &wai, &bgi));
  EXPECT_EQ(wai->RowCount() + bgi->RowCount(), 0u);
  // No Held owns this second pair, so it is released by hand.
  wai->Release();
  bgi->Release();
  // Cleared first, so that the check after the refused load shows that nothing was stored.
  wai = nullptr;
  EXPECT_FALSE(pirra::LoadSoundTables(sounds.get(), nullptr, kz2_.get(), text_.get(), &wai, &bgi));
  EXPECT_EQ(wai, nullptr);
}

}  // namespace
