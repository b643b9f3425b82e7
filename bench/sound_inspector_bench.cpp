// The sound inspector's refresh tick beside snprintf: 1k prepared channels (24
// music, the rest sound effects over groups 0-7 with parents) read, chained,
// sorted, merged and every line formatted, against formatting the same lines
// with one snprintf each. The list's tick reads the engine here on every tick,
// the worst case (it reads every 34th).
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/warm_up.h"
#include "debugger/sound_list.h"

namespace {

// The music channels are counted within this total, so the sound effects get the remaining 1000 -
// 24 = 976.
constexpr int32_t kBenchChannels = 1000;
constexpr int32_t kBenchMusic = 24;

// Holds no state: every answer is computed from the arguments, so repeated ticks read the same
// values.
class BenchSoundSource final : public dpsound::ISoundSource {
 public:
  bool Ready() override { return true; }
  void Channels(int32_t kind, std::vector<int32_t>& out) override {
    out.clear();
    const int32_t count = kind == dpsound::kMusicRow ? kBenchMusic : kBenchChannels - kBenchMusic;
    // Numbers are ascending multiples of 3, with gaps: music gets 3 to 72 and effects 3 to 2928.
    // The two ranges overlap, so a channel is identified only together with its kind.
    for (int32_t c = 1; c <= count; ++c) out.push_back(c * 3);
  }
  bool Read(int32_t kind, int32_t channel, Values& out) override {
    // For example, effect channel 702 gives data number 702 % 700 + 1 = 3, group 702 % 8 = 6 and
    // volume 702 % 101 = 96. Music stays in group 1.
    out = {channel % 700 + 1, kind == dpsound::kMusicRow ? 1 : channel % 8, channel % 3 == 0,
           channel % 101};
    return true;
  }
  int32_t ParentGroup(int32_t group) override {
    // Each parent has a lower number than its group, so a chain cannot loop: 7 leads to 3, then 0,
    // then -1, which ends it.
    static constexpr int32_t kParents[] = {-1, 0, 0, 0, 0, 3, 2, 3};
    return group >= 0 && group < 8 ? kParents[group] : -1;
  }
};

void BM_SoundListRefresh(benchmark::State& state) {
  BenchSoundSource source;
  dpsound::CSoundList list(0);
  const auto refresh = [&] {
    list.Refresh(source, 0, kBenchChannels);
    benchmark::DoNotOptimize(list.Lines().data());
  };
  benchsupport::WarmUp(refresh);
  for (auto _ : state) refresh();
  state.SetItemsProcessed(state.iterations() * kBenchChannels);
}
BENCHMARK(BM_SoundListRefresh)->Unit(benchmark::kMicrosecond);

void BM_SoundRowsSnprintf(benchmark::State& state) {
  struct PlainRow {
    int32_t kind, channel, data, group, playing, volume;
  };
  BenchSoundSource source;
  std::vector<PlainRow> rows;
  // Rows are gathered before the timed loop, so only formatting is measured.
  for (const int32_t kind : {dpsound::kMusicRow, dpsound::kSoundRow}) {
    std::vector<int32_t> channels;
    source.Channels(kind, channels);
    for (const int32_t c : channels) {
      dpsound::ISoundSource::Values v;
      source.Read(kind, c, v);
      rows.push_back({kind, c, v.dataNumber, v.group, v.playing ? 1 : 0, v.volume});
    }
  }
  // Kept across iterations so that assign can reuse each string's storage.
  std::vector<std::string> lines(rows.size());
  const auto format = [&] {
    for (size_t i = 0; i < rows.size(); ++i) {
      const PlainRow& r = rows[i];
      // A line takes 56 characters here. snprintf returns the untruncated length, so a format that
      // outgrew the buffer would make assign read past its end.
      char buffer[96];
      const int n =
          std::snprintf(buffer, sizeof buffer, "%s%05dch    %05d    group(%02d)  %s    %03d    ",
                        r.kind == 0 ? "BGM--->" : "Sound->", r.channel, r.data, r.group,
                        r.playing ? "playing" : "stopped", r.volume);
      lines[i].assign(buffer, static_cast<size_t>(n));
    }
    benchmark::DoNotOptimize(lines.data());
  };
  benchsupport::WarmUp(format);
  for (auto _ : state) format();
  // Counted per channel, as in the refresh benchmark, so the two rates compare directly.
  state.SetItemsProcessed(state.iterations() * kBenchChannels);
}
BENCHMARK(BM_SoundRowsSnprintf)->Unit(benchmark::kMicrosecond);

}  // namespace
