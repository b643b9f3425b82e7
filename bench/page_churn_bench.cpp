// Temporary pages made and dropped in a loop, as string expressions and struct
// copies do, against the same work on std::string and std::vector. The counters
// show how many page records and page numbers each operation still needs after
// warm-up: the pool and the free list should make both zero.
//
// Release, ours / reference, the old and new builds run in turn on one machine
// (goal: struct copy 4x, string 1.5x). Quiet runs:
//   struct copy (a string member):  before 115 ns / 14.3 ns (8.0x), after 55 / 14.5 (3.8-4.0x)
//   plain struct copy (no page):    before 73 ns, after 40 ns; the C++ copy of 16 bytes
//                                   is under 1 ns
//   string push-pop:                before 20.3 ns / 11.7 ns (1.7x), after 9.1 / 11.4 (0.8x)
// Runs beside other load slow every row and lift the struct copy to 4.2-5.8x.
// A struct whose owned members are all strings now copies its plain slots as
// blocks and each text page to page, without the per-member type checks (CPU
// medians of 7, three alternating rounds, core 7, other builds running):
//   struct copy (a string member):  before 64.5-65.9 ns / 12.2-13.6 (4.8-5.3x),
//                                   after 54.5-58.0 / 13.0-13.5 (4.2-4.4x)
//   plain struct copy:              before 40.0-44.8 ns, after 37.9-40.8 ns
// The rest is the page record and its release: the shape check against the
// struct record, the empty string page made and then filled (its NUL, then the
// source's scan for its end), the destructor look-up and the release walk.
// Then a struct without a destructor frees its texts on release without the
// general slot walk (no script code can run, so nothing is looked up again);
// what it cannot (an array, a nested struct) the walk takes after. Release,
// core 0, old and new in turn, five rounds (medians of 5), other builds running:
//   struct copy (a string member):  before 47.8-55.3 ns (median 51.8),
//                                   after 48.3-51.2 ns (median 49.7);
//                                   the C++ copy 11.3-13.5 ns (median 12.7):
//                                   4.1x -> 3.9x on the medians, 3.7-4.3x by round
//   plain struct copy:              before 34.9-35.9 ns, after 33.0-34.1 ns
// The goal sits inside the noise of a shared machine: the C++ copy alone swings
// by 20 % between rounds.
// A struct page is laid out from a shape worked out once per struct (slot types,
// default image, the members that own a page), and pages are made and freed inline
// when a free number and a pooled record are at hand. What stays is spread thin:
// the member pages themselves, the string copy's scan for its end, the release
// walk and the destructor look-up.
// Then a struct whose owned members are all texts is copied in one step: its
// slots taken whole from the source and each text written straight into its new
// page (no empty page made and filled, no pages looked up again), the text's NUL
// found and short texts copied in line rather than by library calls. Release,
// cores 0,1, old and new in turn, three rounds of medians of 7 (repetitions
// interleaved; the old build's second round fell in a busy spell):
//   struct copy (a string member):  before 44.0 / 77.1 / 44.2 ns against 12.9 / 18.5 /
//                                   12.5 (3.4x, 4.2x, 3.5x), after 35.3 / 35.6 / 35.8
//                                   against 13.1 / 12.6 / 13.1 (2.7x, 2.8x, 2.7x)
//   plain struct copy:              before 30.3 / 55.4 / 30.4 ns, after 23.4-24.2 ns
//   string push-pop:                before 8.3-8.7 ns, after 7.7-8.8 ns (unchanged)
// Busy spells slow every row and ours more: 3.4-3.6x after, 4.2-4.4x before. What
// stays: the shape check against the record on each use (a chain of loads through
// the program's tables), the destructor look-up on release, the page records and
// their release walk.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "vm/memory/memory_manager.h"
#include "vm/program/script_program.h"
#include "vm/program/value_types.h"

namespace {

using namespace trov3vm;

constexpr int64_t kOperations = 1000000;
constexpr int kWarmUp = 1000;
const char kText[] = "\x82\xa0\x82\xa2\x82\xa4 temporary text of a script";

class BenchHost final : public IPageHost {
 public:
  BenchHost() {
    StructRecord point;
    point.name = "Point";
    for (int32_t type : {VT_INT, VT_STRING, VT_FLOAT, VT_INT}) {
      VariableRecord member;
      member.type = type;
      point.members.push_back(member);
    }
    program.structs.push_back(point);
    StructRecord plain;
    plain.name = "Plain";
    for (int32_t type : {VT_INT, VT_FLOAT, VT_INT, VT_BOOL}) {
      VariableRecord member;
      member.type = type;
      plain.members.push_back(member);
    }
    program.structs.push_back(plain);
    program.BuildFrameLayouts();
  }
  const CScriptProgram& Program() const override { return program; }
  bool RunMethod(int32_t, int32_t) override { return true; }

  CScriptProgram program;
};

void ReportPages(benchmark::State& state, const CMemoryFrameManager& memory, size_t recordsBefore,
                 int32_t tableBefore) {
  const double made = static_cast<double>(memory.Pool().RecordsMade() - recordsBefore) +
                      static_cast<double>(memory.PageTableSize() - tableBefore);
  state.counters["pages_allocated_per_op"] =
      benchmark::Counter(made, benchmark::Counter::kAvgIterations);
}

void BM_PageStringPushPop(benchmark::State& state) {
  BenchHost host;
  CMemoryFrameManager memory(host);
  for (int i = 0; i < kWarmUp; ++i) memory.ReleasePage(memory.NewStringPage(kText));
  const size_t records = memory.Pool().RecordsMade();
  const int32_t table = memory.PageTableSize();
  for (auto _ : state) {
    const int32_t page = memory.NewStringPage(kText);
    benchmark::DoNotOptimize(page);
    memory.ReleasePage(page);
  }
  ReportPages(state, memory, records, table);
}
BENCHMARK(BM_PageStringPushPop)->Iterations(kOperations);

void BM_StdStringPushPop(benchmark::State& state) {
  std::vector<std::string> stack;
  stack.reserve(16);
  for (auto _ : state) {
    stack.emplace_back(kText);
    benchmark::DoNotOptimize(stack.back().data());
    stack.pop_back();
  }
}
BENCHMARK(BM_StdStringPushPop)->Iterations(kOperations);

void BM_PageStructCopy(benchmark::State& state) {
  BenchHost host;
  CMemoryFrameManager memory(host);
  const int32_t source = memory.NewStructPage(0, false);
  memory.SetSlotValue(source, 0, 7);
  VMValue text = -1;
  memory.GetSlotValue(source, 1, text);
  memory.GetPage(text)->AssignText(kText);
  for (int i = 0; i < kWarmUp; ++i) memory.ReleasePage(memory.CopyStructPage(source, 0));
  const size_t records = memory.Pool().RecordsMade();
  const int32_t table = memory.PageTableSize();
  for (auto _ : state) {
    const int32_t copy = memory.CopyStructPage(source, 0);
    benchmark::DoNotOptimize(copy);
    memory.ReleasePage(copy);
  }
  ReportPages(state, memory, records, table);
}
BENCHMARK(BM_PageStructCopy)->Iterations(kOperations);

struct Point {
  int32_t x = 7;
  std::string name = kText;
  float weight = 0;
  int32_t y = 0;
};

void BM_StdStructCopy(benchmark::State& state) {
  const Point source;
  std::vector<Point> stack;
  stack.reserve(16);
  for (auto _ : state) {
    stack.push_back(source);
    benchmark::DoNotOptimize(stack.back().name.data());
    stack.pop_back();
  }
}
BENCHMARK(BM_StdStructCopy)->Iterations(kOperations);

// A struct that owns no page: its slots copy as one block.
void BM_PagePlainStructCopy(benchmark::State& state) {
  BenchHost host;
  CMemoryFrameManager memory(host);
  const int32_t source = memory.NewStructPage(1, false);
  memory.SetSlotValue(source, 0, 7);
  for (int i = 0; i < kWarmUp; ++i) memory.ReleasePage(memory.CopyStructPage(source, 1));
  const size_t records = memory.Pool().RecordsMade();
  const int32_t table = memory.PageTableSize();
  for (auto _ : state) {
    const int32_t copy = memory.CopyStructPage(source, 1);
    benchmark::DoNotOptimize(copy);
    memory.ReleasePage(copy);
  }
  ReportPages(state, memory, records, table);
}
BENCHMARK(BM_PagePlainStructCopy)->Iterations(kOperations);

struct Plain {
  int32_t x = 7;
  float weight = 0;
  int32_t y = 0;
  bool shown = false;
};

void BM_StdPlainStructCopy(benchmark::State& state) {
  const Plain source;
  std::vector<Plain> stack;
  stack.reserve(16);
  for (auto _ : state) {
    stack.push_back(source);
    benchmark::DoNotOptimize(stack.back().x);
    stack.pop_back();
  }
}
BENCHMARK(BM_StdPlainStructCopy)->Iterations(kOperations);

}  // namespace
