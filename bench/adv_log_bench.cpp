// The ADV engine's back-log once it keeps its 1000 pages, as a novel-style game fills it
// for hours: each new page (a line of text, a voice) takes the oldest one's place.
// Instructions an add (callgrind, Release, the page's two texts, a line, a voice and its
// end): BEFORE, the oldest page erased from the front of the list, 34,698; AFTER, a ring
// whose oldest slot takes the new page, 1,136. Medians of 3: 2,384 ns, then 72 ns.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "libs/adv_engine.h"

namespace {

// A line of a page, as a game adds it: a few dozen Shift-JIS characters.
const std::string& Line() {
  static const std::string line = [] {
    std::string text;
    for (int i = 0; i < 24; ++i) text += "\x82\xA0";
    return text;
  }();
  return line;
}

void FillPage(libs::CADVEngine& log, int32_t voice) {
  log.AddText(Line(), 1);
  log.AddNewLine();
  log.AddText(Line(), 1);
  log.AddVoice(voice);
}

// One page added to a full log: its text and voice, then the page's end.
void BM_AdvLogAddPageToAFullLog(benchmark::State& state) {
  libs::CADVEngine log;
  int32_t voice = 0;
  while (log.Pages().size() < libs::CADVEngine::kPageLimit) {
    FillPage(log, ++voice);
    log.AddNewPage();
  }
  for (auto _ : state) {
    FillPage(log, ++voice);
    log.AddNewPage();
  }
  benchmark::DoNotOptimize(log.GetPageCount());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AdvLogAddPageToAFullLog);

}  // namespace
