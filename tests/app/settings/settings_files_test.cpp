#include "app/settings_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace settings_files_test {
namespace {

using testsupport::Bytes;
using namespace trov0;

constexpr char kFolder[] = "SaveData\\";

std::span<const uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Little-endian int32 as four bytes.
std::string I32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return Bytes({int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF), int(u >> 24)});
}

std::string Header(const char* tag, int32_t version) {
  return std::string(tag) + std::string(1, '\0') + I32(version);
}

// A record unlike the defaults in every field, to see which fields a load sets.
WindowSetting Odd() {
  WindowSetting s;
  s.keepDesktop = false;
  s.presentFilter = 7;
  s.vsync = true;
  s.restorePlacement = true;
  s.minimizeOnDeactivate = false;
  s.confirmReset = false;
  s.confirmExit = false;
  s.startInFullScreen = true;
  s.windowX = 11;
  s.windowY = 22;
  s.clientWidth = 33;
  s.clientHeight = 44;
  return s;
}

class SettingsFilesTest : public testsupport::GameFolderTest {
 protected:
  // The game folder is the save folder, as in the game-folder mode: a settings file's
  // missing folder is made by its writer.
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::Paths().SetSaveFolder(game_.path().string());
  }
  // As a message shows it: the host's own separators.
  std::string Shown(const char* name) const { return std::string("SaveData/") + name; }
  void WriteFile(const char* name, const std::string& bytes) {
    game_.Write(std::string("SaveData/") + name, bytes);
  }
  std::string ReadFile(const char* name) const {
    return game_.Read(std::string("SaveData/") + name);
  }
  bool Exists(const char* name) const {
    return std::filesystem::exists(game_.path() / "SaveData" / name);
  }
  std::vector<std::string> Utf8Messages() {
    std::vector<std::string> texts;
    for (const auto& t : TakeMessages()) texts.push_back(platform::SjisToUtf8Lossy(t));
    return texts;
  }
};

// ---------------------------------------------------------------------------
// "WindowSetting.sav"

TEST(WindowSettingFormatTest, VersionFourIsFiftyBytesInTableOrder) {
  WindowSetting s;
  s.keepDesktop = false;
  s.presentFilter = 1;
  s.vsync = true;
  s.restorePlacement = true;
  s.minimizeOnDeactivate = false;
  s.confirmReset = true;
  s.confirmExit = false;
  s.startInFullScreen = true;
  s.windowX = -5;
  s.windowY = 0x01020304;
  s.clientWidth = 800;
  s.clientHeight = 600;
  const std::string expected =
      Bytes({'Z',  'W',  'V',  0,    4,    0, 0, 0,    // tag, version
             0,    0,    0,    0,    1,    0, 0, 0,    // keep-desktop, filter
             1,    0,    0,    0,    1,    0, 0, 0,    // vsync, restore placement
             0,    0,    0,    0,                      // minimize on deactivate
             1,    0,                                  // confirm reset, exit
             1,    0,    0,    0,                      // start in full screen
             0xFB, 0xFF, 0xFF, 0xFF,                   // x
             4,    3,    2,    1,                      // y
             0x20, 3,    0,    0,    0x58, 2, 0, 0});  // width, height
  ASSERT_EQ(expected.size(), kWindowSettingSize);
  EXPECT_EQ(Text(SerializeWindowSetting(s)), expected);

  WindowSetting back;
  EXPECT_TRUE(ParseWindowSetting(Span(expected), back));
  EXPECT_EQ(back, s);
}

struct WindowParseCase {
  const char* what;
  std::string bytes;
  bool ok;
  WindowSetting expected;  // starting from Odd()
};

TEST(WindowSettingFormatTest, OlderVersionsAndDamagedFiles) {
  const std::string tail = I32(1) + I32(10) + I32(20) + I32(640) + I32(480);  // full screen .. h
  WindowSetting older = Odd();  // what a version-2 file gives
  older.keepDesktop = true;
  older.presentFilter = 1;
  older.vsync = true;
  older.restorePlacement = false;
  older.minimizeOnDeactivate = true;
  older.confirmReset = older.confirmExit = true;
  older.startInFullScreen = true;
  older.windowX = 10;
  older.windowY = 20;
  older.clientWidth = 640;
  older.clientHeight = 480;
  WindowSetting version0 = older;
  version0.vsync = false;
  WindowSetting badByte = Odd();  // a confirmation byte of 2
  badByte.keepDesktop = true;
  badByte.presentFilter = 0;
  badByte.vsync = badByte.restorePlacement = badByte.minimizeOnDeactivate = false;
  badByte.confirmReset = false;
  badByte.confirmExit = true;
  badByte.startInFullScreen = false;
  badByte.windowX = badByte.windowY = 1;
  badByte.clientWidth = badByte.clientHeight = 2;
  WindowSetting cut = Odd();  // a version-4 file cut inside the window y
  cut.keepDesktop = true;
  cut.presentFilter = 0;
  cut.vsync = cut.restorePlacement = cut.minimizeOnDeactivate = false;
  cut.confirmReset = cut.confirmExit = true;
  cut.startInFullScreen = false;
  cut.windowX = 5;

  const std::string v4Head =
      Header("ZWV", 4) + I32(5) + I32(0) + I32(0) + I32(0) + I32(0);  // keep .. minimize
  const std::vector<WindowParseCase> cases = {
      {"version 2, 44 bytes", Header("ZWV", 2) + I32(5) + I32(1) + I32(-1) + I32(0) + tail, true,
       older},
      {"version 0, 36 bytes", Header("ZWV", 0) + I32(5) + I32(1) + tail, true, version0},
      {"version 5 is refused untouched", Header("ZWV", 5) + std::string(42, '\0'), false, Odd()},
      {"a negative version is refused", Header("ZWV", -1) + std::string(42, '\0'), false, Odd()},
      {"another tag", Header("ZWX", 4) + std::string(42, '\0'), false, Odd()},
      {"no NUL after the tag", "ZWV", false, Odd()},
      {"empty", "", false, Odd()},
      {"confirmation byte 2 reads false",
       v4Head + Bytes({2, 1}) + I32(0) + I32(1) + I32(1) + I32(2) + I32(2), true, badByte},
      {"cut short keeps what was read", v4Head + Bytes({1, 1}) + I32(0) + I32(5) + "\x01\x02",
       false, cut},
  };
  for (const auto& c : cases) {
    WindowSetting s = Odd();
    EXPECT_EQ(ParseWindowSetting(Span(c.bytes), s), c.ok) << c.what;
    EXPECT_EQ(s, c.expected) << c.what;
  }
}

TEST_F(SettingsFilesTest, WindowSettingRoundTripAndDelete) {
  // Saving creates the missing folder.
  ASSERT_TRUE(SaveWindowSetting(kFolder, Odd()));
  EXPECT_EQ(ReadFile(kWindowSettingFile).size(), kWindowSettingSize);
  WindowSetting s;
  EXPECT_TRUE(LoadWindowSetting(kFolder, s));
  EXPECT_EQ(s, Odd());
  EXPECT_TRUE(DeleteWindowSetting(kFolder));
  EXPECT_FALSE(Exists(kWindowSettingFile));
  // Nothing to load or delete is no error.
  EXPECT_TRUE(DeleteWindowSetting(kFolder));
  WindowSetting untouched = Odd();
  EXPECT_TRUE(LoadWindowSetting(kFolder, untouched));
  EXPECT_EQ(untouched, Odd());
  EXPECT_EQ(Utf8Messages(), std::vector<std::string>{});
}

TEST_F(SettingsFilesTest, WindowSettingVersionFiveIsRefusedSilentlyAndStillDeleted) {
  WriteFile(kWindowSettingFile, Header("ZWV", 5) + std::string(42, '\x01'));
  WindowSetting s;
  EXPECT_FALSE(LoadWindowSetting(kFolder, s));
  EXPECT_EQ(s, WindowSetting{});
  EXPECT_TRUE(DeleteWindowSetting(kFolder));
  EXPECT_FALSE(Exists(kWindowSettingFile));
  EXPECT_EQ(Utf8Messages(), std::vector<std::string>{});
}

TEST_F(SettingsFilesTest, WindowSettingEmptyFileAndFolderInItsPlace) {
  WriteFile(kWindowSettingFile, "");
  WindowSetting s;
  EXPECT_FALSE(LoadWindowSetting(kFolder, s));
  EXPECT_EQ(s, WindowSetting{});
  EXPECT_EQ(Utf8Messages(),
            std::vector<std::string>{"セーブファイル【 " + Shown(kWindowSettingFile) +
                                     " 】\nの読み込みに失敗しました"});

  std::filesystem::remove(game_.path() / "SaveData" / kWindowSettingFile);
  std::filesystem::create_directories(game_.path() / "SaveData" / kWindowSettingFile);
  EXPECT_TRUE(LoadWindowSetting(kFolder, s));
  EXPECT_TRUE(DeleteWindowSetting(kFolder));
  EXPECT_TRUE(std::filesystem::is_directory(game_.path() / "SaveData" / kWindowSettingFile));
  EXPECT_EQ(Utf8Messages(), std::vector<std::string>{});
}

TEST_F(SettingsFilesTest, WindowSettingSaveFailureShowsTheSaveMessage) {
  game_.Write("Blocked", "a file where the folder should be");
  EXPECT_FALSE(SaveWindowSetting("Blocked\\", WindowSetting{}));
  EXPECT_EQ(Utf8Messages(), std::vector<std::string>{"セーブファイル【 Blocked/WindowSetting.sav "
                                                     "】\nの保存に失敗しました"});
}

// ---------------------------------------------------------------------------
// "Volume.sav"

struct VolumeParseCase {
  const char* what;
  std::string bytes;
  bool ok;
  std::vector<VolumeFileEntry> entries;
};

TEST(VolumeFileFormatTest, Parse) {
  std::string many = Bytes({0, 65});
  for (int i = 0; i < 65; ++i) many += Bytes({i, i & 1, 0});
  const std::vector<VolumeParseCase> cases = {
      {"no groups", Bytes({0, 0}), true, {}},
      {"first byte and third bytes ignored",
       Bytes({9, 2, 30, 0, 7, 200, 5, 9}),
       true,
       {{30, false}, {100, true}}},
      {"one byte", Bytes({0}), false, {}},
      {"count 1 with one byte short", Bytes({0, 1, 50, 1}), false, {}},
      {"parsed entries kept before a short one",
       Bytes({0, 3, 40, 1, 0, 60, 0}),
       false,
       {{40, true}}},
  };
  for (const auto& c : cases) {
    std::vector<VolumeFileEntry> entries = {{1, true}};
    EXPECT_EQ(ParseVolumeFile(Span(c.bytes), entries), c.ok) << c.what;
    EXPECT_EQ(entries, c.entries) << c.what;
  }
  std::vector<VolumeFileEntry> entries;
  ASSERT_TRUE(ParseVolumeFile(Span(many), entries));
  ASSERT_EQ(entries.size(), kVolumeFileMaxEntries);
  EXPECT_EQ(entries[63], (VolumeFileEntry{63, true}));
  // The 65th entry must still be there in full.
  many.pop_back();
  EXPECT_FALSE(ParseVolumeFile(Span(many), entries));
}

TEST(VolumeFileFormatTest, Serialize) {
  const std::vector<VolumeFileEntry> entries = {{100, false}, {0, true}, {55, false}};
  EXPECT_EQ(Text(SerializeVolumeFile(entries)), Bytes({0, 3, 100, 0, 0, 0, 1, 0, 55, 0, 0}));
  EXPECT_EQ(Text(SerializeVolumeFile({})), Bytes({0, 0}));
}

TEST_F(SettingsFilesTest, VolumeFileMessages) {
  std::vector<VolumeFileEntry> entries;
  EXPECT_TRUE(LoadVolumeFile(kFolder, entries));  // no file
  WriteFile(kVolumeFile, "");
  EXPECT_FALSE(LoadVolumeFile(kFolder, entries));
  WriteFile(kVolumeFile, Bytes({0, 1, 50, 1}));
  EXPECT_FALSE(LoadVolumeFile(kFolder, entries));
  const std::string p = Shown(kVolumeFile);
  EXPECT_EQ(Utf8Messages(),
            (std::vector<std::string>{"セーブファイル【 " + p + " 】\nの読み込みに失敗しました",
                                      "セーブファイル【 " + p + " 】\nの解析に失敗しました"}));
}

// ---------------------------------------------------------------------------
// Screenshot settings

struct TypeCase {
  const char* what;
  std::string bytes;
  bool ok;
  int32_t type;  // starting from -7
};

TEST(ScreenshotFormatTest, SaveType) {
  EXPECT_EQ(Text(SerializeScreenshotType(1)), Bytes({'S', 'S', 'T', 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  const std::vector<TypeCase> cases = {
      {"BMP", Header("SST", 0) + I32(0), true, 0},
      {"JPEG", Header("SST", 0) + I32(1), true, 1},
      {"type 2 is refused", Header("SST", 0) + I32(2), false, -7},
      {"type -1 is refused", Header("SST", 0) + I32(-1), false, -7},
      {"version 1", Header("SST", 1) + I32(1), false, -7},
      {"folder tag", Header("SSF", 0) + I32(1), false, -7},
      {"cut short", Header("SST", 0) + "\x01", false, -7},
  };
  for (const auto& c : cases) {
    int32_t type = -7;
    EXPECT_EQ(ParseScreenshotType(Span(c.bytes), type), c.ok) << c.what;
    EXPECT_EQ(type, c.type) << c.what;
  }
}

TEST(ScreenshotFormatTest, FolderPath) {
  // "表示" ends with the byte 0x5C; the path keeps it.
  const std::string path = "C:\\Shots\\" + Bytes({0x95, 0x5C, 0x8E, 0xA6});
  const std::string bytes = Text(SerializeScreenshotFolder(path));
  EXPECT_EQ(bytes, Header("SSF", 0) + path + std::string(1, '\0'));
  std::string back = "old";
  EXPECT_TRUE(ParseScreenshotFolder(Span(bytes), back));
  EXPECT_EQ(back, path);
  // Without its terminator the path is refused and left empty.
  back = "old";
  EXPECT_FALSE(ParseScreenshotFolder(Span(bytes.substr(0, bytes.size() - 1)), back));
  EXPECT_EQ(back, "");
  EXPECT_FALSE(ParseScreenshotFolder(Span(Header("SSF", 1) + "x" + std::string(1, '\0')), back));
}

TEST_F(SettingsFilesTest, ScreenshotFilesFailSilently) {
  std::string path = "stale";
  int32_t type = 1;
  EXPECT_FALSE(LoadScreenshotFolder(kFolder, path));
  EXPECT_EQ(path, "");
  EXPECT_FALSE(LoadScreenshotType(kFolder, type));
  EXPECT_EQ(type, 1);
  WriteFile(kScreenshotTypeFile, Header("SST", 0) + I32(2));
  WriteFile(kScreenshotFolderFile, "");
  EXPECT_FALSE(LoadScreenshotType(kFolder, type));
  EXPECT_FALSE(LoadScreenshotFolder(kFolder, path));

  ASSERT_TRUE(SaveScreenshotType(kFolder, kScreenshotTypeJpeg));
  ASSERT_TRUE(SaveScreenshotFolder(kFolder, "D:\\Pictures"));
  type = 0;
  EXPECT_TRUE(LoadScreenshotType(kFolder, type));
  EXPECT_EQ(type, kScreenshotTypeJpeg);
  EXPECT_TRUE(LoadScreenshotFolder(kFolder, path));
  EXPECT_EQ(path, "D:\\Pictures");
  EXPECT_EQ(Utf8Messages(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Size bound

// Each file padded with zeros after a good image (which every reader passes over) to
// the bound and one byte past it: at the bound it loads, past it the file is not
// read at all, the window and volume files with the read message, the screenshot
// files silently, and the defaults stay. Before, each was read whole, up to 4 GiB.
TEST_F(SettingsFilesTest, EachFileIsRefusedUnreadPastItsSizeBound) {
  const std::string window = Text(SerializeWindowSetting(Odd()));
  const std::string volume = Bytes({0, 1, 40, 1, 0});
  const std::string type = Header("SST", 0) + I32(kScreenshotTypeJpeg);
  const std::string folder = Header("SSF", 0) + "D:\\Pictures" + std::string(1, '\0');
  const auto padded = [](const std::string& image, uint32_t size) {
    return image + std::string(size - image.size(), '\0');
  };
  const std::string read = " 】\nの読み込みに失敗しました";
  for (const uint32_t size : {common::kSettingsFileMaxBytes, common::kSettingsFileMaxBytes + 1}) {
    const bool loads = size <= common::kSettingsFileMaxBytes;
    SCOPED_TRACE(size);
    WriteFile(kWindowSettingFile, padded(window, size));
    WriteFile(kVolumeFile, padded(volume, size));
    WriteFile(kScreenshotTypeFile, padded(type, size));
    WriteFile(kScreenshotFolderFile, padded(folder, size));

    WindowSetting setting;
    EXPECT_EQ(LoadWindowSetting(kFolder, setting), loads);
    EXPECT_EQ(setting, loads ? Odd() : WindowSetting{});
    std::vector<VolumeFileEntry> entries;
    EXPECT_EQ(LoadVolumeFile(kFolder, entries), loads);
    const std::vector<VolumeFileEntry> loaded = {{40, true}};
    EXPECT_EQ(entries, loads ? loaded : std::vector<VolumeFileEntry>{});
    int32_t shotType = kScreenshotTypeBmp;
    EXPECT_EQ(LoadScreenshotType(kFolder, shotType), loads);
    EXPECT_EQ(shotType, loads ? kScreenshotTypeJpeg : kScreenshotTypeBmp);
    std::string path = "stale";
    EXPECT_EQ(LoadScreenshotFolder(kFolder, path), loads);
    EXPECT_EQ(path, loads ? "D:\\Pictures" : "");
    const std::vector<std::string> told = {"セーブファイル【 " + Shown(kWindowSettingFile) + read,
                                           "セーブファイル【 " + Shown(kVolumeFile) + read};
    EXPECT_EQ(Utf8Messages(), loads ? std::vector<std::string>{} : told);
  }
}

// The reported case: a 4,000 MiB "WindowSetting.sav" (sparse, so it costs no disk)
// is refused without reading it, where the start took 4.1 GB and 81 s.
TEST_F(SettingsFilesTest, AHugeWindowSettingIsNotRead) {
  WriteFile(kWindowSettingFile, Text(SerializeWindowSetting(Odd())));
  std::error_code error;
  std::filesystem::resize_file(game_.path() / "SaveData" / kWindowSettingFile,
                               uintmax_t{4000} << 20, error);
  if (error) GTEST_SKIP() << "no sparse file here: " << error.message();
  WindowSetting setting;
  EXPECT_FALSE(LoadWindowSetting(kFolder, setting));
  EXPECT_EQ(setting, WindowSetting{});
  EXPECT_EQ(Utf8Messages().size(), 1u);
  EXPECT_TRUE(DeleteWindowSetting(kFolder));
}

}  // namespace
}  // namespace settings_files_test
