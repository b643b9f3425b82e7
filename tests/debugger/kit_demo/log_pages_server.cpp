// The log windows' pages over loopback for the browser checks: a log store with two
// tabs and a script log window, in the folder given. Prints the index's URL, then
// serves; each input line "print TEXT" or "script TEXT" appends TEXT and a line feed
// to the current tab or the script log; the end of the input ends it.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "common/main_system.h"
#include "debugger/log_store.h"
#include "debugger/script_log.h"
#include "debugger/web_api.h"
#include "debugger/web_kit.h"
#include "platform/files/path_resolver.h"
#include "platform/web/web_server.h"
#include "tests/debugger/kit_demo/input_lines.h"

namespace {

class CSaveFolder final : public IZududPath, public IMainSystem {
 public:
  explicit CSaveFolder(std::string folder) : folder_(std::move(folder)) {}
  const char* GetGameFolder() override { return ""; }
  const char* GetGameFolder2() override { return ""; }
  const char* GetSaveFolder() override { return folder_.c_str(); }
  void* QueryInterface(const common::GUID* guid) override {
    return *guid == common::kZududPathGuid ? static_cast<IZududPath*>(this) : nullptr;
  }

 private:
  std::string folder_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  platform::Paths().SetBaseFolder(argv[1]);
  CSaveFolder main(platform::PathResolver::ToEngineForm(std::string(argv[1]) + "/save") + "\\");
  if (!dplogviewer::CreatePlugin(nullptr) || !wendle::CreateLogViewer(nullptr)) return 1;
  dplogviewer::COutputLog* store = dplogviewer::GetOutputLog();
  store->SetMainSystem(&main);
  store->GetLog(0)->AddText("first line\nsecond line\n\x95\x5c\x8e\xa6 shown\n");
  store->GetLog(store->CreateLog("second"))->AddText("other tab\n");
  wendle::GetLogViewer()->SetWindowTitleName("Script log");

  debugger::CWebApi api;
  platform::CWebServer server;
  if (!server.Start(debugger::KitHandler(api, server), debugger::ServeKit, debugger::EndedPage))
    return 1;
  api.SetToken(server.Token());
  api.SetChangeListener([&server](std::string_view name) { server.PostEvent(name); });
  std::printf("%s\n", server.Url("/").c_str());
  std::fflush(stdout);
  // Until the input closes, or its starter is gone: never a time.
  const pid_t starter = ::getppid();
  std::string pending, line;
  bool ended = false;
  while (!ended && ::getppid() == starter) {
    while (kitdemo::ReadInputLine(pending, line, ended)) {
      if (line.rfind("print ", 0) == 0) store->Print(line.substr(6) + "\n");
      if (line.rfind("script ", 0) == 0) wendle::GetLogViewer()->AddText(line.substr(7) + "\n");
    }
    server.ServeQueued();
    api.Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  wendle::DestroyLogViewer();
  dplogviewer::DestroyPlugin();
  return 0;
}
