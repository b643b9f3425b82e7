#include "common/files.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug_output.h"
#include "tests/support/test_support.h"

namespace files_test {
namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

class FilesTest : public testsupport::GameFolderTest {
 protected:
  // The engine name of a host path outside the game folder.
  static std::string EngineName(const fs::path& host) {
    return platform::PathResolver::ToEngineForm(host.string());
  }
};

TEST_F(FilesTest, ListsAreSortedByteWiseAndFiltered) {
  for (const char* name : {"b", "B", "a", ".hidden", "\xE8\xA1\xA8" /* 表 */}) {
    game_.Write(std::string("list/") + name, "x");
  }
  game_.Write("list/sub/x", "x");
  game_.Write("list/.dot/x", "x");
  testsupport::TempFolder outside;
  const auto secret = outside.Write("secret", "x");
  fs::create_symlink(secret, game_.path() / "list" / "leak");
  fs::create_symlink(outside.path(), game_.path() / "list" / "leakdir");

  std::vector<std::string> names{"stale"};
  common::ListFiles("list", names);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b", Bytes({0x95, 0x5C})}));
  common::ListFolders("list", names);
  EXPECT_EQ(names, (std::vector<std::string>{".dot", "sub"}));
  common::ListFiles(EngineName(game_.path() / "list"), names);
  EXPECT_EQ(names.size(), 4u);
  common::ListFiles("missing", names);
  EXPECT_TRUE(names.empty());

  common::CFindFile find;
  std::string name;
  ASSERT_TRUE(find.First("list\\?", name));
  std::vector<std::string> found{name};
  while (find.Next(name)) found.push_back(name);
  EXPECT_EQ(found.size(), 4u);  // "?" is one character, two-byte ones too
  EXPECT_FALSE(find.First("list\\*.none", name));
  EXPECT_FALSE(find.Next(name));
}

TEST_F(FilesTest, BinaryFileReadsWithinItsSize) {
  // "CSD" NUL, 0x12345678, "hello" NUL, "abc" with no NUL
  game_.Write("data.bin", std::string("CSD\0\x78\x56\x34\x12hello\0abc", 17));
  common::CBinaryFile f;
  ASSERT_TRUE(f.Open("DATA.BIN"));
  EXPECT_EQ(f.size, 17u);
  std::string text;
  int32_t value = 0;
  ASSERT_TRUE(f.ReadTag(text));
  EXPECT_EQ(text, "CSD");
  ASSERT_TRUE(f.ReadInt32(value));
  EXPECT_EQ(value, 0x12345678);
  ASSERT_TRUE(f.ReadCString(text));
  EXPECT_EQ(text, "hello");
  EXPECT_FALSE(f.ReadCString(text));  // ends before a NUL
  EXPECT_EQ(f.position, 17u);
  EXPECT_FALSE(f.ReadTag(text));

  EXPECT_FALSE(f.Seek(17));
  ASSERT_TRUE(f.Seek(16));
  char c = 0;
  ASSERT_TRUE(f.Read(&c, 1));
  EXPECT_EQ(c, 'c');
  EXPECT_FALSE(f.Read(&c, 1));
  // position + n must not wrap around 32 bits into a "fitting" read.
  ASSERT_TRUE(f.Seek(1));
  EXPECT_FALSE(f.Read(&c, 0xFFFFFFFFu));
  EXPECT_EQ(f.position, 1u);
  EXPECT_FALSE(f.Write("x", 1));
  EXPECT_TRUE(f.Close());
  EXPECT_TRUE(f.Close());
  EXPECT_FALSE(f.Read(&c, 1));
}

// An entry read from a file's position into bytes or a new buffer: the bytes the file
// holds there, an ask between pieces, and, given up or running past the file, nothing
// read and nothing sized for the claim.
TEST_F(FilesTest, AnEntryIsReadInPiecesThatAsk) {
  constexpr uint32_t kPiece = static_cast<uint32_t>(platform::kReadPiece);
  std::string text(3 * kPiece + 40, '\0');
  for (size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('a' + k % 23);
  game_.Write("entries", text);
  common::CBinaryFile f;
  ASSERT_TRUE(f.Open("entries"));
  ASSERT_TRUE(f.Seek(30));
  const uint32_t n = 2 * kPiece + 5;
  int asks = 0;
  common::ReadBytes bytes;
  ASSERT_TRUE(f.Read(bytes, n, [&] { return ++asks < 0; }));
  EXPECT_EQ(std::string(bytes.data(), bytes.data() + bytes.size()), text.substr(30, n));
  EXPECT_EQ(asks, 2);
  EXPECT_EQ(f.position, 30 + n);

  ASSERT_TRUE(f.Seek(5));
  IMemory* memory = common::ReadMemory(f, n, [&] { return ++asks < 0; });
  ASSERT_NE(memory, nullptr);
  ASSERT_EQ(memory->GetSize(), static_cast<int32_t>(n));
  EXPECT_EQ(std::string(memory->GetData(), memory->GetData() + n), text.substr(5, n));
  memory->Release();

  // Given up at the second ask: nothing.
  ASSERT_TRUE(f.Seek(0));
  asks = 0;
  EXPECT_EQ(common::ReadMemory(f, n, [&] { return ++asks == 2; }), nullptr);
  EXPECT_EQ(asks, 2);
  ASSERT_TRUE(f.Seek(0));
  EXPECT_FALSE(f.Read(bytes, n, [] { return true; }));
  EXPECT_TRUE(bytes.empty());
  // A claim past the file: refused before a byte is read or sized.
  ASSERT_TRUE(f.Seek(10));
  EXPECT_FALSE(f.Read(bytes, static_cast<uint32_t>(text.size()), {}));
  EXPECT_EQ(common::ReadMemory(f, 0xFFFFFFF0u, {}), nullptr);
  EXPECT_EQ(f.position, 10u);
  EXPECT_EQ(bytes.capacity(), 0u);
  // An empty read is a buffer of nothing.
  memory = common::ReadMemory(f, 0, {});
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->GetSize(), 0);
  memory->Release();
}

TEST_F(FilesTest, BinaryFileWritesOnClose) {
  common::CBinaryFile f;
  ASSERT_TRUE(f.Create("new.bin"));
  EXPECT_EQ(f.size, common::CBinaryFile::kNoSize);
  ASSERT_TRUE(f.WriteInt32(-2));
  ASSERT_TRUE(f.WriteString("ab", true));
  ASSERT_TRUE(f.WriteString("", false));
  EXPECT_EQ(f.position, 7u);
  EXPECT_FALSE(fs::exists(game_.path() / "new.bin"));
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(game_.Read("new.bin"), std::string("\xFE\xFF\xFF\xFF"
                                               "ab\0",
                                               7));
  EXPECT_EQ(common::GetFileSizeByPath("new.bin"), 7u);
  EXPECT_EQ(common::GetFileSizeByPath("none.bin"), 0u);
}

TEST_F(FilesTest, WholeFiles) {
  game_.Write("empty", "");
  std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_TRUE(common::ReadWholeFile("empty", bytes));
  EXPECT_TRUE(bytes.empty());

  ASSERT_TRUE(common::WriteWholeFile({'o', 'k'}, "x"));
  ASSERT_TRUE(common::ReadWholeFile("X", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'o', 'k'}));
  ASSERT_TRUE(common::WriteWholeFile({}, "x"));
  EXPECT_EQ(game_.Read("x"), "");
}

TEST_F(FilesTest, FailedWritesKeepTheOldFile) {
  // The temporary file beside a name this long exceeds the host's name limit,
  // which stops the write even for root.
  const std::string longName(245, 'n');
  const std::string old = std::string("old\0contents", 12);
  game_.Write(longName, old);
  game_.Write("folder/inside", "x");

  for (const std::string& target : {longName, std::string("folder")}) {
    EXPECT_FALSE(common::WriteWholeFile({'n', 'e', 'w'}, target)) << target;
    common::CBinaryFile f;
    if (f.Create(target)) {
      f.Write("new", 3);
      EXPECT_FALSE(f.Close()) << target;
    }
  }
  EXPECT_EQ(game_.Read(longName), old);
  EXPECT_TRUE(fs::is_directory(game_.path() / "folder"));
  EXPECT_EQ(game_.Read("folder/inside"), "x");
  for (const auto& e : fs::directory_iterator(game_.path())) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);
  }
}

TEST_F(FilesTest, RefusedNamesFailLikeMissingFiles) {
  testsupport::TempFolder outside;
  const auto file = outside.Write("x", "secret");
  const std::string names[] = {
      "..\\" + outside.path().filename().string() + "\\x",
      EngineName(file),
      "C:\\x",
  };
  for (const std::string& name : names) {
    common::CBinaryFile f;
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(f.Open(name)) << name;
    EXPECT_FALSE(common::ReadWholeFile(name, bytes)) << name;
    EXPECT_FALSE(common::PathExists(name)) << name;
    EXPECT_FALSE(common::WriteWholeFile({'w'}, name)) << name;
    EXPECT_FALSE(common::CreateFolderPath(name + "dir")) << name;
    EXPECT_FALSE(common::DeleteFileByPath(name)) << name;
  }
  EXPECT_EQ(outside.Read("x"), "secret");
}

// Writes by engine name follow a link only to a target inside the allowed folders
// (which gets the new bytes; the link stays). A link leading out, to nothing or in
// a loop is refused with its reason: link and target stay as they were.
TEST_F(FilesTest, WritesThroughLinksStayInsideTheAllowedFolders) {
  testsupport::TempFolder outside;
  outside.Write("o.sav", "outside");
  game_.Write("real.sav", "old");
  fs::create_symlink("real.sav", game_.path() / "in.sav");
  fs::create_symlink(outside.path() / "o.sav", game_.path() / "out.sav");
  fs::create_symlink("missing.sav", game_.path() / "dangling.sav");
  fs::create_symlink("loop.sav", game_.path() / "loop.sav");
  std::vector<std::string> log;
  platform::SetDebugOutputObserver([&log](std::string_view line) { log.emplace_back(line); });
  const struct {
    const char* name;
    bool written;
    const char* why;
  } kCases[] = {
      {"in.sav", true, nullptr},
      {"out.sav", false, "outside the allowed folders"},
      {"dangling.sav", false, "a symbolic link to nothing"},
      {"loop.sav", false, "a loop of symbolic links"},
  };
  for (const auto& c : kCases) {
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (whole ? " whole" : " by CBinaryFile"));
      log.clear();
      bool written = false;
      if (whole) {
        written = common::WriteWholeFile({'n', 'e', 'w'}, c.name);
      } else {
        common::CBinaryFile f;
        written = f.Create(c.name) && f.Write("new", 3) && f.Close();
      }
      EXPECT_EQ(written, c.written);
      EXPECT_TRUE(fs::is_symlink(game_.path() / c.name));
      if (c.why != nullptr) {
        EXPECT_EQ(log,
                  std::vector<std::string>{std::string("path refused (") + c.why + "): " + c.name});
      }
    }
  }
  platform::SetDebugOutputObserver(nullptr);
  EXPECT_EQ(game_.Read("real.sav"), "new");
  EXPECT_EQ(outside.Read("o.sav"), "outside");
  EXPECT_FALSE(fs::exists(game_.path() / "missing.sav"));
}

// A delete removes the name: a link goes as a link wherever it leads, and what it
// points to stays. A folder, or a link to one, is no file.
TEST_F(FilesTest, DeleteRemovesTheNameNeverTheTarget) {
  testsupport::TempFolder outside;
  outside.Write("o.txt", "o");
  outside.Write("od/y.txt", "y");
  const struct {
    const char* name;
    bool removed;
    const char* gone;  // the host entry that goes
  } kCases[] = {
      {"link.txt", true, "link.txt"},
      {"LINK.TXT", true, "link.txt"},
      {"outlink.txt", true, "outlink.txt"},
      {"dangling", true, "dangling"},
      {"loop", true, "loop"},
      {"dirlink", false, ""},
      {"outdir", false, ""},
      {"dirlink\\x.txt", true, "dir/x.txt"},
      {"outdir\\y.txt", false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const char* entry : {"link.txt", "outlink.txt", "dangling", "loop", "dirlink", "outdir"})
      fs::remove(game_.path() / entry);
    game_.Write("target.txt", "t");
    game_.Write("dir/x.txt", "x");
    fs::create_symlink("target.txt", game_.path() / "link.txt");
    fs::create_symlink(outside.path() / "o.txt", game_.path() / "outlink.txt");
    fs::create_symlink("missing", game_.path() / "dangling");
    fs::create_symlink("loop", game_.path() / "loop");
    fs::create_directory_symlink("dir", game_.path() / "dirlink");
    fs::create_directory_symlink(outside.path() / "od", game_.path() / "outdir");
    platform::Paths().InvalidateAll();

    EXPECT_EQ(common::DeleteFileByPath(c.name), c.removed);
    for (const char* entry : {"target.txt", "dir/x.txt", "link.txt", "outlink.txt", "dangling",
                              "loop", "dirlink", "outdir"}) {
      EXPECT_EQ(fs::exists(fs::symlink_status(game_.path() / entry)), std::string(entry) != c.gone)
          << entry;
    }
    EXPECT_EQ(game_.Read("target.txt"), "t");
    EXPECT_EQ(outside.Read("o.txt"), "o");
    EXPECT_EQ(outside.Read("od/y.txt"), "y");
  }
}

TEST_F(FilesTest, ExistenceTests) {
  game_.Write("dir/File.txt", "x");
  game_.Write("dir/.hidden", "x");
  const struct {
    std::string path;
    bool exists, file, folder;
  } cases[] = {
      {"dir\\file.TXT", true, true, false},
      {"DIR", true, false, true},
      {"dir\\.hidden", true, true, false},
      {"dir\\*.txt", true, true, false},
      {"dir\\*.none", false, false, false},
      {"dir\\", false, false, false},
      {"dir/", false, false, false},
      {"", false, false, false},
      {"missing", false, false, false},
      {"C:\\", false, false, false},
      {EngineName(game_.path() / "dir"), true, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::PathExists(c.path), c.exists) << c.path;
    EXPECT_EQ(common::FileExists(c.path), c.file) << c.path;
    EXPECT_EQ(common::FolderExists(c.path), c.folder) << c.path;
    EXPECT_FALSE(common::IsSystemFile(c.path)) << c.path;
  }
}

// Every file written into the save folder gets the folders it lacks first, the save
// folder itself included (a fresh account, or one whose folder was removed), by both
// writers; files elsewhere do not, and neither does a name once the resolver forgot
// the save folder.
TEST_F(FilesTest, WritesIntoTheSaveFolderMakeItsMissingFolders) {
  testsupport::TempFolder account;
  const fs::path save = account.path() / "RozevUzor" / "Game";
  platform::Paths().AddAllowedRoot(save.string());
  platform::Paths().SetSaveFolder(save.string());
  const std::string root = EngineName(save) + "\\";
  using Writer = std::function<bool(const std::string& name, const std::string& text)>;
  const std::pair<const char*, Writer> writers[] = {
      {"WriteWholeFile",
       [](const std::string& name, const std::string& text) {
         return common::WriteWholeFile({text.begin(), text.end()}, name);
       }},
      {"CBinaryFile",
       [](const std::string& name, const std::string& text) {
         common::CBinaryFile file;
         return file.Create(name) && file.Write(text.data(), static_cast<uint32_t>(text.size())) &&
                file.Close();
       }},
  };
  for (const auto& [writer, write] : writers) {
    SCOPED_TRACE(writer);
    fs::remove_all(account.path() / "RozevUzor");
    const struct {
      std::string name;
      fs::path made;
    } cases[] = {
        {"SaveData\\a.sav", save / "SaveData" / "a.sav"},  // the save folder too
        {"SaveData\\sub/deep\\b.sav", save / "SaveData" / "sub" / "deep" / "b.sav"},
        {"savedata\\c.sav", save / "SaveData" / "c.sav"},  // the folder as it is named
        {"d.sav", save / "d.sav"},
    };
    for (const auto& c : cases) {
      for (const std::string text : {"one", "two"}) {  // made, then found
        ASSERT_TRUE(write(root + c.name, text)) << c.name;
        std::ifstream in(c.made, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text) << c.name;
      }
    }
    // The resolver sees what was made.
    std::vector<std::string> names;
    ASSERT_TRUE(common::ListFiles(root + "SaveData", names));
    EXPECT_EQ(names, (std::vector<std::string>{"a.sav", "c.sav"}));
    EXPECT_TRUE(common::FolderExists(root + "SaveData\\sub\\deep"));
    // A file where a folder would go stops the write; nothing else is made.
    EXPECT_FALSE(write(root + "d.sav\\x", "x"));
    EXPECT_TRUE(fs::is_regular_file(save / "d.sav"));
    // The game folder is not the save folder.
    EXPECT_FALSE(write("missing\\x.sav", "x"));
    EXPECT_FALSE(fs::exists(game_.path() / "missing"));
  }
  platform::Paths().SetSaveFolder("");
  EXPECT_FALSE(common::WriteWholeFile({'x'}, root + "later\\x.sav"));
  EXPECT_FALSE(fs::exists(save / "later"));
}

TEST_F(FilesTest, CreateFolderPath) {
  game_.Write("file.txt", "x");
  EXPECT_TRUE(common::CreateFolderPath("a\\b\\c"));
  EXPECT_TRUE(fs::is_directory(game_.path() / "a" / "b" / "c"));
  EXPECT_TRUE(common::FolderExists("a\\b\\c"));
  EXPECT_TRUE(common::CreateFolderPath("A\\B"));
  EXPECT_TRUE(common::CreateFolderPath(EngineName(game_.path() / "abs" / "x")));
  EXPECT_TRUE(fs::is_directory(game_.path() / "abs" / "x"));
  EXPECT_TRUE(common::CreateFolderPath("C:\\"));
  EXPECT_FALSE(common::CreateFolderPath("file.txt"));
  EXPECT_FALSE(common::CreateFolderPath("file.txt\\sub"));
  EXPECT_FALSE(common::CreateFolderPath(""));

  EXPECT_TRUE(common::DeleteFileByPath("FILE.TXT"));
  EXPECT_FALSE(common::FileExists("file.txt"));
}

}  // namespace
}  // namespace files_test
