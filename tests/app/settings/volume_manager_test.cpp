#include "app/volume_manager.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings_files.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::Bytes;
using trov0::CSoundVolumeManager;

constexpr char kVolumeFolder[] = "SaveData\\";

struct Call {
  char kind;  // 'v' volume, 'm' mute
  int32_t index;
  int32_t value;
  bool operator==(const Call&) const = default;
};

class Recorder final : public VolumeListener {
 public:
  void OnVolume(int32_t index, int32_t volume) override { calls.push_back({'v', index, volume}); }
  void OnMute(int32_t index, bool flag) override { calls.push_back({'m', index, flag ? 1 : 0}); }
  std::vector<Call> calls;
};

using Calls = std::vector<Call>;

TEST(VolumeGroupsTest, Construction) {
  CSoundVolumeManager m;
  EXPECT_EQ(m.GetCount(), 0);
  EXPECT_EQ(m.GetVolume(63), 100);
  EXPECT_EQ(m.GetDefaultVolume(0), 100);
  EXPECT_FALSE(m.GetMute(0));
  EXPECT_STREQ(m.GetName(0), "");
}

TEST(VolumeGroupsTest, SetCount) {
  struct Case {
    int32_t n;
    int32_t count;  // after SetCount(5), then SetCount(n)
  };
  for (const Case c : {Case{0, 0}, {64, 64}, {65, 5}, {-1, 5}, {INT32_MIN, 5}}) {
    CSoundVolumeManager m;
    m.SetCount(5);
    m.SetCount(c.n);
    EXPECT_EQ(m.GetCount(), c.count) << c.n;
  }
}

TEST(VolumeGroupsTest, IndexesAreCheckedAgainstTheTableNotTheCount) {
  CSoundVolumeManager m;
  m.SetCount(4);
  m.SetName(10, "BGM");
  EXPECT_STREQ(m.GetName(10), "BGM");
  m.SetName(10, nullptr);
  EXPECT_STREQ(m.GetName(10), "");
  m.SetName(64, "x");
  for (const int32_t bad : {-1, 64, INT32_MAX}) {
    EXPECT_EQ(m.GetName(bad), nullptr) << bad;
    EXPECT_EQ(m.GetVolume(bad), 0) << bad;
    EXPECT_EQ(m.GetDefaultVolume(bad), 0) << bad;
    EXPECT_FALSE(m.GetMute(bad)) << bad;
  }
}

TEST(VolumeGroupsTest, SettersStoreAndNotifyEveryListenerInOrder) {
  CSoundVolumeManager m;
  Recorder sound;
  Recorder music;
  m.AddListener(&sound);
  m.AddListener(nullptr);
  m.AddListener(&music);

  m.SetVolume(0, 150);
  m.SetVolume(63, -20);
  m.SetVolume(5, 42);
  m.SetMute(7, true);
  // Outside the table: nothing stored, nobody told.
  m.SetVolume(70, 50);
  m.SetVolume(-1, 50);
  m.SetMute(64, true);

  EXPECT_EQ(m.GetVolume(0), 100);
  EXPECT_EQ(m.GetVolume(63), 0);
  EXPECT_EQ(m.GetVolume(5), 42);
  EXPECT_TRUE(m.GetMute(7));
  const Calls expected = {{'v', 0, 100}, {'v', 63, 0}, {'v', 5, 42}, {'m', 7, 1}};
  EXPECT_EQ(sound.calls, expected);
  EXPECT_EQ(music.calls, expected);

  // Reset empties the list; the groups keep their values.
  m.ClearListeners();
  m.SetVolume(1, 10);
  EXPECT_EQ(sound.calls.size(), expected.size());
  EXPECT_EQ(m.GetVolume(1), 10);
}

TEST(VolumeGroupsTest, InitVolumesFromTheStartupEntries) {
  CSoundVolumeManager m;
  const std::vector<startup::VolumeValancerEntry> entries = {{"BGM", 80}, {"SE", -1}};
  m.InitVolumes(entries, 100);
  m.SetCount(static_cast<int32_t>(entries.size()));
  EXPECT_EQ(m.GetCount(), 2);
  EXPECT_EQ(m.GetVolume(0), 80);
  EXPECT_EQ(m.GetDefaultVolume(0), 80);
  EXPECT_EQ(m.GetVolume(1), 100);
  EXPECT_EQ(m.GetDefaultVolume(1), 100);
  EXPECT_EQ(m.GetVolume(63), 100);
  EXPECT_EQ(m.GetDefaultVolume(63), 100);
  EXPECT_STREQ(m.GetName(0), "");

  // The rate is limited for the volume only; values are limited likewise.
  CSoundVolumeManager n;
  const std::vector<startup::VolumeValancerEntry> odd = {{"a", 300}, {"b", -1}};
  n.InitVolumes(odd, 150);
  EXPECT_EQ(n.GetVolume(0), 100);
  EXPECT_EQ(n.GetDefaultVolume(0), 300);
  EXPECT_EQ(n.GetVolume(1), 100);
  EXPECT_EQ(n.GetDefaultVolume(1), 150);
  EXPECT_EQ(n.GetVolume(2), 100);
  EXPECT_EQ(n.GetDefaultVolume(2), 100);
}

class VolumeFileTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The game folder is the save folder (the game-folder mode): the settings folder
    // inside it is made by the settings files' writer.
    platform::Paths().SetSaveFolder(game_.path().string());
  }
  std::string File() const { return game_.Read("SaveData/Volume.sav"); }
  std::vector<std::string> Utf8Messages() {
    std::vector<std::string> texts;
    for (const auto& t : TakeMessages()) texts.push_back(platform::SjisToUtf8Lossy(t));
    return texts;
  }
};

TEST_F(VolumeFileTest, NothingHappensBeforeTheFolderIsGiven) {
  CSoundVolumeManager m;
  m.SetCount(2);
  EXPECT_FALSE(m.SaveVolumes());
  EXPECT_FALSE(m.LoadVolumes());
  EXPECT_FALSE(std::filesystem::exists(game_.path() / "SaveData"));
}

TEST_F(VolumeFileTest, SaveWritesTheGroupsInUseAndLoadRestoresThem) {
  CSoundVolumeManager m;
  m.SetSettingsFolder(kVolumeFolder);
  m.SetCount(3);
  m.SetVolume(0, 70);
  m.SetMute(1, true);
  m.SetVolume(2, 0);
  m.SetVolume(3, 12);  // not in use: not saved
  ASSERT_TRUE(m.SaveVolumes());
  EXPECT_EQ(File(), Bytes({0, 3, 70, 0, 0, 100, 1, 0, 0, 0, 0}));

  CSoundVolumeManager back;
  back.SetSettingsFolder(kVolumeFolder);
  EXPECT_TRUE(back.LoadVolumes());
  EXPECT_EQ(back.GetCount(), 0);  // the count comes from the start-up file
  EXPECT_EQ(back.GetVolume(0), 70);
  EXPECT_TRUE(back.GetMute(1));
  EXPECT_EQ(back.GetVolume(2), 0);
  EXPECT_EQ(back.GetVolume(3), 100);
  EXPECT_EQ(Utf8Messages(), std::vector<std::string>{});
}

TEST_F(VolumeFileTest, DamagedFilesKeepTheGroupsParsedBefore) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    int32_t volume0;
    std::vector<std::string> messages;
  };
  const std::string p = "SaveData/Volume.sav";  // as the message shows it
  const std::vector<Case> cases = {
      {"two bytes change nothing", Bytes({0, 0}), true, 50, {}},
      {"volume 200 loads as 100", Bytes({0, 1, 200, 0, 0}), true, 100, {}},
      {"count 1 in 4 bytes",
       Bytes({0, 1, 9, 0}),
       false,
       50,
       {"セーブファイル【 " + p + " 】\nの解析に失敗しました"}},
      {"second entry short",
       Bytes({0, 2, 9, 0, 0, 1}),
       false,
       9,
       {"セーブファイル【 " + p + " 】\nの解析に失敗しました"}},
      {"empty", "", false, 50, {"セーブファイル【 " + p + " 】\nの読み込みに失敗しました"}},
  };
  for (const auto& c : cases) {
    game_.Write("SaveData/Volume.sav", c.bytes);
    CSoundVolumeManager m;
    m.SetSettingsFolder(kVolumeFolder);
    m.InitVolumes({}, 50);
    EXPECT_EQ(m.LoadVolumes(), c.ok) << c.what;
    EXPECT_EQ(m.GetVolume(0), c.volume0) << c.what;
    EXPECT_EQ(m.GetVolume(1), 50) << c.what;
    EXPECT_EQ(Utf8Messages(), c.messages) << c.what;
  }
}

}  // namespace
