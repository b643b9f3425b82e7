// DG_PLUSA and DG_MINUSA on delegate pages: the one-pass combines beside the first
// way, kept here as it was, where each source entry erased its target by a scan of
// the destination (and a move of what followed it). Two sizes: 40,000 entries onto
// or from 40,000 others (no target shared, so every scan runs to the end), and one
// entry onto or from a delegate of 16, the common `+=` of one method. Each timed
// step copies the destination first, in both rows alike.
//
// Release, a shared machine under load, medians of 5 in three rounds:
//   40,000 x 40,000, plus:  one pass 1.5-2.2 ms, the first way 0.76-2.2 s
//                    minus: one pass 1.4-2.1 ms, the first way 0.77-1.5 s
//   one onto 16, plus:      48 ns against 29 ns; minus: 37 ns against 28 ns (a single
//                           source entry is the one erase it was; the rest is the count
//                           table's set-up)
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include <benchmark/benchmark.h>

#include "vm/memory/memory_manager.h"
#include "vm/memory/page.h"
#include "vm/program/script_program.h"

namespace {

using namespace trov3vm;

constexpr uint32_t kEntry = sizeof(DelegateEntry);

class BenchHost final : public IPageHost {
 public:
  const CScriptProgram& Program() const override { return program; }
  bool RunMethod(int32_t, int32_t) override { return true; }
  CScriptProgram program;
};

// ---- The first way ----

DelegateEntry Read(const VMPage& page, uint32_t i) {
  DelegateEntry entry;
  std::memcpy(&entry, page.data.data + size_t{i} * kEntry, kEntry);
  return entry;
}

void OldErase(VMPage& page, int32_t objectPage, int32_t function) {
  const uint32_t count = page.data.size / kEntry;
  for (uint32_t i = 0; i < count; ++i) {
    const DelegateEntry entry = Read(page, i);
    if (entry.objectPage != objectPage || entry.function != function) continue;
    uint8_t* at = page.data.data + size_t{i} * kEntry;
    std::memmove(at, at + kEntry, page.data.size - (i + 1) * kEntry);
    page.data.size -= kEntry;
    return;
  }
}

bool Snapshot(const VMPage& source, std::vector<DelegateEntry>& entries) {
  const uint32_t count = source.data.size / kEntry;
  try {
    entries.resize(count);
  } catch (const std::exception&) {
    return false;
  }
  if (count != 0) std::memcpy(entries.data(), source.data.data, size_t{count} * kEntry);
  return true;
}

bool OldAddAll(VMPage& page, const VMPage& source) {
  std::vector<DelegateEntry> entries;
  if (!Snapshot(source, entries)) return false;
  const uint32_t used = page.data.size / kEntry * kEntry;
  const uint64_t wanted = uint64_t{used} + uint64_t{entries.size()} * kEntry;
  if (wanted > UINT32_MAX || !page.ResizeBytes(static_cast<uint32_t>(wanted))) return false;
  page.data.size = used;
  for (const DelegateEntry& entry : entries) OldErase(page, entry.objectPage, entry.function);
  const uint32_t count = page.data.size / kEntry;
  page.data.size = (count + static_cast<uint32_t>(entries.size())) * kEntry;
  for (size_t i = 0; i < entries.size(); ++i)
    std::memcpy(page.data.data + (count + i) * kEntry, &entries[i], kEntry);
  return true;
}

bool OldRemoveAll(VMPage& page, const VMPage& source) {
  std::vector<DelegateEntry> entries;
  if (!Snapshot(source, entries)) return false;
  for (const DelegateEntry& entry : entries) OldErase(page, entry.objectPage, entry.function);
  return true;
}

// ---- The rows ----

// `count` entries of method `function` on objects 1 to count.
void Fill(VMPage& page, int32_t count, int32_t function) {
  page.ResizeBytes(static_cast<uint32_t>(count) * kEntry);
  for (int32_t i = 0; i < count; ++i) {
    const DelegateEntry entry{i + 1, function, 1};
    std::memcpy(page.data.data + size_t(i) * kEntry, &entry, kEntry);
  }
}

enum class Way { kOnePass, kFirst };

template <bool kAdding, Way kWay>
void Combine(benchmark::State& state) {
  BenchHost host;
  CMemoryFrameManager memory(host);
  const int32_t sourceCount = static_cast<int32_t>(state.range(0));
  const int32_t destinationCount = static_cast<int32_t>(state.range(1));
  VMPage& source = *memory.GetPage(memory.NewDelegatePageNumber());
  VMPage& destination = *memory.GetPage(memory.NewDelegatePageNumber());
  VMPage& work = *memory.GetPage(memory.NewDelegatePageNumber());
  Fill(source, sourceCount, 1);
  Fill(destination, destinationCount, 2);
  for (auto _ : state) {
    work.CopyBytes(destination);
    bool done = false;
    if constexpr (kWay == Way::kOnePass) {
      done = kAdding ? DelegatePage(work).AddAll(source) : DelegatePage(work).RemoveAll(source);
    } else {
      done = kAdding ? OldAddAll(work, source) : OldRemoveAll(work, source);
    }
    benchmark::DoNotOptimize(done);
    benchmark::DoNotOptimize(work.data.data);
  }
  state.counters["entries"] = static_cast<double>(work.data.size / kEntry);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({40000, 40000})->Args({1, 16})->Unit(benchmark::kMicrosecond);
}

void DelegatePlusOnePass(benchmark::State& state) {
  Combine<true, Way::kOnePass>(state);
}
BENCHMARK(DelegatePlusOnePass)->Apply(Sizes);

void DelegatePlusFirstWay(benchmark::State& state) {
  Combine<true, Way::kFirst>(state);
}
BENCHMARK(DelegatePlusFirstWay)->Apply(Sizes);

void DelegateMinusOnePass(benchmark::State& state) {
  Combine<false, Way::kOnePass>(state);
}
BENCHMARK(DelegateMinusOnePass)->Apply(Sizes);

void DelegateMinusFirstWay(benchmark::State& state) {
  Combine<false, Way::kFirst>(state);
}
BENCHMARK(DelegateMinusFirstWay)->Apply(Sizes);

}  // namespace
