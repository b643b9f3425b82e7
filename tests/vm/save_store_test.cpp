#include "vm/saves/save_store.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/compression.h"
#include "platform/files/path_resolver.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using trov3vm::SaveImage;

// What a resume save holds, roughly: a few fields with strings between.
const std::string kImage = std::string("RSM\0\x02\0\0\0", 8) + std::string(300, 'z') + "end";

std::string Text(const uint8_t* data, size_t n) {
  return std::string(reinterpret_cast<const char*>(data), n);
}

std::string Deflate(const std::string& bytes, int level) {
  ICompressor* coder = selk::CreateCompressor(level);
  IMemory* packed = coder->Compress(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::string out = Text(packed->GetData(), static_cast<size_t>(packed->GetSize()));
  packed->Release();
  coder->Release();
  return out;
}

std::string Gd(int major, int minor, int32_t stored, const std::string& stream) {
  const auto v = static_cast<uint32_t>(stored);
  return Bytes({'G', 'D', major, minor, static_cast<int>(v & 0xFF), static_cast<int>(v >> 8 & 0xFF),
                static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 24)}) +
         stream;
}

class SaveStoreTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    ASSERT_TRUE(compression_.Init());
    // As the system passes it: absolute, and not created yet on a fresh install; the
    // save folder, whose missing folders a write makes.
    folder_ = platform::PathResolver::ToEngineForm((game_.path() / "SaveData").string());
    platform::Paths().SetSaveFolder((game_.path() / "SaveData").string());
  }

  static void Fill(SaveImage& image, const std::string& bytes) {
    image.Free();
    ASSERT_TRUE(image.WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size())));
  }

  // The stored image, or "<failed>".
  std::string ReadBack(const std::string& name, bool compressed) {
    SaveImage image;
    if (!store_.Read(name, folder_, image, compressed)) return "<failed>";
    EXPECT_EQ(image.cursor, 0);
    return Text(image.buffer.data, image.buffer.size);
  }

  std::string OnDisk(const std::string& relative) const {
    return game_.Read("SaveData/" + relative);
  }
  bool IsFile(const std::string& relative) const {
    return fs::is_regular_file(game_.path() / "SaveData" / relative);
  }

  trov3vm::SaveCompression compression_;
  trov3vm::SaveStore store_{&compression_};
  std::string folder_;
};

TEST_F(SaveStoreTest, NamesReachTheirDevice) {
  struct Case {
    const char* name;
    bool inMemory;
  };
  // The prefix counts only at the start and only in this spelling; anything
  // after it is part of a memory name, not a path.
  for (const Case c :
       {Case{"<memory>", true}, Case{"<memory>a\\..\\..\\x", true}, Case{"<MEMORY>x", false},
        Case{"a<memory>", false}, Case{"slot01.sav", false}}) {
    SCOPED_TRACE(c.name);
    SaveImage image;
    Fill(image, kImage);
    EXPECT_FALSE(store_.Exists(folder_, c.name));
    ASSERT_TRUE(store_.Write(folder_, c.name, image, true));
    EXPECT_TRUE(store_.Exists(folder_, c.name));
    EXPECT_EQ(store_.memoryFiles.count(c.name), c.inMemory ? 1u : 0u);
    EXPECT_EQ(IsFile(c.name), !c.inMemory);
    if (!c.inMemory) {
      EXPECT_EQ(OnDisk(c.name).substr(0, 4), "GD\x01\x01");
    }
    EXPECT_EQ(ReadBack(c.name, true), kImage);

    EXPECT_TRUE(store_.Delete(folder_, c.name));
    EXPECT_FALSE(store_.Exists(folder_, c.name));
    EXPECT_FALSE(IsFile(c.name));
    EXPECT_EQ(ReadBack(c.name, true), "<failed>");
    EXPECT_TRUE(store_.Delete(folder_, c.name));  // missing everywhere
  }
}

TEST_F(SaveStoreTest, AFolderOfTheNameIsNoSave) {
  fs::create_directories(game_.path() / "SaveData" / "dir");
  EXPECT_FALSE(store_.Exists(folder_, "dir"));
  EXPECT_TRUE(store_.Delete(folder_, "dir"));
  EXPECT_TRUE(fs::is_directory(game_.path() / "SaveData" / "dir"));
}

TEST_F(SaveStoreTest, CopyKeepsEachDevicesForm) {
  // Disk sources are stored-block streams, so a disk copy that recompressed
  // them would not be byte-identical.
  const std::string stored = Gd(1, 1, static_cast<int32_t>(kImage.size()), Deflate(kImage, 0));
  struct Case {
    const char* source;
    const char* destination;
  };
  for (const Case c : {Case{"src", "dst"}, Case{"src", "<memory>dst"},
                       Case{"<memory>src", "sub\\dst"}, Case{"<memory>src", "<memory>dst"}}) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.destination);
    store_.memoryFiles.clear();
    if (store_.IsMemoryName(c.source)) {
      store_.memoryFiles[c.source].assign(kImage.begin(), kImage.end());
    } else {
      game_.Write("SaveData/src", stored);
    }
    ASSERT_TRUE(store_.Copy(c.destination, folder_, c.source));

    if (store_.IsMemoryName(c.destination)) {
      const std::vector<uint8_t>& bytes = store_.memoryFiles[c.destination];
      EXPECT_EQ(Text(bytes.data(), bytes.size()), kImage);
    } else if (store_.IsMemoryName(c.source)) {
      EXPECT_EQ(OnDisk("sub/dst").substr(0, 4), "GD\x01\x01");
      EXPECT_EQ(ReadBack(c.destination, true), kImage);
    } else {
      EXPECT_EQ(OnDisk(c.destination), stored);
    }
    EXPECT_EQ(ReadBack(c.source, !store_.IsMemoryName(c.source)), kImage);  // untouched
  }
  EXPECT_FALSE(store_.Copy("dst2", folder_, "missing"));
  EXPECT_FALSE(store_.Copy("dst2", folder_, "<memory>missing"));
  EXPECT_FALSE(IsFile("dst2"));
}

TEST_F(SaveStoreTest, EmptySaves) {
  SaveImage empty;
  ASSERT_TRUE(store_.Write(folder_, "<memory>0", empty, true));
  EXPECT_EQ(ReadBack("<memory>0", true), "");
  ASSERT_TRUE(store_.Copy("<memory>1", folder_, "<memory>0"));
  EXPECT_EQ(ReadBack("<memory>1", true), "");

  // A "GD" file of an empty image is written but never read back.
  ASSERT_TRUE(store_.Write(folder_, "zero", empty, true));
  EXPECT_EQ(OnDisk("zero").substr(0, 8), Bytes({'G', 'D', 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(ReadBack("zero", true), "<failed>");
  ASSERT_TRUE(store_.Write(folder_, "raw", empty, false));
  EXPECT_EQ(ReadBack("raw", false), "");
}

TEST_F(SaveStoreTest, BadGdFilesAreRefused) {
  const auto n = static_cast<int32_t>(kImage.size());
  const std::string stream = Deflate(kImage, 1);
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"empty", ""},
      {"shorter than the header", Gd(1, 1, n, "").substr(0, 7)},
      {"tag", "GX" + Gd(1, 1, n, stream).substr(2)},
      {"major", Gd(2, 1, n, stream)},
      {"minor", Gd(1, 0, n, stream)},
      {"stored length 0", Gd(1, 1, 0, Deflate("", 1))},
      {"negative length", Gd(1, 1, -1, stream)},
      {"stream shorter than the length", Gd(1, 1, n + 1, stream)},
      {"stream longer than the length", Gd(1, 1, n - 1, stream)},
      {"truncated stream", Gd(1, 1, n, stream.substr(0, stream.size() - 4))},
      {"impossible length", Gd(1, 1, 0x7FFFFFFF, stream)},
  };
  ASSERT_EQ(ReadBack("ok", true), "<failed>");
  game_.Write("SaveData/ok", Gd(1, 1, n, stream));
  ASSERT_EQ(ReadBack("ok", true), kImage);
  for (const Case& c : cases) {
    game_.Write("SaveData/bad", c.file);
    EXPECT_EQ(ReadBack("bad", true), "<failed>") << c.what;
  }
}

TEST_F(SaveStoreTest, NamesLeavingTheSaveFolderAreRefused) {
  // Reachable through the game folder, were the names not refused.
  game_.Write("x", "outside");
  SaveImage image;
  Fill(image, kImage);
  store_.memoryFiles["<memory>ok"].assign(kImage.begin(), kImage.end());
  for (const char* name : {"..\\x", "a\\..\\..\\x", "../x", "sub/..", "C:\\x", "c:x", "\\abs",
                           "/abs", "\\\\server\\x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(store_.Write(folder_, name, image, true));
    EXPECT_FALSE(store_.Write(folder_, name, image, false));
    EXPECT_EQ(ReadBack(name, true), "<failed>");
    EXPECT_EQ(ReadBack(name, false), "<failed>");
    EXPECT_FALSE(store_.Exists(folder_, name));
    EXPECT_FALSE(store_.Delete(folder_, name));
    EXPECT_FALSE(store_.Copy(name, folder_, "<memory>ok"));
    EXPECT_FALSE(store_.Copy("<memory>new", folder_, name));
  }
  EXPECT_EQ(game_.Read("x"), "outside");
  EXPECT_EQ(store_.memoryFiles.count("<memory>new"), 0u);
  EXPECT_FALSE(fs::exists(game_.path() / "SaveData"));
}

TEST_F(SaveStoreTest, SubfoldersAreCreatedOnWrite) {
  SaveImage image;
  Fill(image, kImage);
  // 表 ends in byte 0x5C: not a separator, so "表.." is no ".." component.
  const std::string sjis = Bytes({0x95, 0x5C}) + "..\\s";
  for (const std::string& name : {std::string("sub\\file"), std::string("a/b\\c/file"), sjis}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(store_.Write(folder_, name, image, true));
    EXPECT_TRUE(store_.Exists(folder_, name));
    EXPECT_EQ(ReadBack(name, true), kImage);
  }
  EXPECT_TRUE(IsFile("sub/file"));
  EXPECT_TRUE(IsFile("a/b/c/file"));
  EXPECT_TRUE(IsFile("\xE8\xA1\xA8../s"));  // 表.. in UTF-8
}

TEST_F(SaveStoreTest, AFailedWriteKeepsThePreviousSave) {
  // Long enough that the temporary name beside it cannot be made.
  const std::string name(250, 'n');
  const std::string old = Gd(1, 1, 3, Deflate("old", 1));
  game_.Write("SaveData/" + name, old);
  ASSERT_EQ(ReadBack(name, true), "old");
  SaveImage image;
  Fill(image, kImage);
  EXPECT_FALSE(store_.Write(folder_, name, image, true));
  EXPECT_FALSE(store_.Write(folder_, name, image, false));
  EXPECT_FALSE(store_.Copy(name, folder_, "<memory>missing"));
  store_.memoryFiles["<memory>m"].assign(kImage.begin(), kImage.end());
  EXPECT_FALSE(store_.Copy(name, folder_, "<memory>m"));
  EXPECT_EQ(OnDisk(name), old);
}

TEST_F(SaveStoreTest, CompressionNeedsItsCoders) {
  trov3vm::SaveCompression none;
  game_.Write("SaveData/ok", Gd(1, 1, 3, Deflate("abc", 1)));
  trov3vm::CVMBufferHolder out;
  EXPECT_FALSE(none.ReadFile(folder_ + "\\ok", out.buffer));
  EXPECT_FALSE(none.WriteFile(folder_ + "\\new", "abc", 3));
  ASSERT_TRUE(compression_.ReadFile(folder_ + "\\ok", out.buffer));
  EXPECT_EQ(Text(out.buffer.data, out.buffer.size), "abc");
}

}  // namespace
