// The debugger windows' shared web API: its routes and refusals, the parts every
// window shares (scrolling, tabs, dialogs, the page's grid), the process's server
// and the stored settings' clamps.
#include "debugger/web_api.h"

#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/service_calls.h"
#include "debugger/message_texts.h"
#include "debugger/plugins.h"
#include "debugger/web_kit.h"
#include "debugger/web_windows.h"
#include "debugger/window_settings.h"
#include "platform/files/settings_store.h"
#include "platform/process/launcher.h"
#include "platform/text.h"
#include "platform/web/web_server.h"
#include "tests/support/waiting.h"

namespace {

using debugger::CWebApi;
using debugger::Json;
using platform::WebRequest;
using platform::WebResponse;

// A window with a long list, a lone tab and a dialog behind command 7.
class CListWindow final : public debugger::CWebWindow {
 public:
  explicit CListWindow(int rows) {
    title_ = "list";
    menu_ = {{7, "&Ask", true, false}, {9, "&Off", false, false}};
    debugger::Pane& list = panes_["list"];
    for (int i = 0; i < rows; ++i) list.rows.push_back("row " + std::to_string(i));
    debugger::Pane& tabs = panes_["tabs"];
    tabs.tabs = true;
    tabs.rows.push_back("only");
  }
  std::string answered;

 protected:
  bool OnCommand(int32_t id, Json& reply) override {
    if (id != 7) return false;
    ShowDialog({1, {"Name?"}, {{1, "OK"}, {2, "Cancel"}}});
    reply["asked"] = true;
    return true;
  }
  bool OnDialog(const OpenDialog& dialog, const debugger::DialogAnswer& answer, Json&) override {
    answered = std::to_string(dialog.id) + ":" + std::to_string(answer.button) + ":" + answer.text;
    return true;
  }
};

// A window whose menu bar and toolbar name an item twice, a missing one and a
// disabled one; it keeps its frame under the plug-ins' names.
class CMenuWindow final : public debugger::CWebWindow {
 public:
  CMenuWindow() { menu_ = {Item(7, "&Ask"), {9, "&Off", false, true}}; }
  void KeepFrame(std::string_view key) const {
    StoreFramePlacement(key, debugger::kFramePlacementNames);
  }
  std::optional<debugger::Placement> KeptPlacement() const { return PagePlacement(); }
  void Change() { changed_ = true; }
  void SetStored(Json placement) { stored_ = std::move(placement); }
  Json StoredPlacement() const override { return stored_; }

 protected:
  void AddState(Json& state) override {
    state["menus"] =
        MenuGroups({{"File", {7, kMenuSeparator, 42, 9}}, {"View", {9, 7}, "Size"}, {"Edit", {}}});
    state["toolbar"] =
        Json::array({ToolButton(7, "Ask"), ToolButton(9, "Off"), ToolButton(42, "?")});
  }

 private:
  Json stored_;
};

WebRequest Request(const char* method, std::string path,
                   std::map<std::string, std::string> query = {}) {
  return WebRequest{method, std::move(path), std::move(query), {}};
}

Json Body(const WebResponse& response) {
  return Json::parse(response.body);
}

class WebApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto window = std::make_unique<CListWindow>(100);
    window_ = window.get();
    ASSERT_TRUE(api_.Replace("dpvariable", std::move(window)));
    api_.SetChangeListener([this](std::string_view name) { changed_ += std::string(name) + ";"; });
  }
  Json Post(const std::string& path, std::map<std::string, std::string> query = {}) {
    return Body(api_.Handle(Request("POST", "/api/dpvariable/" + path, std::move(query))));
  }
  Json State() { return Body(api_.Handle(Request("GET", "/api/dpvariable/state"))); }

  CWebApi api_;
  CListWindow* window_ = nullptr;
  std::string changed_;
};

TEST_F(WebApiTest, UnknownPathsAre404AndUnknownWindowsOrPanesNotOk) {
  struct Case {
    const char* method;
    const char* path;
    std::map<std::string, std::string> query;
    int status;  // 200: {"ok":false}
  };
  const Case cases[] = {
      {"GET", "/nothing", {}, 404},
      {"GET", "/dpvariable", {}, 404},
      {"GET", "/api/", {}, 404},
      {"GET", "/api/dpvariable", {}, 404},
      {"GET", "/api/dpvariable/state/more", {}, 404},
      {"GET", "/api/dpvariable/open", {}, 404},
      {"POST", "/api/dpvariable/state", {}, 404},
      {"POST", "/api/dpvariable/fly", {}, 404},
      {"PUT", "/api/dpvariable/open", {}, 404},
      {"GET", "/api/dpvariable/image", {{"which", "none"}}, 404},
      {"POST", "/api/nosuch/open", {}, 200},
      {"GET", "/api/nosuch/state", {}, 200},
      {"POST", "/api/dpvariable/input", {{"pane", "nosuch"}, {"kind", "click"}}, 200},
      {"POST", "/api/dpvariable/input", {{"pane", "list"}, {"kind", "pinch"}}, 200},
      {"POST", "/api/dpvariable/input", {{"pane", "list"}, {"kind", "click"}, {"row", "1x"}}, 200},
      {"POST", "/api/dpvariable/input", {{"pane", "list"}, {"kind", "click"}, {"row", "100"}}, 200},
      {"POST",
       "/api/dpvariable/input",
       {{"pane", "list"}, {"kind", "click"}, {"row", "99999999999"}},
       200},
      {"POST", "/api/dpvariable/command", {}, 200},
      {"POST", "/api/dpvariable/command", {{"id", "9"}}, 200},
      {"POST", "/api/dpvariable/command", {{"id", "8"}}, 200},
      {"POST", "/api/dpvariable/dialog", {{"button", "1"}}, 200},
      {"POST", "/api/dpvariable/size", {{"rows", "0"}}, 200},
      {"POST", "/api/dpvariable/size", {{"rows", "-3"}}, 200},
  };
  for (const Case& c : cases) {
    const WebResponse answer = api_.Handle(Request(c.method, c.path, c.query));
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    if (c.status == 200) {
      EXPECT_EQ(Body(answer), Json({{"ok", false}})) << c.path;
    }
  }
  EXPECT_EQ(changed_, "");
}

TEST_F(WebApiTest, MenuListsThePlugInsAndLinksTheirPages) {
  ASSERT_TRUE(dpanalysis::CreatePlugin(nullptr));
  api_.SetToken("0123456789abcdef0123456789abcdef");
  const WebResponse menu = api_.Handle(Request("GET", "/"));
  dpanalysis::DestroyPlugin();
  EXPECT_EQ(menu.status, 200);
  EXPECT_EQ(menu.contentType, "text/html; charset=utf-8");
  for (const char* name : {"dpanalysis", "dpvariable", "dplogviewer", "dpparts", "dpsound"})
    EXPECT_NE(menu.body.find(std::string("href=\"/") + name +
                             "/?token=0123456789abcdef0123456789abcdef\""),
              std::string::npos)
        << name;
  EXPECT_NE(menu.body.find(" accesskey=\"d\">ﾃﾞﾊﾞｯｶﾞ(<u>D</u>)</a>"), std::string::npos);
  EXPECT_EQ(menu.body.find("/wendle/"), std::string::npos);
  EXPECT_EQ(api_.Handle(Request("GET", "/wendle/")).status, 200);
}

TEST(AccessKeyHtmlTest, ShowsMenuTextsAsWindowsDraws) {
  const struct {
    const char* text;
    const char* html;
    char key;
  } cases[] = {
      {"&File", "<u>F</u>ile", 'f'},
      {"VM(&V)", "VM(<u>V</u>)", 'v'},
      {"a&&b", "a&amp;b", 0},
      {"&&&Copy", "&amp;<u>C</u>opy", 'c'},
      {"tail&", "tail&amp;", 0},
      {"&x &y", "<u>x</u> y", 'x'},
      {"&<b>", "<u>&lt;</u>b&gt;", '<'},
      {"plain", "plain", 0},
      {"", "", 0},
      // A full-width letter is underlined whole and gives no key.
      {"\xef\xbc\xa1&\xef\xbc\xa2"
       "c",
       "\xef\xbc\xa1<u>\xef\xbc\xa2</u>c", 0},
  };
  for (const auto& c : cases) {
    char key = '?';
    EXPECT_EQ(debugger::AccessKeyHtml(c.text, &key), c.html) << c.text;
    EXPECT_EQ(key, c.key) << c.text;
  }
}

TEST_F(WebApiTest, PanesScrollByNotchesAndShowTheGridsRows) {
  Json state = State();
  EXPECT_EQ(state["panes"]["list"]["rows"].size(), size_t{debugger::kDefaultGridRows});
  EXPECT_EQ(state["panes"]["list"]["count"], 100);
  // A lone tab is the selected one.
  EXPECT_EQ(state["tab"], 0);

  EXPECT_EQ(Post("input", {{"pane", "list"}, {"kind", "wheel"}, {"row", "1"}})["ok"], true);
  state = State();
  EXPECT_EQ(state["panes"]["list"]["first"], 3);
  EXPECT_EQ(state["panes"]["list"]["rows"][0], "row 3");

  EXPECT_EQ(Post("size", {{"rows", "10"}, {"cols", "80"}, {"w", "640"}, {"h", "480"}})["ok"], true);
  EXPECT_EQ(State()["panes"]["list"]["rows"].size(), 10u);
  EXPECT_EQ(window_->Geometry().width, 640);

  // Scrolling stops with the last page in sight (as a scroll bar keeps its position
  // within its last page), and at the top.
  Post("input", {{"pane", "list"}, {"kind", "wheel"}, {"row", "1000"}});
  state = State();
  EXPECT_EQ(state["panes"]["list"]["first"], 90);
  EXPECT_EQ(state["panes"]["list"]["rows"].size(), 10u);
  EXPECT_EQ(state["panes"]["list"]["rows"][9], "row 99");
  Post("input", {{"pane", "list"}, {"kind", "wheel"}, {"row", "-2147483648"}});
  EXPECT_EQ(State()["panes"]["list"]["first"], 0);

  EXPECT_EQ(Post("input", {{"pane", "list"}, {"kind", "click"}, {"row", "5"}})["ok"], true);
  EXPECT_EQ(State()["panes"]["list"]["selected"], 5);
  EXPECT_EQ(changed_.substr(0, 11), "dpvariable;");
}

TEST_F(WebApiTest, DialogShowsInTheStateUntilAnswered) {
  const Json asked = Post("command", {{"id", "7"}});
  EXPECT_EQ(asked, Json({{"ok", true}, {"asked", true}}));
  EXPECT_EQ(State()["dialog"], Json::parse(R"({"id":1,"texts":["Name?"],
      "buttons":[{"id":1,"text":"OK"},{"id":2,"text":"Cancel"}]})"));
  EXPECT_EQ(Post("dialog", {{"button", "1"}, {"text", "ＭＳ ゴシック"}})["ok"], true);
  EXPECT_EQ(window_->answered, "1:1:ＭＳ ゴシック");
  EXPECT_FALSE(State().contains("dialog"));
  EXPECT_EQ(Post("dialog", {{"button", "1"}})["ok"], false);
}

TEST_F(WebApiTest, ClosedWindowOpensAgain) {
  common::ClearRecordedServiceCalls();
  ASSERT_TRUE(dpparts::CreatePlugin(nullptr));
  auto post = [&](const char* action) {
    return Body(api_.Handle(Request("POST", std::string("/api/dpparts/") + action)))["ok"];
  };
  EXPECT_EQ(post("open"), true);
  EXPECT_EQ(post("close"), true);
  EXPECT_EQ(post("open"), true);
  const Json state = Body(api_.Handle(Request("GET", "/api/dpparts/state")));
  EXPECT_EQ(state["open"], true);
  EXPECT_EQ(state["title"], platform::SjisToUtf8Lossy(messages::debugger::kPartsTitle));
  dpparts::DestroyPlugin();
  // Without its plug-in the window cannot open.
  EXPECT_EQ(post("open"), false);
  common::ClearRecordedServiceCalls();
}

TEST(WebWindowTest, MenuBarAndToolbarFollowTheMenuItems) {
  CMenuWindow window;
  const Json state = window.State();
  EXPECT_EQ(state["menus"], Json::parse(R"([
      {"text":"File","items":[{"id":7,"text":"&Ask","enabled":true,"checked":false},
                              {"text":"-"},
                              {"id":9,"text":"&Off","enabled":false,"checked":true}]},
      {"text":"View","items":[{"text":"Size","enabled":false},
                              {"id":9,"text":"&Off","enabled":false,"checked":true},
                              {"id":7,"text":"&Ask","enabled":true,"checked":false}]},
      {"text":"Edit","items":[]}])"));
  // A button without a menu item is never greyed.
  EXPECT_EQ(state["toolbar"], Json::parse(R"([
      {"id":7,"text":"Ask","tip":"Ask","enabled":true},
      {"id":9,"text":"Off","tip":"Off","enabled":false},
      {"id":42,"text":"?","tip":"?","enabled":true}])"));
  Json reply;
  EXPECT_FALSE(window.Command(9, reply));  // disabled

  EXPECT_FALSE(window.TakeChange());
  window.Change();
  EXPECT_TRUE(window.TakeChange());
  EXPECT_FALSE(window.TakeChange());
}

// Over loopback, answered from the pump; the page opens through the desktop.
TEST(WebDebugger, ServesFromThePumpAndOpensPagesThroughTheDesktop) {
  ASSERT_TRUE(debugger::StartWebDebugger());
  ASSERT_TRUE(debugger::StartWebDebugger());  // once per process
  const std::string url = debugger::WebDebuggerPageUrl("");
  const std::string page = debugger::WebDebuggerPageUrl("dplogviewer");
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u);
  const std::string token = url.substr(url.find("?token=") + 7);
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(page, url.substr(0, url.find("/?")) + "/dplogviewer/?token=" + token);

  const int port = std::stoi(url.substr(17));
  auto answer = std::async(std::launch::async, [&] {
    httplib::Client client("127.0.0.1", port);
    return client.Post(("/api/nosuch/open?token=" + token).c_str());
  });
  while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    debugger::PumpWebDebugger();
  auto result = answer.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->body, R"({"ok":false})");

  platform::TakeLaunchRecords();
  EXPECT_TRUE(debugger::OpenWebDebuggerPage("dplogviewer"));
  EXPECT_EQ(platform::TakeLaunchRecords(), std::vector<std::string>{page});
  debugger::StopWebDebugger();
  EXPECT_FALSE(debugger::OpenWebDebuggerPage("dplogviewer"));
}

TEST(WebDebugger, UrlFileGoesAtExit) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeEnds[0]);
    const bool started = debugger::StartWebDebugger();
    const std::string folder = std::getenv("XDG_RUNTIME_DIR");
    const std::string path = folder + "/zornarun/debugger-" + std::to_string(::getpid()) + ".url";
    const std::string report = (started && std::filesystem::exists(path) ? "" : "!") + path;
    (void)!::write(pipeEnds[1], report.data(), report.size());
    ::close(pipeEnds[1]);
    std::exit(0);
  }
  ::close(pipeEnds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(report.empty());
  EXPECT_NE(report[0], '!') << "no URL file while running: " << report;
  EXPECT_FALSE(std::filesystem::exists(report)) << report;
}

// Counts what reaches it once `armed` is set.
class CTripwireWindow final : public debugger::IWebWindow {
 public:
  explicit CTripwireWindow(const std::atomic<bool>& armed) : armed_(armed) {}
  bool Open(Json&) override { return Note("open") && (open_ = true); }
  bool Close(Json&) override {
    ++closes;
    open_ = false;
    return true;
  }
  bool Command(int32_t, Json&) override { return Note("command"); }
  bool Input(const debugger::InputEvent&, Json&) override { return Note("input"); }
  bool Dialog(const debugger::DialogAnswer&, Json&) override { return Note("dialog"); }
  bool Resize(const debugger::PageGeometry&) override { return Note("size"); }
  Json State() override {
    Note("state");
    return Json::object();
  }
  bool Image(std::string_view, std::string&) override { return Note("image"); }
  void Tick() override { Note("tick"); }
  bool TakeChange() override { return !Note("change"); }
  bool IsOpen() const override { return open_; }

  std::vector<std::string> reached;
  int closes = 0;

 private:
  bool Note(const char* what) {
    if (armed_) reached.emplace_back(what);
    return true;
  }
  const std::atomic<bool>& armed_;
  bool open_ = false;
};

// Once the end begins the server stops before anything goes: what waits in its queue
// is refused, the pump reaches no window (no request, no timer), its files go, and
// no start follows until the run's debugger is stopped. The tear-down still closes
// the windows, which store their placements then.
TEST(WebDebugger, OnceTheEndBeginsNoRequestOrTimerReachesAWindow) {
  ASSERT_TRUE(debugger::StartWebDebugger());
  std::atomic<bool> armed{false};
  std::vector<CTripwireWindow*> windows;
  for (const debugger::WebWindowKind& kind : debugger::WebWindowKinds()) {
    auto window = std::make_unique<CTripwireWindow>(armed);
    windows.push_back(window.get());
    ASSERT_TRUE(debugger::WebDebuggerApi()->Replace(kind.name, std::move(window)));
    ASSERT_TRUE(debugger::OpenWebWindow(kind.name, /*showPage=*/false));
  }
  ASSERT_TRUE(debugger::OpenWebDebuggerPage("dplogviewer"));
  const platform::CWebServer& server = *debugger::WebDebuggerServer();
  const std::string urlFile = server.UrlFilePath();
  const std::string pageFile = server.PageFilePath("/dplogviewer/");
  ASSERT_TRUE(std::filesystem::exists(urlFile));
  ASSERT_TRUE(std::filesystem::exists(pageFile));
  const int port = server.Port();
  const std::string token = server.Token();
  const auto send = [&](const std::string& method, const std::string& path) {
    return std::async(std::launch::async, [=] {
      httplib::Client client("127.0.0.1", port);
      const std::string target =
          path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + token;
      auto result = method == "POST" ? client.Post(target.c_str()) : client.Get(target.c_str());
      // Its status, and whether it says that the run has ended.
      return result ? std::make_pair(result->status,
                                     result->get_header_value(platform::kWebEndedHeader) == "1")
                    : std::make_pair(-1, false);
    });
  };
  // One request of each kind waiting for the main thread as the end begins.
  std::vector<std::future<std::pair<int, bool>>> waiting;
  for (const char* action : {"state", "image?which=x"})
    waiting.push_back(send("GET", std::string("/api/dpanalysis/") + action));
  for (const char* action : {"open", "close", "command?id=1", "input?pane=p&kind=click",
                             "dialog?button=1", "size?rows=9&cols=9"})
    waiting.push_back(send("POST", std::string("/api/dpvariable/") + action));
  const auto limit = std::chrono::steady_clock::now() + testsupport::kEventLimit;
  while (server.Waiting() < waiting.size() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(server.Waiting(), waiting.size());
  armed = true;

  debugger::EndWebDebugger();
  for (auto& answer : waiting) EXPECT_EQ(answer.get(), std::make_pair(503, true));
  for (int pump = 0; pump < 3; ++pump) debugger::PumpWebDebugger();
  // The listener shuts its socket on its own thread: until it has, a request is taken
  // in and told that the run has ended; then nothing listens.
  const auto shutBy = std::chrono::steady_clock::now() + testsupport::kEventLimit;
  for (;;) {
    const std::pair<int, bool> late = send("GET", "/api/dpanalysis/state").get();
    if (late.first == -1) break;
    ASSERT_EQ(late, std::make_pair(503, true));
    ASSERT_LT(std::chrono::steady_clock::now(), shutBy) << "the listener still listens";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(std::filesystem::exists(urlFile));
  EXPECT_FALSE(std::filesystem::exists(pageFile));
  EXPECT_FALSE(debugger::StartWebDebugger());
  EXPECT_FALSE(debugger::OpenWebWindow("dpsound"));
  EXPECT_FALSE(debugger::ReopenWebWindow("dpsound"));
  EXPECT_EQ(debugger::WebDebuggerPageUrl(""), "");
  for (CTripwireWindow* window : windows) EXPECT_EQ(window->reached, std::vector<std::string>{});

  EXPECT_TRUE(debugger::WebDebuggerRunning());
  for (const debugger::WebWindowKind& kind : debugger::WebWindowKinds())
    EXPECT_TRUE(debugger::CloseWebWindow(kind.name));
  for (CTripwireWindow* window : windows) EXPECT_EQ(window->closes, 1);

  debugger::StopWebDebugger();
  EXPECT_TRUE(debugger::StartWebDebugger());  // a later run's
  debugger::StopWebDebugger();
}

TEST(WindowSettings, StoredValuesAreClamped) {
  struct FontCase {
    int64_t stored;
    int32_t read;
  };
  for (const FontCase c : {FontCase{5, 6}, {6, 6}, {12, 12}, {72, 72}, {73, 72}, {-1, 6}})
    EXPECT_EQ(debugger::ClampFontSize(c.stored), c.read) << c.stored;
  EXPECT_EQ(debugger::ClampToMinimum(1, 4), 4);
  EXPECT_EQ(debugger::ClampToMinimum(300, 6), 300);

  const debugger::Placement screen{0, 0, 1920, 1080};
  struct PlacementCase {
    debugger::Placement stored, read;
  };
  const PlacementCase cases[] = {
      {{100, 100, 800, 600}, {100, 100, 800, 600}},
      {{-50, -20, 800, 600}, {0, 0, 800, 600}},
      {{1800, 1000, 800, 600}, {1120, 480, 800, 600}},
      {{0, 0, 4000, 3000}, {0, 0, 1920, 1080}},
      {{5, 5, 0, -3}, {5, 5, 1, 1}},
  };
  for (const PlacementCase& c : cases) {
    const debugger::Placement p = debugger::ClampPlacement(c.stored, screen);
    EXPECT_EQ((std::array{p.x, p.y, p.width, p.height}),
              (std::array{c.read.x, c.read.y, c.read.width, c.read.height}))
        << c.stored.x << "," << c.stored.y;
  }

  // Through the settings file: signed positions, damaged sizes.
  constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Zorna\\DPVariable";
  ASSERT_TRUE(debugger::StorePlacement(kKey, {-50, 30, 5000, 400}));
  ASSERT_TRUE(platform::WriteSetting(kKey, "FontSize", 200u));
  ASSERT_TRUE(platform::WriteSetting(kKey, "Split", 1u));
  ASSERT_TRUE(platform::WriteSetting(kKey, "Tab", std::string("wide")));
  const debugger::Placement p = debugger::LoadPlacement(kKey, {}, screen);
  EXPECT_EQ((std::array{p.x, p.y, p.width, p.height}), (std::array{0, 30, 1920, 400}));
  EXPECT_EQ(debugger::LoadFontSize(kKey, "fontsize", 12), 72);
  EXPECT_EQ(debugger::LoadFontSize(kKey, "Missing", 12), 12);
  EXPECT_EQ(debugger::LoadWidth(kKey, "Split", 100, 4), 4);
  EXPECT_EQ(debugger::LoadWidth(kKey, "Tab", 100, 6), 100);
}

TEST(WindowSettings, FramesAreKeptUnderTheirOwnNamesOnceThePageReportedOne) {
  constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Zorna\\DPFrame";
  const debugger::Placement screen{-4000, -4000, 8000, 8000};
  const debugger::Placement fallback{1, 2, 3, 4};
  const auto load = [&](const debugger::PlacementNames& names) {
    const debugger::Placement p = debugger::LoadPlacement(kKey, fallback, screen, names);
    return std::array{p.x, p.y, p.width, p.height};
  };
  CMenuWindow window;
  window.KeepFrame(kKey);  // no page yet: nothing kept
  EXPECT_EQ(load(debugger::kFramePlacementNames), (std::array{1, 2, 3, 4}));
  ASSERT_TRUE(window.Resize({40, 120, -300, -2, 640, 480, true}));
  window.KeepFrame(kKey);
  EXPECT_EQ(load(debugger::kFramePlacementNames), (std::array{-300, -2, 640, 480}));
  EXPECT_EQ(load(debugger::kPlacementNames), (std::array{1, 2, 3, 4}));
  EXPECT_EQ(debugger::LoadDword(kKey, "CMainWindowWindowPosX", 0), -300);
}

}  // namespace

namespace {

// A page in a tab reports the browser's size, not the window's: nothing is kept from
// it. A page in a window of its own is kept.
TEST(WindowSettings, OnlyAPageInAWindowOfItsOwnKeepsItsFrame) {
  constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Zorna\\DPTab";
  const debugger::Placement screen{0, 0, 1920, 1080};
  CMenuWindow window;
  ASSERT_TRUE(window.Resize({40, 120, 10, 20, 640, 480, false}));
  window.KeepFrame(kKey);
  const debugger::Placement kept =
      debugger::LoadPlacement(kKey, {1, 2, 3, 4}, screen, debugger::kFramePlacementNames);
  EXPECT_EQ((std::array{kept.x, kept.y, kept.width, kept.height}), (std::array{1, 2, 3, 4}));
  ASSERT_TRUE(window.Resize({40, 120, 10, 20, 640, 480, true}));
  window.KeepFrame(kKey);
  const debugger::Placement own =
      debugger::LoadPlacement(kKey, {1, 2, 3, 4}, screen, debugger::kFramePlacementNames);
  EXPECT_EQ((std::array{own.x, own.y, own.width, own.height}), (std::array{10, 20, 640, 480}));

  // Through the API: own is 1 unless the page says 0; anything else is refused.
  CWebApi api;
  auto made = std::make_unique<CMenuWindow>();
  CMenuWindow* page = made.get();
  ASSERT_TRUE(api.Replace("dpsound", std::move(made)));
  const auto size = [&api](const char* own) {
    std::map<std::string, std::string> query = {{"w", "300"}, {"h", "200"}, {"x", "5"}};
    if (own != nullptr) query["own"] = own;
    return Body(api.Handle(Request("POST", "/api/dpsound/size", query)))["ok"].get<bool>();
  };
  struct Case {
    const char* own;
    bool ok;
    bool kept;
  };
  for (const Case& c : {Case{nullptr, true, true}, Case{"1", true, true}, Case{"0", true, false},
                        Case{"2", false, false}, Case{"-1", false, false},
                        Case{"yes", false, false}, Case{"", false, false}}) {
    ASSERT_TRUE(page->Resize({40, 120, 0, 0, 0, 0, true}));
    EXPECT_EQ(size(c.own), c.ok) << (c.own ? c.own : "(none)");
    EXPECT_EQ(page->KeptPlacement().has_value(), c.kept) << (c.own ? c.own : "(none)");
  }
}

// A frame the system places: its position only once both values are stored, kept on
// the screen however far off or negative they are.
TEST(WindowSettings, FramePlacementsWithoutAPositionHaveOnlyASize) {
  constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Zorna\\DPSystemPlaced";
  constexpr debugger::PlacementNames kNames{"WindowX", "WindowY", "WindowWidth", "WindowHeight"};
  const debugger::Placement screen{0, 0, 1920, 1080};
  const debugger::Placement size{0, 0, 800, 600};
  struct Case {
    std::optional<int32_t> x, y, w, h;
    bool positioned;
    debugger::Placement read;
  };
  const Case cases[] = {
      {{}, {}, {}, {}, false, {0, 0, 800, 600}},
      {5, {}, {}, {}, false, {0, 0, 800, 600}},
      {{}, 7, 300, {}, false, {0, 0, 300, 600}},
      {10, 20, 300, 200, true, {10, 20, 300, 200}},
      {-5000, -7, 300, 200, true, {0, 0, 300, 200}},
      {9000, 9000, 300, 200, true, {1620, 880, 300, 200}},
      {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, true, {0, 1079, 1920, 1}},
      {100, 100, 0, -50, true, {100, 100, 1, 1}},
  };
  for (const Case& c : cases) {
    for (const auto& [name, value] :
         {std::pair{kNames.x, c.x}, std::pair{kNames.y, c.y}, std::pair{kNames.width, c.w},
          std::pair{kNames.height, c.h}}) {
      if (value)
        ASSERT_TRUE(debugger::StoreDword(kKey, name, *value));
      else
        ASSERT_TRUE(platform::WriteSetting(kKey, name, std::string("none")));
    }
    const debugger::FramePlacement frame = debugger::LoadFramePlacement(kKey, size, screen, kNames);
    const debugger::Placement& p = frame.placement;
    EXPECT_EQ(frame.positioned, c.positioned) << c.x.value_or(-1);
    EXPECT_EQ((std::array{p.x, p.y, p.width, p.height}),
              (std::array{c.read.x, c.read.y, c.read.width, c.read.height}))
        << c.x.value_or(-1);
    const Json state = debugger::PlacementState(frame);
    EXPECT_EQ(state.contains("x"), c.positioned);
    EXPECT_EQ(state["w"], c.read.width);
  }
}

// Whatever the settings file holds, every stored value reads back within what the
// windows can show.
TEST(WindowSettings, ASettingsFileOfAnyContentReadsWithinTheLimits) {
  constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Zorna\\DPAny";
  const std::string path = platform::SettingsFilePath();
  const debugger::Placement screen{0, 0, 1920, 1080};
  std::vector<std::string> contents = {
      "",
      std::string("\0\0\0\xff\xfe", 5),
      "[HKEY_CURRENT_USER\\Software\\Zorna\\DPAny]\n\"Left\"=dword:ffffffff\n\"Top\"=dword:"
      "80000000\n\"Width\"=dword:7fffffff\n\"Height\"=dword:\n\"FontSize\"=dword:zz\n",
      "[HKEY_CURRENT_USER\\Software\\Zorna\\DPAny]\n\"Left\"=\"wide\"\n\"Width\"=dword:00000000\n"
      "\"FontSize\"=dword:ffffffff\n\"TabWndWidth\"=dword:80000000\n",
      "[HKEY_CURRENT_USER\\Software\\Zorna\\DPAny\n\"Left\"=dword:00000010\n[\n]\n\"\"=\"\n",
      std::string(100000, '['),
  };
  // And random bytes, with the key's header now and then.
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 40; ++i) {
    std::string text = i % 2 == 0 ? std::string("[") + kKey + "]\n" : std::string();
    const size_t length = next() % 400;
    for (size_t k = 0; k < length; ++k) {
      const char pick[] =
          "\"=:[]\\\nLeftTopWidthHeightdwordFontSizeTabWnd0123456789abcdefx\xff\x81";
      text += pick[next() % (sizeof(pick) - 1)];
    }
    contents.push_back(std::move(text));
  }
  for (const std::string& text : contents) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
    }
    const debugger::Placement p = debugger::LoadPlacement(kKey, {10, 10, 800, 600}, screen);
    EXPECT_GE(p.x, 0);
    EXPECT_GE(p.y, 0);
    EXPECT_GE(p.width, 1);
    EXPECT_GE(p.height, 1);
    EXPECT_LE(int64_t{p.x} + p.width, 1920);
    EXPECT_LE(int64_t{p.y} + p.height, 1080);
    const debugger::FramePlacement f =
        debugger::LoadFramePlacement(kKey, {0, 0, 800, 600}, screen, debugger::kPlacementNames);
    EXPECT_LE(int64_t{f.placement.x} + f.placement.width, 1920);
    EXPECT_LE(int64_t{f.placement.y} + f.placement.height, 1080);
    const int32_t font = debugger::LoadFontSize(kKey, "FontSize", 16);
    EXPECT_GE(font, debugger::kMinFontSize);
    EXPECT_LE(font, debugger::kMaxFontSize);
    EXPECT_GE(debugger::LoadWidth(kKey, "TabWndWidth", 160, 4), 4);
  }
  std::filesystem::remove(path);
}

// The index opens each page as a window of its own at the window's stored frame.
TEST_F(WebApiTest, IndexOpensPagesAsWindowsAtTheirFrames) {
  auto made = std::make_unique<CMenuWindow>();
  made->SetStored(Json{{"x", 30}, {"y", -4}, {"w", 640}, {"h", 480}});
  ASSERT_TRUE(api_.Replace("dpsound", std::move(made)));
  auto sizeOnly = std::make_unique<CMenuWindow>();
  sizeOnly->SetStored(Json{{"w", 1024}, {"h", 768}});
  ASSERT_TRUE(api_.Replace("dpparts", std::move(sizeOnly)));
  api_.SetToken("0123456789abcdef0123456789abcdef");
  const std::string body = api_.Handle(Request("GET", "/")).body;
  EXPECT_NE(body.find("data-window=\"dpsound\" data-x=\"30\" data-y=\"-4\" data-w=\"640\" "
                      "data-h=\"480\""),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("data-window=\"dpparts\" data-w=\"1024\" data-h=\"768\""), std::string::npos);
  EXPECT_NE(body.find("data-window=\"dpvariable\">"), std::string::npos);
  EXPECT_NE(body.find("<script src=\"/kit/index.js?token=0123456789abcdef0123456789abcdef\">"),
            std::string::npos);
  const std::optional<WebResponse> script =
      debugger::ServeKit(Request("GET", "/kit/index.js", {{"token", "x"}}));
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->status, 200);
  EXPECT_NE(script->body.find("window.open(a.href, 'zk-' + d.window"), std::string::npos);
  // The state carries the same frame.
  EXPECT_EQ(Body(api_.Handle(Request("GET", "/api/dpsound/state")))["placement"],
            Json::parse(R"({"x":30,"y":-4,"w":640,"h":480})"));
  EXPECT_FALSE(State().contains("placement"));
}

}  // namespace
