// The debugger's pages at the game's end. Once the end begins, no request of any kind
// reaches a window of any page: the server has stopped (its URL file gone, every
// request refused) before the plug-ins are detached, the VM released and the engines
// torn down. At each of those steps the test sends every kind of request to every
// page, waits until each is refused or waits in the server's queue, and after the
// run finds that none was answered by a window.
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/extensions.h"
#include "app/main_system.h"
#include "debugger/plugins.h"
#include "debugger/web_api.h"
#include "platform/process/native_library.h"
#include "platform/web/web_server.h"
#include "platform/window/window.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"
#include "tools/asm/assembler.h"
#include "tools/asm/code_image.h"
#include "tools/asm/debuga_writer.h"

namespace {

// Every page, and every request a page makes of its window.
constexpr const char* kPages[] = {"dpanalysis", "dpvariable", "dplogviewer",
                                  "dpparts",    "dpsound",    "wendle"};
struct Kind {
  const char* method;
  const char* action;  // with its query
};
constexpr Kind kKinds[] = {
    {"GET", "state"},
    {"GET", "image?which=sprite"},
    {"POST", "open"},
    {"POST", "command?id=40003"},
    {"POST", "input?pane=list&kind=click&row=0"},
    {"POST", "dialog?button=1"},
    {"POST", "size?rows=30&cols=100&x=0&y=0&w=800&h=600&own=1"},
    {"POST", "close"},
};

// Waits in the script's loop until a "Stop" file is in the game folder, then `end`.
std::string Game(const std::string& end) {
  return R"(
.keyc 7
.main main
.func main void
wait:
    PUSH 5
    CALLSYS system.Sleep
    CALLSYS system.Peek
    S_PUSH "Stop"
    CALLSYS system.ExistFile
    IFZ wait
)" + end +
         "    RETURN\n";
}
const std::string kExits = Game("    PUSH 0\n    CALLSYS system.Exit\n");
// Main returns, which a headless run takes as a script stopped for good.
const std::string kReturns = Game("");

enum class Outcome { kRefused, kBusy, kServed };
using Outcomes = std::vector<std::pair<std::string, Outcome>>;

void PrintTo(Outcome outcome, std::ostream* out) {
  *out << (outcome == Outcome::kRefused ? "refused" : outcome == Outcome::kBusy ? "503" : "served");
}

struct Server {
  int port = 0;
  std::string token;
};

Outcome Send(const Server& server, const std::string& method, const std::string& path) {
  httplib::Client client("127.0.0.1", server.port);
  client.set_connection_timeout(5);
  client.set_read_timeout(30);
  const std::string target =
      path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + server.token;
  const httplib::Result result =
      method == "POST" ? client.Post(target.c_str()) : client.Get(target.c_str());
  if (!result) return Outcome::kRefused;
  return result->status == 503 ? Outcome::kBusy : Outcome::kServed;
}

// A plug-in of the shell's table that reports the moments of its detach.
class CWatchedPlugin final : public ITolvaDebugPlugin {
 public:
  CWatchedPlugin(ITolvaDebugPlugin* real, std::string name,
                 std::function<void(const std::string&)> moment)
      : real_(real), name_(std::move(name)), moment_(std::move(moment)) {}
  int32_t AddRef() override { return real_->AddRef(); }
  int32_t Release() override {
    const int32_t left = real_->Release();
    moment_(name_ + " released");
    return left;
  }
  bool Initialize(ITolvaDebug* host) override { return real_->Initialize(host); }
  bool OpenWindow() override { return real_->OpenWindow(); }
  bool CloseWindow() override {
    moment_(name_ + " closing");
    const bool closed = real_->CloseWindow();
    moment_(name_ + " closed");
    return closed;
  }
  const char* GetMenuName() override { return real_->GetMenuName(); }

 private:
  ITolvaDebugPlugin* real_;
  std::string name_;
  std::function<void(const std::string&)> moment_;
};

ITolvaDebugPlugin* RealPlugin(std::string_view name) {
  if (name == "DPAnalysis") return dpanalysis::GetPlugin();
  if (name == "DPVariable") return dpvariable::GetPlugin();
  if (name == "DPLogViewer") return dplogviewer::GetPlugin();
  if (name == "DPParts") return dpparts::GetPlugin();
  if (name == "DPSound") return dpsound::GetPlugin();
  return nullptr;
}

class DebuggerEndTest;
// The run whose extension library reports its unloading.
DebuggerEndTest* g_running = nullptr;

class DebuggerEndTest : public testsupport::GameFolderTest {
 public:
  void SetUp() override {
    GameFolderTest::SetUp();
    savedFolder_ = std::filesystem::current_path();
    trov0::SetDebugPluginProviderForTesting([this](std::string_view name) -> ITolvaDebugPlugin* {
      ITolvaDebugPlugin* real = RealPlugin(name);
      if (real == nullptr) return nullptr;
      auto watched = std::make_unique<CWatchedPlugin>(
          real, std::string(name), [this](const std::string& moment) { AtMoment(moment); });
      watched_.push_back(std::move(watched));
      return watched_.back().get();
    });
  }
  void TearDown() override {
    trov0::SetDebugPluginProviderForTesting(nullptr);
    std::filesystem::current_path(savedFolder_);
    GameFolderTest::TearDown();
  }

  void WriteGame(std::string_view source) {
    // A lock of its own: the runs of other test programs go on beside it.
    game_.Write("ZornaStart.ini",
                "GameName = \"Debugger End\"\r\nCodeName = \"code.tvb\"\r\n"
                "BootName = \"DebuggerEnd" +
                    std::to_string(::getpid()) + "\"\r\nLoadDLL = { \"Ext.dll\" }\r\n");
    // With its source and globals for the debugger's pages, as `zorna-tool asm --debuga`.
    tools::AssembleOptions options;
    options.fileName = "main.zasm";
    tools::AsmListing listing;
    options.listing = &listing;
    tools::CodeImage image;
    std::string errors;
    ASSERT_TRUE(tools::Assemble(source, options, image, errors)) << errors;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tools::CCodeImageWriter::Write(image, bytes));
    WriteBytes("code.tvb", bytes);
    const dpanalysis::DebugInformation info =
        tools::MakeAsmDebugInformation(source, options.fileName, image, listing);
    tools::DebugaHeader header;
    header.key = info.key;
    ASSERT_TRUE(tools::WrapDebugaBody(tools::WriteDebugaBody(info), header, bytes));
    WriteBytes("code.DebugA", bytes);
    WriteBytes("code.DebugV",
               dpvariable::WriteDebugVFile(tools::MakeAsmDebugVRecords(image, options.fileName)));
    // Its unloading is one more step of the tear-down.
    // Replaced, never rewritten in place: the library may still be mapped, and a file
    // truncated under a mapping takes back even the pages the loader relocated.
    std::filesystem::create_directories(game_.path() / "DLL");
    std::filesystem::remove(game_.path() / "DLL" / "Ext.so");
    std::filesystem::copy_file(ZORNA_TEST_EXTENSION, game_.path() / "DLL" / "Ext.so");
  }

  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    game_.Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  // Ends the script's wait.
  void WriteStop() { game_.Write("Stop", ""); }

  // Once the end has begun: the URL file is gone and every request to every page is
  // refused. Waits until each has been, or one waits in the server's queue, which the
  // tear-down would then answer.
  void AtMoment(const std::string& moment) {
    if (!ending_) return;
    SCOPED_TRACE(moment);
    moments_.push_back(moment);
    EXPECT_FALSE(std::filesystem::exists(urlFile_)) << urlFile_;
    std::vector<std::pair<std::string, std::string>> requests;
    for (const char* page : kPages) {
      for (const Kind& kind : kKinds)
        requests.emplace_back(kind.method, "/api/" + std::string(page) + "/" + kind.action);
      requests.emplace_back("GET", "/" + std::string(page) + "/");
    }
    for (const char* path : {"/", "/kit/kit.js", "/api/events"}) requests.emplace_back("GET", path);
    // One after another: a request the server queued holds the rest back.
    std::shared_future<Outcomes> sent =
        std::async(std::launch::async, [requests, server = server_, moment] {
          Outcomes outcomes;
          for (const auto& [method, path] : requests)
            outcomes.emplace_back(moment + ": " + method + " " + path, Send(server, method, path));
          return outcomes;
        }).share();
    outcomes_.push_back(sent);
    const auto settled = [&] {
      const platform::CWebServer* server = debugger::WebDebuggerServer();
      return (server != nullptr && server->Waiting() > 0) ||
             sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    const auto limit = std::chrono::steady_clock::now() + testsupport::kEventLimit;
    while (!settled() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(settled());
  }

  // Starts the game; `end` ends it from another thread once every page's window has
  // been opened through the server. The run's exit code.
  int RunToTheEnd(const std::function<void(trov0::CMainSystem&)>& end) {
    trov0::CMainSystem system;
    EXPECT_TRUE(system.Init(nullptr, game_.path().string(), ""));
    EXPECT_EQ(system.DebugPlugins().attachedCount, 5);
    const std::string url = debugger::WebDebuggerPageUrl("");
    EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    if (url.empty()) return -1;
    server_.port = std::stoi(url.substr(17));
    server_.token = url.substr(url.find("?token=") + 7);
    urlFile_ = debugger::WebDebuggerServer()->UrlFilePath();
    EXPECT_TRUE(std::filesystem::exists(urlFile_)) << urlFile_;
    EXPECT_EQ(system.ExtensionLibraries().size(), 1u);
    if (!system.ExtensionLibraries().empty()) {
      using ObserverSetter = void (*)(void (*)(const char*));
      const auto setObserver = reinterpret_cast<ObserverSetter>(
          platform::FindNativeSymbol(system.ExtensionLibraries()[0], "TestSetUnloadObserver"));
      EXPECT_NE(setObserver, nullptr);
      g_running = this;
      if (setObserver != nullptr)
        setObserver([](const char*) { g_running->AtMoment("the extension library unloaded"); });
    }
    // Served while the game runs: the windows are open as the end begins.
    std::thread player([&] {
      for (const char* page : kPages)
        EXPECT_EQ(Send(server_, "POST", "/api/" + std::string(page) + "/open"), Outcome::kServed)
            << page;
      ending_ = true;
      end(system);
    });
    const int code = system.Run();
    player.join();
    AtMoment("after the run");
    ending_ = false;
    return code;
  }

  // Every request sent once the end had begun.
  void ExpectNoneServed() {
    for (auto& sent : outcomes_)
      for (const auto& [what, outcome] : sent.get()) EXPECT_NE(outcome, Outcome::kServed) << what;
    outcomes_.clear();
  }

  std::filesystem::path savedFolder_;
  std::vector<std::unique_ptr<CWatchedPlugin>> watched_;
  Server server_;
  std::string urlFile_;
  std::atomic<bool> ending_{false};
  std::vector<std::string> moments_;
  std::vector<std::shared_future<Outcomes>> outcomes_;
};

TEST_F(DebuggerEndTest, OnceTheEndBeginsNoRequestReachesAPage) {
  struct Case {
    const char* name;
    const std::string& source;
    std::function<void(DebuggerEndTest&, trov0::CMainSystem&)> end;
    int code;
  };
  const Case cases[] = {
      {"the script's exit", kExits,
       [](DebuggerEndTest& test, trov0::CMainSystem&) { test.WriteStop(); }, 0},
      {"the window closed", kExits,
       [](DebuggerEndTest&, trov0::CMainSystem& system) {
         platform::PostWindowMessage(
             {system.Window().GetNativeWindow(), platform::wm::kClose, 0, 0});
       },
       0},
      {"a script that stops for good", kReturns,
       [](DebuggerEndTest& test, trov0::CMainSystem&) { test.WriteStop(); },
       trov0::kScriptFailureExitCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(game_.path() / "Stop");
    WriteGame(c.source);
    moments_.clear();
    EXPECT_EQ(RunToTheEnd([&](trov0::CMainSystem& system) { c.end(*this, system); }), c.code);
    // As the process's end does.
    debugger::StopWebDebugger();
    TakeMessages();
    // The detach of each plug-in, the extension library's unloading, the run's end.
    EXPECT_EQ(moments_.size(), 5u * 3 + 2) << ::testing::PrintToString(moments_);
    ExpectNoneServed();
  }
}

}  // namespace
