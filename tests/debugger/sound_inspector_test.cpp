// The sound inspector on a real sound engine (recording output) and on a fake
// one: the engine is never started by it, prepared channels show with their
// groups, the page's panes, captions, selection, group dialog and settings.
#include "debugger/sound_inspector_window.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debugger/plugins.h"
#include "debugger/sound_inspector_app.h"
#include "debugger/web_api.h"
#include "platform/files/settings_store.h"
#include "platform/text.h"
#include "tests/sound/sound_engine_fixture.h"

namespace {

using debugger::InputEvent;
using debugger::InputKind;
using debugger::Json;

std::vector<std::string> PaneRows(const Json& state, const char* pane) {
  std::vector<std::string> rows;
  for (const Json& row : state["panes"][pane]["rows"]) rows.push_back(row.get<std::string>());
  return rows;
}

InputEvent Event(std::string pane, InputKind kind, int32_t row, int32_t col) {
  InputEvent event;
  event.pane = std::move(pane);
  event.kind = kind;
  event.row = row;
  event.col = col;
  return event;
}

// A settings file of the test's own for as long as it lives.
class ScopedSettingsFolder {
 public:
  ScopedSettingsFolder() {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old != nullptr) old_ = old;
    setenv("XDG_CONFIG_HOME", (folder_.path() / "config").c_str(), 1);
  }
  ~ScopedSettingsFolder() { setenv("XDG_CONFIG_HOME", old_.c_str(), 1); }

 private:
  testsupport::TempFolder folder_;
  std::string old_;
};

class SoundInspectorEngineTest : public soundtest::SoundEngineTest {
 protected:
  void SetUp() override {
    SoundEngineTest::SetUp();
    ASSERT_TRUE(dpsound::CreatePlugin(&module_));
  }
  void TearDown() override {
    dpsound::DestroyPlugin();
    debugger::StopWebDebugger();
    SoundEngineTest::TearDown();
  }
  int module_ = 0;
  ScopedSettingsFolder settings_;
};

TEST_F(SoundInspectorEngineTest, AGameThatNeverPlayedShowsNothingAndStartsNothing) {
  ITolvaDebugPlugin* plugin = dpsound::GetPlugin();
  EXPECT_STREQ(plugin->GetMenuName(), "\xBB\xB3\xDD\xC4\xDE(&S)");
  EXPECT_TRUE(plugin->Initialize(nullptr));
  EXPECT_FALSE(plugin->CloseWindow());  // nothing open yet
  ASSERT_TRUE(plugin->OpenWindow());
  debugger::IWebWindow* window = debugger::WebDebuggerApi()->Find("dpsound");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsOpen());
  for (int i = 0; i < 40; ++i) static_cast<dpsound::CSoundInspectorWindow*>(window)->Refresh();
  const Json state = window->State();
  EXPECT_EQ(state["title"], "サウンドデバッガ");
  EXPECT_TRUE(PaneRows(state, "sounds").empty());
  // Read at the opening's refresh and again at the 35th: the page sees both.
  EXPECT_EQ(state["panes"]["sounds"]["reads"], 2);
  EXPECT_EQ(state["panes"]["sounds"]["count"], 1);
  EXPECT_TRUE(PaneRows(state, "volume").empty());
  EXPECT_FALSE(Engine().IsStarted());
  // Opening again closes and opens; closing twice closes once.
  EXPECT_TRUE(plugin->OpenWindow());
  EXPECT_TRUE(plugin->CloseWindow());
  EXPECT_FALSE(plugin->CloseWindow());
  EXPECT_FALSE(Engine().IsStarted());
}

TEST_F(SoundInspectorEngineTest, PreparedChannelsShowWithTheirGroupsAndStates) {
  ASSERT_TRUE(Engine().EnsureInitialized());
  ASSERT_TRUE(Engine().MusicManager()->Prepare(3, 1));
  ASSERT_TRUE(Sounds().Prepare(5, 2));   // group 4 in the table
  ASSERT_TRUE(Sounds().Prepare(12, 1));  // no group: the default 2, whose parent is 0
  ASSERT_TRUE(Sounds().Play(12));

  dpsound::CSoundInspectorWindow window(std::make_unique<dpsound::CEngineSoundSource>());
  Json reply;
  ASSERT_TRUE(window.Open(reply));
  EXPECT_EQ(PaneRows(window.State(), "sounds"),
            (std::vector<std::string>{
                "BGM--->00003ch    00001    　　BGM音源 (01)    停止中    100    ",
                "Sound->00005ch    00002    　　擬音音源(04)    停止中    000    ",
                "Sound->00012ch    00001    　サウンド音源(02)  再生中    100    ",
            }));
  const std::vector<std::string> music = {"[ボリューム計算]", " ",
                                          "マスター音源(0)　×　BGM音源 (1)"};
  EXPECT_EQ(PaneRows(window.State(), "volume"), music);
  // The third line: a sound effect whose master has no parent names it twice.
  ASSERT_TRUE(window.Input(Event("sounds", InputKind::kClick, 2, 0), reply));
  EXPECT_EQ(PaneRows(window.State(), "volume"),
            (std::vector<std::string>{"[ボリューム計算]", " ",
                                      "マスター音源(0)　×　マスター音源(0)　×　サウンド音源(2)"}));
  EXPECT_EQ(window.State()["panes"]["sounds"]["selected"], 2);
}

// Music 1-2 and sound effects 1-40 of groups 2 and 3, every other one playing.
class FakeEngine final : public dpsound::ISoundSource {
 public:
  bool Ready() override { return true; }
  void Channels(int32_t kind, std::vector<int32_t>& out) override {
    out.clear();
    for (int32_t c = 1; c <= (kind == dpsound::kMusicRow ? 2 : 40); ++c) out.push_back(c);
  }
  bool Read(int32_t kind, int32_t channel, Values& out) override {
    out = {channel, kind == dpsound::kMusicRow ? 1 : 2 + channel % 2, channel % 2 == 0, channel};
    return true;
  }
  int32_t ParentGroup(int32_t group) override { return group == 0 ? -1 : 0; }
};

class SoundInspectorPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dpsound::CreatePlugin(&module_));
    debugger::PageGeometry geometry;
    geometry.rows = 10;
    window_.Resize(geometry);
  }
  void TearDown() override { dpsound::DestroyPlugin(); }
  bool Click(int32_t row, int32_t col) {
    Json reply;
    return window_.Input(Event("sounds", InputKind::kClick, row, col), reply);
  }
  std::vector<std::string> Rows() { return PaneRows(window_.State(), "sounds"); }

  int module_ = 0;
  ScopedSettingsFolder settings_;
  dpsound::CSoundInspectorWindow window_{std::make_unique<FakeEngine>()};
};

TEST_F(SoundInspectorPageTest, CaptionsSortAndLinesSelect) {
  Json reply;
  ASSERT_TRUE(window_.Open(reply));
  Json state = window_.State();
  ASSERT_EQ(state["panes"]["sounds"]["header"].size(), 5u);
  EXPECT_EQ(state["panes"]["sounds"]["header"][0]["text"], "　チャンネル　");
  EXPECT_EQ(state["panes"]["sounds"]["header"][2]["cells"], 20);
  EXPECT_EQ(state["panes"]["sounds"]["header"][0]["highlighted"], true);
  EXPECT_EQ(state["panes"]["sounds"]["count"], 43);
  ASSERT_EQ(Rows().size(), 10u);
  EXPECT_EQ(Rows()[2].substr(0, 14), "Sound->00001ch");

  // "状態" once: stopped first, twice: playing first; music stays on top.
  ASSERT_TRUE(Click(-1, 3));
  EXPECT_EQ(Rows()[0].substr(0, 14), "BGM--->00001ch");
  EXPECT_EQ(Rows()[2].substr(0, 14), "Sound->00001ch");
  EXPECT_EQ(Rows()[3].substr(0, 14), "Sound->00003ch");
  ASSERT_TRUE(Click(-1, 3));
  EXPECT_EQ(Rows()[0].substr(0, 14), "BGM--->00002ch");
  EXPECT_EQ(Rows()[2].substr(0, 14), "Sound->00040ch");
  EXPECT_EQ(window_.State()["panes"]["sounds"]["header"][3]["highlighted"], true);
  EXPECT_FALSE(Click(-1, 5));

  // The selection is a line of the window: scrolling moves rows under it.
  ASSERT_TRUE(Click(-1, 0));
  ASSERT_TRUE(Click(4, 0));
  EXPECT_EQ(PaneRows(window_.State(), "volume")[2],
            "マスター音源(0)　×　マスター音源(0)　×　音声音源(3)");
  ASSERT_TRUE(window_.Input(Event("sounds", InputKind::kWheel, 3, 0), reply));
  state = window_.State();
  EXPECT_EQ(state["panes"]["sounds"]["first"], 9);
  EXPECT_EQ(state["panes"]["sounds"]["selected"], 13);
  EXPECT_EQ(PaneRows(state, "sounds")[4].substr(0, 14), "Sound->00012ch");
  EXPECT_EQ(PaneRows(state, "volume")[2],
            "マスター音源(0)　×　マスター音源(0)　×　サウンド音源(2)");
  EXPECT_FALSE(Click(8, 0));  // above the first line

  // The line under the pointer is lit; leaving the pane unlights it.
  ASSERT_TRUE(window_.Input(Event("sounds", InputKind::kHover, 11, 3), reply));
  state = window_.State();
  EXPECT_EQ(state["panes"]["sounds"]["rows"][2]["bg"], "#ffe6e6");
  EXPECT_TRUE(state["panes"]["sounds"]["rows"][1].is_string());
  // The selected line too: the page draws the under-pointer colour over the selection.
  ASSERT_TRUE(window_.Input(Event("sounds", InputKind::kHover, 13, 3), reply));
  state = window_.State();
  EXPECT_EQ(state["panes"]["sounds"]["selected"], 13);
  EXPECT_EQ(state["panes"]["sounds"]["rows"][4]["bg"], "#ffe6e6");
  EXPECT_EQ(state["panes"]["sounds"]["rows"][4]["hover"], true);
  ASSERT_TRUE(window_.Input(Event("sounds", InputKind::kHover, -1, -1), reply));
  EXPECT_TRUE(window_.State()["panes"]["sounds"]["rows"][2].is_string());
}

TEST_F(SoundInspectorPageTest, GroupDialogAndSettingsLastFromOneOpeningToTheNext) {
  constexpr const char* kKey = dpsound::kSoundSettingsKey;
  Json reply;
  ASSERT_TRUE(window_.Open(reply));
  Json state = window_.State();
  EXPECT_EQ(state["layout"]["at"], 242);
  EXPECT_EQ(state["placement"], (Json{{"x", 100}, {"y", 100}, {"w", 800}, {"h", 600}}));

  ASSERT_TRUE(window_.Command(dpsound::kSoundCmdItems, reply));
  state = window_.State();
  EXPECT_EQ(state["dialog"]["kind"], "checks");
  ASSERT_EQ(state["dialog"]["checks"].size(), 7u);
  EXPECT_EQ(state["dialog"]["checks"][1]["text"], "ＢＧＭ");
  // Cancelled, then malformed, then hiding the music.
  EXPECT_TRUE(window_.Dialog({dpsound::kSoundButtonCancel, "0000000"}, reply));
  EXPECT_EQ(Rows()[0].substr(0, 3), "BGM");
  for (const char* bad : {"101111", "10111112", "1x11111"}) {
    ASSERT_TRUE(window_.Command(dpsound::kSoundCmdItems, reply));
    EXPECT_FALSE(window_.Dialog({dpsound::kSoundButtonOk, bad}, reply)) << bad;
  }
  ASSERT_TRUE(window_.Command(dpsound::kSoundCmdItems, reply));
  ASSERT_TRUE(window_.Dialog({dpsound::kSoundButtonOk, "1011111"}, reply));
  EXPECT_EQ(Rows()[0].substr(0, 14), "Sound->00001ch");

  // The border moved to 300, the frame placed by the page; the exit command closes.
  InputEvent split = Event(dpsound::kSoundSplitName, InputKind::kSelect, 0, 0);
  split.x = 300;
  ASSERT_TRUE(window_.Input(split, reply));
  debugger::PageGeometry geometry;
  geometry.rows = 10;
  geometry.x = 40, geometry.y = 50, geometry.width = 700, geometry.height = 500;
  window_.Resize(geometry);
  ASSERT_TRUE(window_.Command(dpsound::kSoundCmdExit, reply));
  EXPECT_FALSE(window_.IsOpen());
  const std::map<std::string, uint32_t> stored = {{"CMainWindowWindowPosX", 40},
                                                  {"CMainWindowWindowPosY", 50},
                                                  {"CMainWindowWindowWidth", 700},
                                                  {"CMainWindowWindowHeight", 500},
                                                  {"CSoundListWindowWindowPosX", 0},
                                                  {"CSoundListWindowWindowPosY", 0},
                                                  {"CSoundListWindowwWindowWidth", 400},
                                                  {"CSoundListWindowWindowHeight", 300},
                                                  {"ShowsMaster", 1},
                                                  {"ShowsBGM", 0},
                                                  {"ShowsSE", 1},
                                                  {"ShowsGimicSE", 1},
                                                  {"ShowsEtc", 1}};
  for (const auto& [name, value] : stored) {
    const auto read = platform::ReadSetting(kKey, name);
    ASSERT_TRUE(read.has_value()) << name;
    EXPECT_EQ(std::get<uint32_t>(*read), value) << name;
  }

  // Stored values come back, odd ones clamped or read as "hidden".
  ASSERT_TRUE(platform::WriteSetting(kKey, "ShowsSE", 7u));
  ASSERT_TRUE(window_.Open(reply));
  state = window_.State();
  EXPECT_EQ(state["layout"]["at"], 300);
  EXPECT_EQ(state["placement"], (Json{{"x", 40}, {"y", 50}, {"w", 700}, {"h", 500}}));
  EXPECT_EQ(Rows()[0].substr(0, 14), "Sound->00001ch");
  EXPECT_EQ(Rows()[1].substr(0, 14), "Sound->00003ch");  // SE (group 2) hidden too
  ASSERT_TRUE(window_.Close(reply));
  ASSERT_TRUE(platform::WriteSetting(kKey, "CSoundListWindowWindowHeight", 0xFFFFFFF0u));
  EXPECT_EQ(dpsound::LoadSoundListPlacement().height, 50);
  ASSERT_TRUE(platform::WriteSetting(kKey, "CSoundListWindowWindowHeight", 1u << 30));
  EXPECT_EQ(dpsound::LoadSoundListPlacement().height, 16384);
}

TEST_F(SoundInspectorPageTest, OpensOnlyWhileThePluginIsAttached) {
  dpsound::DestroyPlugin();
  Json reply;
  EXPECT_FALSE(window_.Open(reply));
  EXPECT_FALSE(Click(0, 0));
}

}  // namespace
