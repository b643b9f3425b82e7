// The log windows' pages through the web API: the log viewer's tabs, selection,
// copy, clear and save-as over the log store, and the script log window's
// auto-scroll, commands, saves and placement file.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/messages.h"
#include "debugger/log_store.h"
#include "debugger/log_viewer_window.h"
#include "debugger/message_texts.h"
#include "debugger/script_log.h"
#include "debugger/web_api.h"
#include "platform/clock.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "tests/debugger/log_fake_main_system.h"
#include "tests/support/test_support.h"

namespace {

using debugger::Json;
using platform::WebRequest;
using testsupport::Bytes;
using Lines = std::vector<std::string>;

using logtest::FakeMainSystem;

class LogWindowsTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetClock(&clock_);
    saveFolder_ = platform::PathResolver::ToEngineForm((game_.path() / "save").string());
    main_.paths.saveFolder = saveFolder_ + "\\";
    ASSERT_TRUE(dplogviewer::CreatePlugin(&module_));
    store_ = dplogviewer::GetOutputLog();
    store_->SetMainSystem(&main_);
    ASSERT_TRUE(wendle::CreateLogViewer(&module_));
    viewer_ = wendle::GetLogViewer();
    api_.SetChangeListener([this](std::string_view name) { told_ += std::string(name) + ";"; });
  }
  void TearDown() override {
    wendle::DestroyLogViewer();
    dplogviewer::DestroyPlugin();
    platform::SetClock(nullptr);
    GameFolderTest::TearDown();
  }

  Json Post(const std::string& window, const std::string& action,
            std::map<std::string, std::string> query = {}) {
    return Json::parse(
        api_.Handle(WebRequest{"POST", "/api/" + window + "/" + action, std::move(query), {}})
            .body);
  }
  Json State(const std::string& window) {
    return Json::parse(api_.Handle(WebRequest{"GET", "/api/" + window + "/state", {}, {}}).body);
  }
  static std::vector<std::string> RowTexts(const Json& state) {
    std::vector<std::string> texts;
    for (const Json& row : state["panes"]["log"]["rows"])
      texts.push_back(row.is_string() ? row.get<std::string>() : row["text"].get<std::string>());
    return texts;
  }
  std::string HostPath(const std::string& relative) const {
    return (game_.path() / relative).string();
  }

  int module_ = 0;
  platform::VirtualClock clock_{1000};
  std::string saveFolder_;
  FakeMainSystem main_;
  dplogviewer::COutputLog* store_ = nullptr;
  wendle::CWendleLogViewer* viewer_ = nullptr;
  debugger::CWebApi api_;
  std::string told_;
};

TEST_F(LogWindowsTest, LogViewerShowsEveryTabAndPrintsToTheOneSelected) {
  ASSERT_EQ(Post("dplogviewer", "open")["ok"], true);
  store_->CreateLog("second");
  Json state = State("dplogviewer");
  EXPECT_EQ(state["title"], platform::SjisToUtf8Lossy(messages::debugger::kLogViewerTitle));
  EXPECT_EQ(state["tabs"], Json::array({"Log", "second"}));
  EXPECT_EQ(state["panes"]["tabs"]["rows"], Json::array({"Log", "second"}));
  EXPECT_EQ(state["tab"], 0);
  EXPECT_EQ(state["menus"][0]["items"][0]["id"], dplogviewer::kCommandSaveAs);

  ASSERT_EQ(Post("dplogviewer", "input", {{"pane", "tabs"}, {"kind", "click"}, {"col", "1"}})["ok"],
            true);
  EXPECT_EQ(store_->GetCurrentLog(), 1);
  common::PrintLog("printed\n");
  state = State("dplogviewer");
  EXPECT_EQ(state["tab"], 1);
  EXPECT_EQ(RowTexts(state), (Lines{"printed", ""}));
  EXPECT_EQ(store_->GetLog(0)->GetLines(), Lines{});
  // A tab the store lacks is refused.
  EXPECT_EQ(Post("dplogviewer", "input", {{"pane", "tabs"}, {"kind", "click"}, {"col", "2"}})["ok"],
            false);
  EXPECT_EQ(store_->GetCurrentLog(), 1);
}

TEST_F(LogWindowsTest, LogViewerSelectsCopiesClearsAndFollowsTheEnd) {
  ASSERT_EQ(Post("dplogviewer", "open")["ok"], true);
  ASSERT_EQ(Post("dplogviewer", "size", {{"rows", "4"}, {"cols", "80"}})["ok"], true);
  dplogviewer::CLogWnd* log = store_->GetLog(0);
  log->AddText("abc\ndef\n");
  // Cells are 7 x 15 px: from 80 % of "a" to the right edge of "b".
  ASSERT_EQ(Post("dplogviewer", "input",
                 {{"pane", "log"},
                  {"kind", "select"},
                  {"x", "5"},
                  {"y", "5"},
                  {"x2", "14"},
                  {"y2", "5"}})["ok"],
            true);
  EXPECT_EQ(Post("dplogviewer", "command", {{"id", "1"}})["copy"], "ab");
  // Ctrl+C copies as the popup does; C alone, or with Alt too, copies nothing.
  const auto key = [&](const char* mods) {
    return Post("dplogviewer", "input",
                {{"pane", "log"}, {"kind", "key"}, {"col", "67"}, {"mods", mods}});
  };
  EXPECT_EQ(key("2")["copy"], "ab");
  EXPECT_EQ(key("3")["copy"], "ab");
  EXPECT_FALSE(key("0").contains("copy"));
  EXPECT_FALSE(key("6").contains("copy"));
  EXPECT_EQ(key("-1")["ok"], false);
  const Json rows = State("dplogviewer")["panes"]["log"]["rows"];
  EXPECT_EQ(rows[0]["runs"], Json::parse(R"([{"n":2,"bg":"#ffc8c8"},{"n":1}])"));
  // A press ends the selection: the whole log is copied.
  Post("dplogviewer", "input", {{"pane", "log"}, {"kind", "click"}});
  EXPECT_EQ(Post("dplogviewer", "command", {{"id", "1"}})["copy"], "abc\r\ndef\r\n\r\n");
  const Json popup = Post("dplogviewer", "input", {{"pane", "log"}, {"kind", "rclick"}});
  EXPECT_EQ(popup["popup"]["items"][0]["id"], dplogviewer::kCommandCopy);
  EXPECT_EQ(popup["popup"]["items"][1]["id"], dplogviewer::kCommandClear);

  // Lines past the page bring the last one into sight, mid-page.
  for (int i = 0; i < 10; ++i) log->AddText("line\n");
  Json state = State("dplogviewer");
  EXPECT_EQ(state["panes"]["log"]["count"], 13);
  const int first = state["panes"]["log"]["first"];
  EXPECT_LE(first, 12);
  EXPECT_GT(first + 4, 12);

  EXPECT_EQ(Post("dplogviewer", "command", {{"id", "2"}})["ok"], true);
  EXPECT_TRUE(log->GetLines().empty());
  EXPECT_EQ(State("dplogviewer")["panes"]["log"]["rows"], Json::array());
}

TEST_F(LogWindowsTest, PagesAreToldOfNewTextAtMostEveryThirtyMilliseconds) {
  ASSERT_EQ(Post("dplogviewer", "open")["ok"], true);
  api_.Tick();
  told_.clear();
  clock_.Advance(30);
  store_->Print("a");
  api_.Tick();
  EXPECT_EQ(told_, "dplogviewer;");
  store_->Print("b");
  clock_.Advance(29);
  api_.Tick();
  EXPECT_EQ(told_, "dplogviewer;");
  clock_.Advance(1);
  api_.Tick();
  api_.Tick();
  EXPECT_EQ(told_, "dplogviewer;dplogviewer;");
  // The text itself is in the store at once.
  EXPECT_EQ(store_->GetLog(0)->GetLines(), Lines{"ab"});
}

TEST_F(LogWindowsTest, LogViewerSavesAsThroughThePathChooser) {
  ASSERT_EQ(Post("dplogviewer", "open")["ok"], true);
  store_->GetLog(0)->AddText("a\n");
  ASSERT_EQ(Post("dplogviewer", "command", {{"id", "40031"}})["ok"], true);
  Json dialog = State("dplogviewer")["dialog"];
  EXPECT_EQ(dialog["kind"], "save");
  EXPECT_EQ(dialog["filters"][0]["pattern"], "*.txt");
  // The chooser starts in the log folder once there is one, else in the save folder.
  EXPECT_EQ(dialog["edit"], HostPath("save") + "/");
  std::filesystem::create_directories(game_.path() / "save/LOG");
  EXPECT_EQ(State("dplogviewer")["dialog"]["edit"], HostPath("save/LOG") + "/");
  ASSERT_EQ(Post("dplogviewer", "dialog", {{"button", "1"}, {"text", HostPath("out.txt")}})["ok"],
            true);
  EXPECT_EQ(game_.Read("out.txt"), "a\r\n\r\n");
  EXPECT_FALSE(State("dplogviewer").contains("dialog"));

  // Outside the allowed folders: refused, and the page says so in the system's own form.
  Post("dplogviewer", "command", {{"id", "40031"}});
  Post("dplogviewer", "dialog", {{"button", "1"}, {"text", "/proc/nowhere/x.txt"}});
  dialog = State("dplogviewer")["dialog"];
  const std::string expected = platform::SjisToUtf8Lossy(
      common::FormatString(messages::debugger::kLogSaveFailed, "/proc/nowhere/x.txt"));
  EXPECT_EQ(dialog["texts"], Json::array({expected}));
}

TEST_F(LogWindowsTest, ScriptLogFollowsNewLinesWhileAutoScrollIsOn) {
  viewer_->SetWindowTitleName("Script log");
  ASSERT_EQ(Post("wendle", "open")["ok"], true);
  EXPECT_TRUE(viewer_->IsOpenedViewer());
  viewer_->SetWindowTitleName("later");  // from the next opening
  ASSERT_EQ(Post("wendle", "size", {{"rows", "5"}, {"cols", "80"}})["ok"], true);
  for (int i = 0; i < 9; ++i) viewer_->AddText("line " + std::to_string(i) + "\n");
  viewer_->AddText("last");
  Json state = State("wendle");
  EXPECT_EQ(state["title"], "Script log");
  EXPECT_EQ(state["autoScroll"], true);
  EXPECT_EQ(state["menus"][1]["items"][0]["checked"], true);
  EXPECT_EQ(state["panes"]["log"]["count"], 10);
  EXPECT_EQ(RowTexts(state).back(), "last");

  ASSERT_EQ(Post("wendle", "command", {{"id", "40033"}})["ok"], true);
  EXPECT_FALSE(viewer_->IsAutoScroll());
  Post("wendle", "input", {{"pane", "log"}, {"kind", "wheel"}, {"row", "-1"}});
  const int first = State("wendle")["panes"]["log"]["first"];
  viewer_->AddText("\nmore\nmore");
  EXPECT_EQ(State("wendle")["panes"]["log"]["first"], first);
  EXPECT_EQ(State("wendle")["menus"][1]["items"][0]["checked"], false);

  ASSERT_EQ(Post("wendle", "command", {{"id", "40003"}})["ok"], true);
  EXPECT_FALSE(viewer_->IsOpenedViewer());
  EXPECT_EQ(State("wendle")["open"], false);
}

TEST_F(LogWindowsTest, ScriptLogKeepsItsPlacementInTheSaveFolder) {
  ASSERT_TRUE(viewer_->SetSaveFolderName(saveFolder_));
  std::filesystem::create_directories(game_.path() / "save");
  ASSERT_EQ(Post("wendle", "open")["ok"], true);
  EXPECT_EQ(viewer_->GetPlacement().width, 640);
  Post("wendle", "size",
       {{"rows", "5"}, {"cols", "80"}, {"x", "10"}, {"y", "20"}, {"w", "300"}, {"h", "200"}});
  ASSERT_EQ(Post("wendle", "close")["ok"], true);
  EXPECT_EQ(game_.Read("save/LogViewerWindowPos.sav"), std::string("WLV\0\0\0\0\0", 8) +
                                                           Bytes({10, 0, 0, 0, 20, 0, 0, 0}) +
                                                           Bytes({0x2C, 1, 0, 0, 200, 0, 0, 0}));
  ASSERT_EQ(Post("wendle", "open")["ok"], true);
  EXPECT_EQ(viewer_->GetPlacement().x, 10);
  EXPECT_EQ(viewer_->GetPlacement().height, 200);
  viewer_->CloseViewer();

  const std::string good = game_.Read("save/LogViewerWindowPos.sav");
  for (const std::string& damaged :
       {good.substr(0, 23), "WLX" + good.substr(3), good.substr(0, 4) + "\1" + good.substr(5)}) {
    game_.Write("save/LogViewerWindowPos.sav", damaged);
    ASSERT_EQ(Post("wendle", "open")["ok"], true);
    EXPECT_EQ(viewer_->GetPlacement().x, 0) << damaged.size();
    EXPECT_EQ(viewer_->GetPlacement().width, 640) << damaged.size();
    Post("wendle", "close");
  }
  // Trailing bytes are passed over up to the settings files' bound; a larger file is
  // not read at all.
  for (const uint32_t size : {common::kSettingsFileMaxBytes, common::kSettingsFileMaxBytes + 1}) {
    game_.Write("save/LogViewerWindowPos.sav", good + std::string(size - good.size(), '\0'));
    ASSERT_EQ(Post("wendle", "open")["ok"], true);
    EXPECT_EQ(viewer_->GetPlacement().x, size <= common::kSettingsFileMaxBytes ? 10 : 0) << size;
    Post("wendle", "close");
  }
}

TEST_F(LogWindowsTest, ScriptLogSavesItsLinesAndRefusesFoldersOutside) {
  EXPECT_FALSE(viewer_->SetSaveFolderName("..\\..\\elsewhere"));
  EXPECT_FALSE(viewer_->SetSaveFolderName("\\proc"));
  EXPECT_EQ(viewer_->GetSaveFolder(), "");
  ASSERT_TRUE(viewer_->SetSaveFolderName(saveFolder_));
  ASSERT_EQ(Post("wendle", "open")["ok"], true);
  ASSERT_EQ(Post("wendle", "command", {{"id", "40031"}})["ok"], true);
  const Json dialog = State("wendle")["dialog"];
  EXPECT_EQ(dialog["kind"], "save");
  const std::string edit = dialog["edit"];
  EXPECT_EQ(edit.rfind(HostPath("save") + "/Log", 0), 0u) << edit;
  EXPECT_EQ(edit.substr(edit.size() - 4), ".txt");
  // An empty log saves one CR LF.
  Post("wendle", "dialog", {{"button", "1"}, {"text", HostPath("empty.txt")}});
  EXPECT_EQ(game_.Read("empty.txt"), "\r\n");
  EXPECT_EQ(State("wendle")["dialog"]["texts"][0],
            platform::SjisToUtf8Lossy(common::FormatString(messages::debugger::kScriptLogSaved,
                                                           HostPath("empty.txt").c_str())));
  Post("wendle", "dialog", {{"button", "1"}});
  viewer_->AddText("a\r\nb");
  Post("wendle", "command", {{"id", "40031"}});
  Post("wendle", "dialog", {{"button", "1"}, {"text", HostPath("two.txt")}});
  EXPECT_EQ(game_.Read("two.txt"), "a\r\r\nb\r\n");
  viewer_->ClearText();
  EXPECT_EQ(viewer_->GetLines(), Lines{""});
  EXPECT_EQ(viewer_->GetLongestLine(), 0u);
}

}  // namespace
