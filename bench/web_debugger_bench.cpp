// The debugger's web server beside what it adds to: a message pump pass with
// nothing queued, with and without the server running; and a pane's state fetched
// over loopback beside serialising the same JSON in-process.
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/main_window.h"
#include "debugger/web_api.h"
#include "debugger/web_window.h"

namespace {

// A window whose one pane holds `rows` rows, all in view.
class CRowsWindow final : public debugger::CWebWindow {
 public:
  explicit CRowsWindow(int rows) {
    title_ = "rows";
    debugger::Pane& pane = panes_["rows"];
    for (int i = 0; i < rows; ++i)
      pane.rows.push_back({{"text", "0x" + std::to_string(0x4000 + i) + "  push  " +
                                        std::to_string(i * 7) + "  ; local ＭＳ ゴシック"},
                           {"fg", "#000080"},
                           {"bg", "#ffffff"}});
    debugger::PageGeometry geometry;
    geometry.rows = rows;
    Resize(geometry);
  }
};

constexpr int kPaneRows = 1000;

void BM_PumpPass_NoServer(benchmark::State& state) {
  debugger::StopWebDebugger();
  trov0::CMainWindow window;
  for (auto _ : state) benchmark::DoNotOptimize(window.PumpMessages());
}
BENCHMARK(BM_PumpPass_NoServer);

void BM_PumpPass_ServerIdle(benchmark::State& state) {
  if (!debugger::StartWebDebugger()) {
    state.SkipWithError("no server");
    return;
  }
  trov0::CMainWindow window;
  for (auto _ : state) benchmark::DoNotOptimize(window.PumpMessages());
  debugger::StopWebDebugger();
}
BENCHMARK(BM_PumpPass_ServerIdle);

void BM_PaneState_InProcess(benchmark::State& state) {
  CRowsWindow window(kPaneRows);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = window.State().dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PaneState_InProcess)->Unit(benchmark::kMicrosecond);

// Only the dump of a state built beforehand: the stricter side of the comparison.
void BM_PaneState_DumpOnly(benchmark::State& state) {
  CRowsWindow window(kPaneRows);
  const debugger::Json built = window.State();
  for (auto _ : state) {
    const std::string text = built.dump();
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_PaneState_DumpOnly)->Unit(benchmark::kMicrosecond);

void BM_PaneState_OverLoopback(benchmark::State& state) {
  if (!debugger::StartWebDebugger()) {
    state.SkipWithError("no server");
    return;
  }
  debugger::WebDebuggerApi()->Replace("dpvariable", std::make_unique<CRowsWindow>(kPaneRows));
  const std::string url = debugger::WebDebuggerPageUrl("");
  const int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
  const std::string target = "/api/dpvariable/state?token=" + url.substr(url.find("?token=") + 7);
  // One client thread asks while this one pumps, as the game's main thread would.
  std::atomic<uint64_t> asked{0};
  std::atomic<uint64_t> answered{0};
  std::atomic<bool> failed{false};
  std::atomic<size_t> bytes{0};
  std::thread client([&] {
    httplib::Client http("127.0.0.1", port);
    http.set_keep_alive(true);
    for (uint64_t done = 0;;) {
      // Blocks rather than spins: a spinning client would take a core from the
      // server's own threads on a small machine.
      asked.wait(done);
      const uint64_t want = asked.load();
      if (want == UINT64_MAX) return;
      if (want == done) continue;
      auto result = http.Get(target.c_str());
      if (!result || result->status != 200)
        failed = true;
      else
        bytes = result->body.size();
      answered = ++done;
    }
  });
  for (auto _ : state) {
    const uint64_t n = asked.fetch_add(1) + 1;
    asked.notify_one();
    while (answered.load() != n) debugger::PumpWebDebugger();
  }
  asked = UINT64_MAX;
  asked.notify_one();
  client.join();
  if (failed) state.SkipWithError("request failed");
  state.counters["bytes"] = static_cast<double>(bytes.load());
  debugger::StopWebDebugger();
}
BENCHMARK(BM_PaneState_OverLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
