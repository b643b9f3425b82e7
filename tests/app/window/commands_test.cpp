#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "app/menu.h"
#include "app/message_texts.h"
#include "app/screenshot.h"
#include "app/settings_files.h"
#include "app/window_commands.h"
#include "platform/files/path_resolver.h"
#include "platform/process/launcher.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "platform/window/clipboard.h"
#include "tests/support/test_support.h"

namespace commands_test {
namespace {

namespace fs = std::filesystem;
using namespace messages::app;

constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// A frame of `width` x `height` whose bytes differ from pixel to pixel.
struct Frame {
  Frame(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t gap = 0) {
    view.width = width;
    view.height = height;
    view.bitsPerPixel = bitsPerPixel;
    view.pitch = width * (bitsPerPixel / 8) + gap;
    bytes.resize(static_cast<size_t>(view.pitch) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* p = &bytes[static_cast<size_t>(y * view.pitch + x * (bitsPerPixel / 8))];
        p[0] = static_cast<uint8_t>(x * 4 + y);    // blue
        p[1] = static_cast<uint8_t>(128 + y * 6);  // green
        p[2] = static_cast<uint8_t>(255 - x * 3);  // red
        if (bitsPerPixel == 32) p[3] = 0xEE;       // dropped
      }
    }
    view.pixels = bytes.data();
  }
  const uint8_t* At(int32_t x, int32_t y) const {
    return &bytes[static_cast<size_t>(y * view.pitch + x * (view.bitsPerPixel / 8))];
  }
  std::vector<uint8_t> bytes;
  trov0::SurfacePixels view;
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

struct Decoded {
  bool ok = false;
  bool jfif = false;
  int width = 0;
  int height = 0;
  int components = 0;
  int sampling[3][2] = {};
  std::vector<uint8_t> bgr;
};

struct JpegTestErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void OnTestJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegTestErrors*>(info->err)->jump, 1);
}

Decoded DecodeJpeg(const std::vector<uint8_t>& file) {
  Decoded out;
  jpeg_decompress_struct info;
  JpegTestErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnTestJpegError;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    out.ok = false;
    return out;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  out.jfif = info.saw_JFIF_marker;
  out.width = static_cast<int>(info.image_width);
  out.height = static_cast<int>(info.image_height);
  out.components = info.num_components;
  for (int c = 0; c < 3 && c < info.num_components; ++c) {
    out.sampling[c][0] = info.comp_info[c].h_samp_factor;
    out.sampling[c][1] = info.comp_info[c].v_samp_factor;
  }
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  out.bgr.resize(static_cast<size_t>(out.width) * 3 * static_cast<size_t>(out.height));
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.bgr.data() + info.output_scanline * static_cast<size_t>(out.width) * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  out.ok = true;
  return out;
}

// ---------------------------------------------------------------------------
// BMP and JPEG

TEST(ScreenshotFileTest, BmpOf641By1IsLaidOutByteForByte) {
  const Frame frame(641, 1, 32);
  std::vector<uint8_t> file;
  ASSERT_TRUE(trov0::EncodeSurfaceBMP(frame.view, file));
  ASSERT_EQ(file.size(), 1978u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Le32(file, 2), 1978u);
  EXPECT_EQ(Le32(file, 6), 0u);
  EXPECT_EQ(Le32(file, 10), 54u);
  EXPECT_EQ(Le32(file, 14), 40u);
  EXPECT_EQ(Le32(file, 18), 641u);
  EXPECT_EQ(Le32(file, 22), 1u);
  EXPECT_EQ(Le16(file, 26), 1u);
  EXPECT_EQ(Le16(file, 28), 24u);
  EXPECT_EQ(Le32(file, 30), 0u);
  EXPECT_EQ(Le32(file, 34), 1924u);
  for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(Le32(file, at), 0u) << at;
  for (int32_t x = 0; x < 641; ++x) {
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(file[54 + static_cast<size_t>(x) * 3 + static_cast<size_t>(c)], frame.At(x, 0)[c])
          << x;
  }
  EXPECT_EQ(file[54 + 1923], 0);  // padding
}

TEST(ScreenshotFileTest, BmpRowsGoBottomUpWithPaddingFromBothDepths) {
  struct Case {
    int32_t width, height, bits, gap;
  };
  for (const Case& c : {Case{3, 2, 32, 0}, Case{5, 3, 24, 3}, Case{4, 2, 24, 0}}) {
    const Frame frame(c.width, c.height, c.bits, c.gap);
    std::vector<uint8_t> file;
    ASSERT_TRUE(trov0::EncodeSurfaceBMP(frame.view, file));
    const size_t row = (static_cast<size_t>(c.width) * 3 + 3) / 4 * 4;
    ASSERT_EQ(file.size(), 54 + row * static_cast<size_t>(c.height)) << c.width;
    for (int32_t y = 0; y < c.height; ++y) {
      const size_t start = 54 + row * static_cast<size_t>(c.height - 1 - y);
      for (int32_t x = 0; x < c.width; ++x) {
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(file[start + static_cast<size_t>(x * 3 + k)], frame.At(x, y)[k])
              << x << "," << y;
      }
      for (size_t pad = static_cast<size_t>(c.width) * 3; pad < row; ++pad)
        EXPECT_EQ(file[start + pad], 0);
    }
  }
}

TEST(ScreenshotFileTest, JpegIsBaselineJfif422AndDecodesToTheFrame) {
  for (const Frame& frame : {Frame(40, 24, 32), Frame(40, 24, 24, 5)}) {
    std::vector<uint8_t> file;
    ASSERT_TRUE(trov0::EncodeSurfaceJPEG(frame.view, file));
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    EXPECT_EQ(file[2], 0xFF);
    EXPECT_EQ(file[3], 0xE0);  // APP0, the JFIF header
    const Decoded d = DecodeJpeg(file);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.jfif);
    EXPECT_EQ(d.width, 40);
    EXPECT_EQ(d.height, 24);
    ASSERT_EQ(d.components, 3);
    EXPECT_EQ(d.sampling[0][0], 2);
    EXPECT_EQ(d.sampling[0][1], 1);
    EXPECT_EQ(d.sampling[1][0], 1);
    EXPECT_EQ(d.sampling[2][0], 1);
    int worst = 0;
    for (int32_t y = 0; y < 24; ++y) {
      for (int32_t x = 0; x < 40; ++x) {
        for (int k = 0; k < 3; ++k) {
          const int got = d.bgr[static_cast<size_t>((y * 40 + x) * 3 + k)];
          worst = std::max(worst, std::abs(got - frame.At(x, y)[k]));
        }
      }
    }
    EXPECT_LE(worst, 12);
  }
}

TEST(ScreenshotFileTest, FramesWithoutUsablePixelsAreRefused) {
  Frame frame(4, 4, 32);
  trov0::SurfacePixels bad = frame.view;
  bad.bitsPerPixel = 16;
  trov0::SurfacePixels none = frame.view;
  none.pixels = nullptr;
  trov0::SurfacePixels narrow = frame.view;
  narrow.pitch = 4;
  std::vector<uint8_t> file;
  for (const auto& view : {bad, none, narrow}) {
    EXPECT_FALSE(trov0::EncodeSurfaceBMP(view, file));
    EXPECT_FALSE(trov0::EncodeSurfaceJPEG(view, file));
  }
}

// ---------------------------------------------------------------------------
// The commands

class FakeHost final : public trov0::IWindowCommandHost {
 public:
  std::string GetGameName() override { return "Game"; }
  std::string GetGameFolder() override { return gameFolder; }
  std::string GetSaveFolder() override { return gameFolder + "Save\\"; }
  std::string GetSettingsFolder() override { return gameFolder + "Save\\Data\\"; }
  int32_t GetGameVersion() override { return version; }
  bool CaptureSurface(trov0::SurfacePixels& pixels) override {
    pixels = frame.view;
    return true;
  }
  bool ConfirmsReset() override { return confirmReset; }
  void ShowCursorForReset() override { log.push_back("cursor"); }
  void Reset() override { log.push_back("reset"); }
  void Close() override { log.push_back("close"); }
  bool HasMainWindow() override { return true; }
  void LeaveFullScreen() override { log.push_back("leave"); }
  void ToggleFullScreen() override { log.push_back("toggle"); }
  bool IsFullScreenMenuOpen() override { return menuOpen; }
  void ReapplyImeComposition() override { log.push_back("ime"); }
  bool RunDebugPluginCommand(int32_t command) override {
    log.push_back("plugin " + std::to_string(command));
    return true;
  }
  void ResetPlacement() override { log.push_back("placement"); }
  std::tm GetLocalTime() override {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    return t;
  }

  std::string gameFolder;
  int32_t version = 123;
  bool confirmReset = true;
  bool menuOpen = false;
  Frame frame{5, 3, 32};
  std::vector<std::string> log;
};

class WindowCommandsTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The game folder is the save folder (the game-folder mode): the settings folder
    // inside it is made by the settings files' writer.
    platform::Paths().SetSaveFolder(game_.path().string());
    platform::TakeLaunchRecords();
    host_.gameFolder = platform::PathResolver::ToEngineForm(game_.path().string()) + "\\";
  }

  fs::path Host(const std::string& relative) const { return game_.path() / relative; }
  fs::path ShotFolder() const { return Host("Save/Screenshot"); }
  fs::path SettingsFile(const char* name) const { return Host("Save/Data") / name; }
  std::vector<uint8_t> ReadHost(const fs::path& path) const {
    const std::string bytes = game_.Read(fs::relative(path, game_.path()).generic_string());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  void SaveType(int32_t type) {
    game_.Write(
        "Save/Data/ScreenshotSaveType.sav",
        std::string(reinterpret_cast<const char*>(trov0::SerializeScreenshotType(type).data()),
                    12));
  }
  std::string Engine(const fs::path& path) const {
    return platform::PathResolver::ToEngineForm(path.string());
  }

  FakeHost host_;
};

TEST_F(WindowCommandsTest, SurfaceGoesToAnEngineNamedFileByKind) {
  fs::create_directories(Host("Out"));
  std::vector<uint8_t> bmp;
  ASSERT_TRUE(trov0::EncodeSurfaceBMP(host_.frame.view, bmp));
  ASSERT_TRUE(trov0::SaveSurfaceToFile(host_.frame.view, "Out\\a.bmp", trov0::kScreenshotKindBmp));
  EXPECT_EQ(ReadHost(Host("Out/a.bmp")), bmp);
  ASSERT_TRUE(trov0::SaveSurfaceToFile(host_.frame.view, "Out\\a.jpg", trov0::kScreenshotKindJpeg));
  EXPECT_TRUE(DecodeJpeg(ReadHost(Host("Out/a.jpg"))).ok);
  EXPECT_FALSE(trov0::SaveSurfaceToFile(host_.frame.view, "..\\a.bmp", trov0::kScreenshotKindBmp));
}

TEST_F(WindowCommandsTest, CancelledDialogWritesNothing) {
  platform::PushScriptedAnswer(0);
  EXPECT_FALSE(trov0::SaveScreenshot(host_));
  const auto boxes = platform::TakeTranscript();
  ASSERT_EQ(boxes.size(), 1u);  // the dialog only
  EXPECT_EQ(boxes[0].buttons,
            (std::vector<std::string>{kBmpFilterLabel, kJpegFilterLabel, kOpenWebCancelLabel}));
  EXPECT_TRUE(fs::is_directory(ShotFolder()));
  EXPECT_TRUE(fs::is_empty(ShotFolder()));
  EXPECT_FALSE(fs::exists(SettingsFile(trov0::kScreenshotTypeFile)));
  EXPECT_FALSE(fs::exists(SettingsFile(trov0::kScreenshotFolderFile)));
}

TEST_F(WindowCommandsTest, DefaultSaveWritesBmpAndRemembersTypeAndFolder) {
  ASSERT_TRUE(trov0::SaveScreenshot(host_));
  const fs::path shot = ShotFolder() / "Game_20260102_030405.bmp";
  ASSERT_TRUE(fs::exists(shot));
  std::vector<uint8_t> expected;
  ASSERT_TRUE(trov0::EncodeSurfaceBMP(host_.frame.view, expected));
  EXPECT_EQ(ReadHost(shot), expected);
  const auto boxes = platform::TakeTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].text.find("Game_20260102_030405.bmp"), std::string::npos);
  EXPECT_EQ(boxes[0].caption, "Game");  // the chooser's title
  std::string saved = kScreenshotSaved;
  saved.replace(saved.find("%s"), 2, shot.string());
  EXPECT_EQ(boxes[1].text, saved);
  EXPECT_EQ(boxes[1].caption, "Game");

  int32_t type = -1;
  EXPECT_TRUE(trov0::LoadScreenshotType(host_.GetSettingsFolder(), type));
  EXPECT_EQ(type, trov0::kScreenshotTypeBmp);
  std::string folder;
  EXPECT_TRUE(trov0::LoadScreenshotFolder(host_.GetSettingsFolder(), folder));
  EXPECT_EQ(folder, Engine(ShotFolder()));
}

TEST_F(WindowCommandsTest, SavedJpegTypeStartsOnJpegAndTheFilterRenames) {
  struct Case {
    int answer;  // 0: the default filter
    const char* name;
    int32_t savedType;
  };
  for (const Case& c :
       {Case{0, "Game_20260102_030405.jpg", 1}, Case{1, "Game_20260102_030405.bmp", 0}}) {
    SaveType(trov0::kScreenshotTypeJpeg);
    platform::ClearScriptedAnswers();
    if (c.answer != 0) platform::PushScriptedAnswer(c.answer);
    ASSERT_TRUE(trov0::SaveScreenshot(host_));
    const auto boxes = platform::TakeTranscript();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].text.find("Game_20260102_030405.jpg"), std::string::npos);
    EXPECT_EQ(boxes[0].answerId, c.answer == 0 ? 2 : c.answer);
    const std::vector<uint8_t> file = ReadHost(ShotFolder() / c.name);
    ASSERT_GE(file.size(), 2u) << c.name;
    EXPECT_EQ(file[0], c.savedType == 1 ? 0xFF : 'B') << c.name;
    int32_t type = -1;
    EXPECT_TRUE(trov0::LoadScreenshotType(host_.GetSettingsFolder(), type));
    EXPECT_EQ(type, c.savedType);
  }
}

TEST_F(WindowCommandsTest, RememberedFolderIsUsedOnlyWhileItExists) {
  game_.Write("Shots/keep.txt", "x");
  fs::create_directories(Host("Save/Data"));
  ASSERT_TRUE(trov0::SaveScreenshotFolder(host_.GetSettingsFolder(), Engine(Host("Shots"))));
  ASSERT_TRUE(trov0::SaveScreenshot(host_));
  EXPECT_TRUE(fs::exists(Host("Shots/Game_20260102_030405.bmp")));

  ASSERT_TRUE(trov0::SaveScreenshotFolder(host_.GetSettingsFolder(), Engine(Host("Gone"))));
  SaveType(2);  // not a type: BMP
  ASSERT_TRUE(trov0::SaveScreenshot(host_));
  EXPECT_TRUE(fs::exists(ShotFolder() / "Game_20260102_030405.bmp"));
  EXPECT_FALSE(fs::exists(Host("Gone")));
}

TEST_F(WindowCommandsTest, FailedWriteIsReportedAndSettingsAreStillSaved) {
  // A folder where the file would go cannot be replaced by it.
  fs::create_directories(ShotFolder() / "Game_20260102_030405.jpg");
  SaveType(trov0::kScreenshotTypeJpeg);
  EXPECT_FALSE(trov0::SaveScreenshot(host_));
  const auto boxes = platform::TakeTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, kScreenshotFailed);
  int32_t type = -1;
  EXPECT_TRUE(trov0::LoadScreenshotType(host_.GetSettingsFolder(), type));
  EXPECT_EQ(type, trov0::kScreenshotTypeJpeg);
  std::string folder;
  EXPECT_TRUE(trov0::LoadScreenshotFolder(host_.GetSettingsFolder(), folder));
  EXPECT_EQ(folder, Engine(ShotFolder()));
}

TEST_F(WindowCommandsTest, ResetAsksWhenTheSettingSays) {
  struct Case {
    bool confirm;
    int answer;
    size_t boxes;
    std::vector<std::string> log;
  };
  const std::vector<std::string> reset = {"cursor", "reset"};
  for (const Case& c :
       {Case{true, kIdYes, 1, reset}, Case{true, kIdNo, 1, {}}, Case{false, kIdNo, 0, reset}}) {
    host_.log.clear();
    host_.confirmReset = c.confirm;
    platform::PushScriptedAnswer(c.answer);
    EXPECT_TRUE(trov0::RunWindowCommand(host_, trov0::kCmdBackToTitle));
    EXPECT_EQ(host_.log, c.log);
    const auto boxes = platform::TakeTranscript();
    ASSERT_EQ(boxes.size(), c.boxes);
    if (c.boxes == 1) {
      EXPECT_EQ(boxes[0].text, kConfirmResetText);
      EXPECT_EQ(boxes[0].caption, "Game");
    }
    platform::ClearScriptedAnswers();
  }
}

TEST_F(WindowCommandsTest, CommandsByNumber) {
  struct Case {
    int32_t command;
    bool menuOpen;
    bool taken;
    std::vector<std::string> log;
  };
  for (const Case& c : {Case{trov0::kCmdExit, false, true, {"close"}},
                        Case{trov0::kCmdToggleFullScreen, true, true, {"toggle"}},
                        Case{trov0::kCmdAltEnter, false, true, {"toggle"}},
                        Case{trov0::kCmdAltEnter, true, true, {}},
                        Case{trov0::kCmdResetPlacement, false, true, {"placement"}},
                        Case{40013, false, true, {"plugin 40013"}}, Case{40023, false, false, {}},
                        Case{0, false, false, {}}}) {
    host_.log.clear();
    host_.menuOpen = c.menuOpen;
    EXPECT_EQ(trov0::RunWindowCommand(host_, c.command), c.taken) << c.command;
    EXPECT_EQ(host_.log, c.log) << c.command;
  }
  // The menu's screenshot gives the IME its composition back; Alt+S does not.
  platform::PushScriptedAnswer(0);
  host_.log.clear();
  trov0::RunWindowCommand(host_, trov0::kCmdSaveScreenshot);
  EXPECT_EQ(host_.log, std::vector<std::string>{"ime"});
  platform::PushScriptedAnswer(0);
  host_.log.clear();
  trov0::RunWindowCommand(host_, trov0::kCmdAltS);
  EXPECT_TRUE(host_.log.empty());
}

TEST_F(WindowCommandsTest, VersionBoxUsesVersionTextOrTheNumber) {
  struct Case {
    const char* file;  // null: no Version.txt
    int32_t version;
    const char* shown;
  };
  for (const Case& c : {Case{nullptr, 123, "1.23"}, Case{nullptr, 100, "1.00"},
                        Case{"", 205, "2.05"}, Case{"2.5b\r\n", 123, "2.5b\r\n"}}) {
    fs::remove(Host("Version.txt"));
    if (c.file != nullptr) game_.Write("Version.txt", c.file);
    host_.version = c.version;
    platform::Paths().InvalidateAll();
    EXPECT_TRUE(trov0::RunWindowCommand(host_, trov0::kCmdVersion));
    const auto boxes = platform::TakeTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Game");
    EXPECT_EQ(boxes[0].text, std::string("Game\r\n\r\nVersion ") + c.shown);
  }
}

TEST_F(WindowCommandsTest, ManualItemIsGreyedWithoutTheManual) {
  trov0::CMenu menu = trov0::MakeMainMenu();
  ASSERT_NE(menu.FindCommand(trov0::kCmdManual), nullptr);
  EXPECT_EQ(menu.FindCommand(trov0::kCmdManual)->text, std::string(kMenuManual));
  trov0::PrepareMenu(menu, false, trov0::ManualExists(host_.gameFolder));
  EXPECT_TRUE(menu.FindCommand(trov0::kCmdManual)->grayed);
  EXPECT_TRUE(trov0::RunWindowCommand(host_, trov0::kCmdManual));
  EXPECT_TRUE(platform::TakeLaunchRecords().empty());

  game_.Write("manual/INDEX.html", "<html></html>");
  platform::Paths().InvalidateAll();
  trov0::PrepareMenu(menu, false, trov0::ManualExists(host_.gameFolder));
  EXPECT_FALSE(menu.FindCommand(trov0::kCmdManual)->grayed);
  EXPECT_TRUE(trov0::OpenManual(host_));
  EXPECT_EQ(platform::TakeLaunchRecords(),
            std::vector<std::string>{(Host("manual/INDEX.html")).string()});

  // The popup lists the greyed item as disabled; headless it chooses nothing.
  trov0::PrepareMenu(menu, false, false);
  const auto items = trov0::ToPopupItems(menu);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[1].children[0].enabled);
  EXPECT_FALSE(trov0::RunMenuPopup(host_, menu));
  const auto boxes = platform::TakeTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].buttons, (std::vector<std::string>{kMenuSaveScreenshot, kMenuBackToTitle,
                                                        kMenuExit, kMenuVersion}));
}

TEST_F(WindowCommandsTest, FullScreenItemNamesTheOtherMode) {
  trov0::CMenu menu;
  trov0::CMenu::Item item;
  item.command = trov0::kCmdToggleFullScreen;
  menu.InsertItem(0, item);
  trov0::PrepareMenu(menu, true, true);
  EXPECT_EQ(menu.GetItem(0)->text, std::string(kMenuToWindow));
  trov0::PrepareMenu(menu, false, true);
  EXPECT_EQ(menu.GetItem(0)->text, std::string(kMenuToFullScreen));
}

TEST_F(WindowCommandsTest, OpenUrlAsksByAddressKindAndLaunchesWhatWasConfirmed) {
  struct Case {
    const char* text;
    int answer;
    bool internet;
    std::vector<std::string> launched;
  };
  for (const Case& c :
       {Case{"http://example.com/", platform::kOpenWebOk, true, {"http://example.com/"}},
        Case{"HTTPS://Example.com/a", platform::kOpenWebOk, true, {"HTTPS://Example.com/a"}},
        Case{"http://example.com/", platform::kOpenWebCancel, true, {}},
        Case{"http:/example.com", platform::kOpenWebOk, false, {}},
        Case{"www.example.com", platform::kOpenWebOk, false, {"http://www.example.com"}},
        Case{"javascript:alert(1)", platform::kOpenWebOk, false, {}},
        Case{"-x", platform::kOpenWebOk, false, {"http://-x"}}}) {
    host_.log.clear();
    platform::ClearScriptedAnswers();
    platform::PushScriptedAnswer(c.answer);
    EXPECT_EQ(trov0::OpenURL(&host_, c.text), 0);
    EXPECT_EQ(host_.log, std::vector<std::string>{"leave"});
    const auto boxes = platform::TakeTranscript();
    ASSERT_EQ(boxes.size(), 1u) << c.text;
    EXPECT_EQ(boxes[0].caption, c.internet ? kInternetCaption : kBrowserCaption) << c.text;
    EXPECT_EQ(boxes[0].text,
              std::string(c.text) + "\n\n" + (c.internet ? kInternetQuestion : kBrowserQuestion));
    EXPECT_EQ(boxes[0].buttons,
              (std::vector<std::string>{kOpenWebOkLabel, kOpenWebCancelLabel, kOpenWebCopyLabel}));
    EXPECT_EQ(platform::TakeLaunchRecords(), c.launched) << c.text;
  }
}

TEST_F(WindowCommandsTest, OpenUrlCopyKeepsTheDialogOpen) {
  platform::PushScriptedAnswer(platform::kOpenWebCopy);
  platform::PushScriptedAnswer(platform::kOpenWebOk);
  trov0::OpenURL(nullptr, "https://example.com/");
  EXPECT_EQ(platform::TakeTranscript().size(), 2u);
  std::string clipboard;
  EXPECT_TRUE(platform::GetClipboardText(clipboard));
  EXPECT_EQ(clipboard, "https://example.com/");
  EXPECT_EQ(platform::TakeLaunchRecords(), std::vector<std::string>{"https://example.com/"});
}

TEST_F(WindowCommandsTest, OpenHtmlOpensHtmlFilesAndAsksForAddresses) {
  game_.Write("Doc/Page.HTM", "<html></html>");
  game_.Write("Doc/readme.txt", "text");
  struct Case {
    const char* text;
    int answer;  // -1: no dialog expected
    int32_t result;
    std::vector<std::string> launched;
  };
  const std::string page = Host("Doc/Page.HTM").string();
  for (const Case& c : {Case{"doc\\page.htm", -1, 42, {page}},
                        Case{"Doc\\Page.HTM", -1, 42, {page}}, Case{"Doc\\readme.txt", -1, 0, {}},
                        Case{"Doc\\missing.html", -1, 2, {}}, Case{"..\\outside.html", -1, 5, {}},
                        Case{"javascript:alert(1)//.html", platform::kOpenWebOk, 5, {}},
                        Case{"file:///etc/x.html", platform::kOpenWebOk, 5, {}},
                        Case{"http://example.com/a.html", platform::kOpenWebCancel, 5, {}},
                        Case{"http://example.com/a.html",
                             platform::kOpenWebOk,
                             42,
                             {"http://example.com/a.html"}}}) {
    platform::ClearScriptedAnswers();
    if (c.answer >= 0) platform::PushScriptedAnswer(c.answer);
    EXPECT_EQ(trov0::OpenHTML(&host_, c.text), c.result) << c.text;
    const auto boxes = platform::TakeTranscript();
    EXPECT_EQ(boxes.size(), c.answer >= 0 ? 1u : 0u) << c.text;
    EXPECT_EQ(platform::TakeLaunchRecords(), c.launched) << c.text;
  }
}

TEST(WindowCommandsNameTest, SchemesAndScreenshotNames) {
  EXPECT_TRUE(trov0::HasUrlScheme("http://x"));
  EXPECT_TRUE(trov0::HasUrlScheme("javascript:1"));
  EXPECT_TRUE(trov0::HasUrlScheme("ms-settings:"));
  EXPECT_FALSE(trov0::HasUrlScheme("C:\\x.html"));
  EXPECT_FALSE(trov0::HasUrlScheme("a b:c"));
  EXPECT_FALSE(trov0::HasUrlScheme("page.html"));
  std::tm t{};
  t.tm_year = 99;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  EXPECT_EQ(trov0::MakeScreenshotName("a/b", t, "jpg"), "a_b_19991231_235958.jpg");
  // A game name of any length still gives one file name the file system takes.
  const std::string shot = trov0::MakeScreenshotName(std::string(16383, 'g'), t, "bmp");
  EXPECT_LE(shot.size(), 255u);
  EXPECT_TRUE(shot.ends_with("_19991231_235958.bmp")) << shot;
  EXPECT_EQ(platform::RenameForFilter("shot.v1.jpg", "*.bmp"), "shot.v1.bmp");
  EXPECT_EQ(platform::RenameForFilter("shot", "*.jpg"), "shot.jpg");
  EXPECT_EQ(platform::RenameForFilter("a.b/shot", "*.jpg"), "a.b/shot.jpg");
}

}  // namespace
}  // namespace commands_test
