// The log store beside the plainest store of the same bytes: 10^6 lines of 80 bytes
// (half of them two-byte characters) through the log print, with no page and with
// the log viewer's page open (its notices at most every 30 ms), against appending
// them to a std::vector<std::string>; and a tab's save against one fwrite of the
// same bytes. Peak memory is the process's, reported as a counter.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/temp_folder.h"
#include "bench/warm_up.h"
#include "common/messages.h"
#include "debugger/log_store.h"
#include "debugger/log_text.h"
#include "debugger/web_api.h"
#include "platform/debug_output.h"
#include "platform/files/path_resolver.h"

namespace {

constexpr size_t kLines = 1000000;

const std::vector<std::string>& SampleLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> made;
    made.reserve(kLines);
    for (size_t i = 0; i < kLines; ++i) {
      std::string line = "line " + std::to_string(i) + " ";
      // "表示" and friends: lead bytes 0x95 and 0x8E, one trail byte 0x5C.
      while (line.size() + 2 <= 60) line += (line.size() % 4 == 0) ? "\x95\x5c" : "\x8e\xa6";
      while (line.size() < 80) line += static_cast<char>('a' + line.size() % 26);
      made.push_back(std::move(line));
    }
    return made;
  }();
  return lines;
}

void ReportPeakMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void PrintLines(benchmark::State& state, bool withPage) {
  const std::vector<std::string>& lines = SampleLines();
  platform::SetDebugOutputToStderr(false);
  if (withPage) debugger::StartWebDebugger();
  for (auto _ : state) {
    dplogviewer::CreatePlugin(nullptr);
    if (withPage) debugger::OpenWebWindow("dplogviewer");
    debugger::CWebApi* api = withPage ? debugger::WebDebuggerApi() : nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
      common::PrintLog("%s\n", lines[i].c_str());
      // The message pump's pass between two script steps.
      if (api != nullptr && i % 64 == 0) api->Tick();
    }
    benchmark::DoNotOptimize(&dplogviewer::GetOutputLog()->GetLog(0)->GetLines().back());
    state.PauseTiming();
    dplogviewer::DestroyPlugin();
    state.ResumeTiming();
  }
  ReportPeakMemory(state);
  if (withPage) debugger::StopWebDebugger();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLines * 81));
}

void BM_PrintLogNoPage(benchmark::State& state) {
  PrintLines(state, false);
}
BENCHMARK(BM_PrintLogNoPage)->Unit(benchmark::kMillisecond);

void BM_PrintLogWithPage(benchmark::State& state) {
  PrintLines(state, true);
}
BENCHMARK(BM_PrintLogWithPage)->Unit(benchmark::kMillisecond);

void BM_VectorOfStringsAppend(benchmark::State& state) {
  const std::vector<std::string>& lines = SampleLines();
  for (auto _ : state) {
    std::vector<std::string> store;
    for (const std::string& line : lines) store.push_back(line);
    benchmark::DoNotOptimize(store.data());
  }
  ReportPeakMemory(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLines * 81));
}
BENCHMARK(BM_VectorOfStringsAppend)->Unit(benchmark::kMillisecond);

void BM_SaveText(benchmark::State& state) {
  const benchsupport::TempFolder folder("log-bench");
  if (!folder.ok()) return state.SkipWithError("no folder for the saved log");
  platform::Paths().SetBaseFolder(folder.path().string());
  dplogviewer::CreatePlugin(nullptr);
  dplogviewer::CLogWnd* tab = dplogviewer::GetOutputLog()->GetLog(0);
  for (const std::string& line : SampleLines()) {
    tab->AddText(line);
    tab->AddText("\n");
  }
  const std::string path =
      platform::PathResolver::ToEngineForm((folder.path() / "log.txt").string());
  // Saved before the timing too, so that every timed save replaces a file, as the
  // fwrite rows' writes do.
  const auto save = [&] { return tab->SaveText(path, true); };
  if (!benchsupport::WarmUp(save)) state.SkipWithError("the log does not save");
  for (auto _ : state) {
    if (!save()) {
      state.SkipWithError("the log does not save");
      break;
    }
  }
  ReportPeakMemory(state);
  dplogviewer::DestroyPlugin();
}
BENCHMARK(BM_SaveText)->Unit(benchmark::kMillisecond);

// One fwrite of the saved bytes, optionally flushed to the disk like a save is.
void OneFwrite(benchmark::State& state, bool sync) {
  const benchsupport::TempFolder folder("log-bench");
  if (!folder.ok()) return state.SkipWithError("no folder for the written log");
  std::vector<std::string> lines = SampleLines();
  lines.emplace_back();
  const std::vector<uint8_t> bytes = debugger::LogFileImage(lines);
  const std::string path = (folder.path() / "log.txt").string();
  const auto write = [&] {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (sync) written = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0 && written;
    return std::fclose(file) == 0 && written;
  };
  // The first makes the file; timed ones replace its bytes.
  if (!benchsupport::WarmUp(write)) return state.SkipWithError("the log does not write");
  for (auto _ : state) {
    if (!write()) return state.SkipWithError("the log does not write");
  }
  ReportPeakMemory(state);
}

void BM_OneFwrite(benchmark::State& state) {
  OneFwrite(state, false);
}
BENCHMARK(BM_OneFwrite)->Unit(benchmark::kMillisecond);

void BM_OneFwriteAndFsync(benchmark::State& state) {
  OneFwrite(state, true);
}
BENCHMARK(BM_OneFwriteAndFsync)->Unit(benchmark::kMillisecond);

}  // namespace
