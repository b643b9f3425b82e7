// The game's definition object: the start-up load through a fake main system (the
// binary file beside the code image, Data\EX in debug mode), the routing of every
// query between the two files, and the reload.
#include "formats/definition/main_ex_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/messages.h"
#include "common/path.h"
#include "common/service_calls.h"
#include "formats/definition/extf_file.h"
#include "formats/message_texts.h"
#include "platform/debug_output.h"
#include "platform/files/path_resolver.h"
#include "tests/support/test_support.h"

namespace main_ex_file_test {
namespace {

using mainex::CMainEXFile;
using mainex::kHandleOffset;
namespace text = messages::formats;

class FakeMainSystem final : public IMainSystem,
                             public IDebugMode,
                             public IZududPath,
                             public startup::ITrov0Ini2 {
 public:
  void* QueryInterface(const common::GUID* guid) override {
    if (*guid == common::kTrov0Ini2Guid && hasIni) return static_cast<startup::ITrov0Ini2*>(this);
    if (*guid == common::kDebugModeGuid && hasDebugMode) return static_cast<IDebugMode*>(this);
    if (*guid == common::kZududPathGuid) return static_cast<IZududPath*>(this);
    return nullptr;
  }
  bool IsDebugMode() override { return debug; }
  const char* GetGameFolder() override { return gameFolder.c_str(); }
  const char* GetGameFolder2() override { return gameFolder.c_str(); }
  const char* GetSaveFolder() override { return gameFolder.c_str(); }
  int32_t IniFileVersion() const override { return 1; }
  int32_t ViewWidth() const override { return 800; }
  int32_t ViewHeight() const override { return 600; }
  const char* GameName() const override { return "Test"; }
  const char* RegName() const override { return "Test"; }
  const char* CodeName() const override { return codeName.c_str(); }
  const char* MainVM() const override { return ""; }
  const char* DLL() const override { return ""; }
  const char* LoadDLL(int32_t) const override { return nullptr; }
  const char* SaveFolder() const override { return "SaveData"; }

  bool hasIni = true;
  bool hasDebugMode = true;
  bool debug = false;
  std::string gameFolder;  // engine form, with a trailing backslash
  std::string codeName = "code.tvb";
};

// "Shared" in both files; a tree whose node "m" (no value) only the binary file has.
constexpr char kBinaryText[] =
    "Shared = 1 OnlyBinary = 2.5 Array = [5, 6] Tree * n = 1 * m ** k = 3";
constexpr char kFolderText[] = "Shared = 2 OnlyText = \"t\" Array = [7] Tree * x = 1";

std::string Pack(std::string_view text) {
  exfile::CEXStore store;
  EXPECT_TRUE(
      store.ParseTextMemory({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, nullptr));
  const std::vector<uint8_t> bytes = exfile::WriteBinaryFile(store);
  EXPECT_FALSE(bytes.empty());
  return {bytes.begin(), bytes.end()};
}

class MainEXFileTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetDebugOutputObserver([](std::string_view) {});
    main_.gameFolder = platform::PathResolver::ToEngineForm(game_.path().string()) + "\\";
    ASSERT_TRUE(mainex::CreateMainEXFile());
  }
  void TearDown() override {
    mainex::DestroyMainEXFile();
    platform::SetDebugOutputObserver(nullptr);
    GameFolderTest::TearDown();
  }

  CMainEXFile& File() { return *mainex::GetMainEXFile(); }
  int32_t Handle(const char* name) {
    common::CStringWrapper wrapped(name);
    return File().Handle(&wrapped);
  }

  FakeMainSystem main_;
};

TEST_F(MainEXFileTest, TheBinaryFileAloneOutsideDebugMode) {
  game_.Write("code.ex", Pack(kBinaryText));
  game_.Write("Data/EX/defs.txt", kFolderText);
  ASSERT_TRUE(mainex::LoadMainEXFiles(&main_));
  EXPECT_EQ(File().BinaryFilePath(), main_.gameFolder + "code.ex");
  EXPECT_EQ(File().SecondFile(), nullptr);
  const int32_t shared = Handle("Shared");
  EXPECT_GT(shared, 0);
  EXPECT_LT(shared, kHandleOffset);
  EXPECT_EQ(File().Int(shared), 1);
  EXPECT_EQ(Handle("OnlyText"), 0);
  EXPECT_FLOAT_EQ(File().Float(Handle("OnlyBinary")), 2.5f);
  EXPECT_TRUE(TakeMessages().empty());

  // Without the debug-mode interface: the same.
  main_.hasDebugMode = false;
  main_.debug = true;
  ASSERT_TRUE(mainex::LoadMainEXFiles(&main_));
  EXPECT_EQ(File().SecondFile(), nullptr);
}

TEST_F(MainEXFileTest, InDebugModeTheTextFolderHidesTheBinaryFile) {
  game_.Write("code.ex", Pack(kBinaryText));
  game_.Write("Data/EX/defs.txt", kFolderText);
  main_.debug = true;
  ASSERT_TRUE(mainex::LoadMainEXFiles(&main_));
  ASSERT_NE(File().SecondFile(), nullptr);
  EXPECT_EQ(File().TextFolderPath(), main_.gameFolder + "Data\\EX");

  const int32_t shared = Handle("Shared");
  EXPECT_EQ(shared, kHandleOffset + 1);
  EXPECT_EQ(File().Int(shared), 2);
  EXPECT_EQ(File().Type(shared), exfile::EX_INT);
  EXPECT_TRUE(File().Exists(shared));
  const int32_t onlyBinary = Handle("OnlyBinary");
  EXPECT_LT(onlyBinary, kHandleOffset);
  EXPECT_FLOAT_EQ(File().Float(onlyBinary), 2.5f);

  // Handle queries of the second file move into its range; none found stays 0.
  const int32_t array = Handle("Array");
  ASSERT_GT(array, kHandleOffset);
  EXPECT_EQ(File().AHandle(array, 0),
            File().SecondFile()->AHandle(array - kHandleOffset, 0) + kHandleOffset);
  EXPECT_EQ(File().Int(File().AHandle(array, 0)), 7);
  EXPECT_EQ(File().AHandle(array, 1), 0);
  EXPECT_EQ(File().Col(array), 1);
  EXPECT_FALSE(File().Exists(kHandleOffset));
  EXPECT_FALSE(File().AExists(array, 1));
  EXPECT_EQ(File().GetRowAtIntKey(array, 7), -1);

  // Tree paths: the second file's answer, or the main file's when it has none.
  common::CStringWrapper tree("Tree"), out("untouched");
  EXPECT_EQ(File().GetEXNameCount(&tree), 1);
  EXPECT_EQ(File().GetNodeNameCount(&tree), 1);  // m, from the binary file
  EXPECT_TRUE(File().GetNodeName(&tree, 0, &out));
  EXPECT_EQ(out.Text(), "m");
  EXPECT_TRUE(File().GetEXName(&tree, 0, &out));
  EXPECT_EQ(out.Text(), "x");
  common::CStringWrapper inner("Tree.m");
  EXPECT_EQ(File().GetEXNameCount(&inner), 1);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(MainEXFileTest, WhereTheFilesAre) {
  struct Case {
    const char* title;
    const char* codeName;
    const char* gameSubfolder;  // "" for the game folder itself
    bool debug;
    const char* binaryAt;  // relative to the game folder
    const char* textAt;
    bool binaryFound;
    bool textFound;
  };
  const Case cases[] = {
      {"code.tvb gives code.ex", "code.tvb", "", false, "code.ex", "", true, false},
      {"a name without extension", "main", "", false, "main.ex", "", true, false},
      {"no .ex file at all", "code.tvb", "", true, "", "Data/EX/a.txt", false, true},
      {"a game folder with a full stop reads its own Data\\EX", "code.tvb", "my.game", true,
       "my.game/code.ex", "my.game/Data/EX/a.txt", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    testsupport::TempFolder other;
    platform::Paths().Reset();
    platform::Paths().SetBaseFolder(other.path().string());
    std::filesystem::create_directories(other.path() / c.gameSubfolder);
    if (*c.binaryAt != '\0') other.Write(c.binaryAt, Pack("Binary = 1"));
    if (*c.textAt != '\0') other.Write(c.textAt, "Text = 2");
    // Where the folder with the full stop would lead if its extension were cut.
    other.Write("my/a.txt", "Decoy = 3");
    main_.gameFolder =
        platform::PathResolver::ToEngineForm((other.path() / c.gameSubfolder).string()) + "\\";
    main_.codeName = c.codeName;
    main_.debug = c.debug;
    ASSERT_TRUE(mainex::CreateMainEXFile());
    ASSERT_TRUE(mainex::LoadMainEXFiles(&main_));
    EXPECT_EQ(Handle("Binary") != 0, c.binaryFound);
    EXPECT_EQ(Handle("Text") > kHandleOffset, c.textFound);
    EXPECT_EQ(Handle("Decoy"), 0);
    EXPECT_TRUE(TakeMessages().empty());
  }
  // Only the file name loses its extension; folders keep their full stops.
  ASSERT_TRUE(File().LoadFiles(true, "a.b\\code", "x.y\\EX"));
  EXPECT_EQ(File().BinaryFilePath(), "a.b\\code.ex");
  EXPECT_EQ(File().TextFolderPath(), "x.y\\EX");
}

TEST_F(MainEXFileTest, AFailingFileFailsTheLoad) {
  main_.debug = true;
  game_.Write("Data/EX/a.txt", "Broken = ");
  EXPECT_FALSE(mainex::LoadMainEXFiles(&main_));
  std::vector<std::string> messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind(
                common::FormatString(text::kExTextParseFailed,
                                     common::ShownPath(File().TextFolderPath()).c_str(), ""),
                0),
            0u);

  game_.Write("code.ex", "EXTF but not really");
  ASSERT_TRUE(mainex::CreateMainEXFile());
  EXPECT_FALSE(mainex::LoadMainEXFiles(&main_));
  messages = TakeMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            common::FormatString(text::kExBinaryParseFailed,
                                 common::ShownPath(File().BinaryFilePath()).c_str()));
  EXPECT_EQ(File().SecondFile(), nullptr);  // the binary file failed first

  main_.hasIni = false;
  EXPECT_FALSE(mainex::LoadMainEXFiles(&main_));
  EXPECT_FALSE(mainex::LoadMainEXFiles(nullptr));
  EXPECT_FALSE(File().LoadFiles(false, nullptr, "x"));
  EXPECT_FALSE(File().LoadFiles(false, "x", nullptr));
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(MainEXFileTest, ReloadReadsBothFilesAgainAndAlwaysAnswersTrue) {
  game_.Write("code.ex", Pack("B = 1"));
  game_.Write("Data/EX/a.txt", "T = 1");
  main_.debug = true;
  ASSERT_TRUE(mainex::LoadMainEXFiles(&main_));
  game_.Write("code.ex", Pack("B = 5"));
  game_.Write("Data/EX/a.txt", "T = 6");
  EXPECT_TRUE(File().Reload());
  EXPECT_EQ(File().Int(Handle("B")), 5);
  EXPECT_EQ(File().Int(Handle("T")), 6);
  EXPECT_TRUE(TakeMessages().empty());

  game_.Write("code.ex", "junk");
  game_.Write("Data/EX/a.txt", "T = ");
  EXPECT_TRUE(File().Reload());
  const std::vector<std::string> messages = TakeMessages();
  ASSERT_FALSE(messages.empty());
  int reloadMessages = 0;
  for (const std::string& m : messages) reloadMessages += m == text::kExReloadFailed;
  EXPECT_EQ(reloadMessages, 2);
  // The load slots belong to LoadFiles.
  EXPECT_TRUE(File().LoadBinaryFile("junk"));
  EXPECT_TRUE(File().LoadTextMemory(nullptr, 0));
}

TEST_F(MainEXFileTest, WithoutFilesEveryQueryFails) {
  CMainEXFile& f = File();
  common::CStringWrapper name("x"), out("untouched");
  for (int32_t h : {0, 1, kHandleOffset, kHandleOffset + 1, -1}) {
    EXPECT_EQ(f.Type(h), 0);
    EXPECT_FALSE(f.Exists(h));
    EXPECT_EQ(f.AHandle(h, 0), 0);
    EXPECT_EQ(f.IA2Handle(h, 0, &name), 0);
    EXPECT_EQ(f.GetRowAtIntKey(h, 0), -1);
    EXPECT_EQ(f.GetRowAtStringKey(h, &name), -1);
    f.SA2String(h, &name, &name, &out);
  }
  EXPECT_EQ(out.Text(), "untouched");
  EXPECT_EQ(f.Handle(&name), 0);
  EXPECT_EQ(f.Handle(nullptr), 0);
  EXPECT_EQ(f.GetNodeNameCount(&name), 0);
  EXPECT_FALSE(f.GetEXName(&name, 0, &out));
  EXPECT_TRUE(f.Reload());
}

TEST_F(MainEXFileTest, FilesLoadedElsewhereAnswerThrough) {
  exfile::CEXFile* text = new exfile::CEXFile();
  ASSERT_TRUE(text->LoadTextMemory("K = \"v\"", 7));
  File().SetFiles(nullptr, text);
  EXPECT_EQ(text->Release(), 1);
  common::CStringWrapper out;
  File().String(Handle("K"), &out);
  EXPECT_EQ(out.Text(), "v");
  File().SetFiles(nullptr, nullptr);
  EXPECT_EQ(Handle("K"), 0);
}

TEST(MainEXFileObjectTest, CreateReleasesThePreviousComponent) {
  ASSERT_TRUE(mainex::CreateMainEXFile());
  mainex::CMainEXFile* first = mainex::GetMainEXFile();
  first->AddRef();  // as a QueryInterface caller would
  ASSERT_TRUE(mainex::CreateMainEXFile());
  EXPECT_NE(mainex::GetMainEXFile(), first);
  EXPECT_EQ(first->Release(), 0);

  common::ClearRecordedServiceCalls();
  EXPECT_FALSE(mainex::LoadMainEXFiles(nullptr));  // no main system to ask
  mainex::DestroyMainEXFile();
  EXPECT_EQ(mainex::GetMainEXFile(), nullptr);
  EXPECT_FALSE(mainex::LoadMainEXFiles(nullptr));  // nothing to load into
  EXPECT_EQ(common::RecordedServiceCalls().size(), 2u);
  common::ClearRecordedServiceCalls();
}

}  // namespace
}  // namespace main_ex_file_test
