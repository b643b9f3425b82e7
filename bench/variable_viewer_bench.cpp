// The variable viewer on a large script memory: 100,001 pages behind 10,000
// globals. One refresh of the page list and of the globals view (every row's width,
// then a screenful of rows) against formatting the same rows with snprintf, and
// the page-leak check against a plain iterative depth-first walk of the same graph.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/warm_up.h"
#include "debugger/debugv_file.h"
#include "debugger/page_leak_check.h"
#include "debugger/variable_rows.h"
#include "debugger/variable_source.h"
#include "vm/memory/page.h"
#include "vm/program/value_types.h"

namespace {

using namespace trov3vm;

class CBenchMemory final : public IMemory {
 public:
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  bool Reset(int32_t size) override { return size >= 0 && (bytes.assign(size, 0), true); }
  bool Resize(int32_t size) override { return size >= 0 && (bytes.resize(size), true); }
  void Clear() override { bytes.clear(); }
  int32_t GetSize() const override { return static_cast<int32_t>(bytes.size()); }
  uint8_t* GetData() override { return bytes.empty() ? nullptr : bytes.data(); }
  std::vector<uint8_t> bytes;
};

// Globals cycle through int, string, struct Point {int x; string label} and an
// array of 36 strings; every owned page is referenced once.
class CBenchMemoryModel final : public IVMDebugPage3, public IVMDebugTvbFile {
 public:
  static constexpr int32_t kGlobals = 10000;
  static constexpr int32_t kArrayLength = 36;

  CBenchMemoryModel() {
    globalTypes_.reserve(kGlobals);
    std::vector<int32_t> globalWords;
    const int32_t globalPage = Add(kGlobalPage);
    for (int32_t g = 0; g < kGlobals; ++g) {
      globalNames_.push_back("global" + std::to_string((g * 7919) % kGlobals));
      switch (g % 4) {
        case 0:
          globalTypes_.push_back(VT_INT);
          globalWords.push_back(g);
          break;
        case 1:
          globalTypes_.push_back(VT_STRING);
          globalWords.push_back(AddString("text of " + globalNames_.back()));
          break;
        case 2: {
          globalTypes_.push_back(VT_STRUCT);
          const int32_t label = AddString("label");
          const int32_t point = Add(kStructPage, {g, label});
          structType_[point] = 0;
          globalWords.push_back(point);
          break;
        }
        default: {
          globalTypes_.push_back(VT_ARRAY_STRING);
          std::vector<int32_t> elements;
          for (int32_t i = 0; i < kArrayLength; ++i) elements.push_back(AddString("element"));
          const int32_t array = Add(kArrayPage, elements);
          arrayType_[array] = VT_ARRAY_STRING;
          depth_[array] = 0;
          globalWords.push_back(array);
          break;
        }
      }
    }
    SetWords(globalPage, globalWords);
  }

  int32_t Pages() const { return static_cast<int32_t>(kind_.size()); }

  // The same graph as plain lists: each page's owned children.
  std::vector<std::vector<int32_t>> Children() {
    std::vector<std::vector<int32_t>> children(kind_.size());
    for (int32_t p = 0; p < Pages(); ++p) {
      const int32_t words = memory_[p]->GetSize() / 4;
      for (int32_t i = 0; i < words; ++i) {
        int32_t value;
        std::memcpy(&value, memory_[p]->bytes.data() + i * 4, 4);
        const bool owned = kind_[p] == kArrayPage || (kind_[p] == kStructPage && i == 1) ||
                           (kind_[p] == kGlobalPage && globalTypes_[i] != VT_INT);
        if (owned) children[p].push_back(value);
      }
    }
    return children;
  }

  int32_t GetNumofPage() override { return Pages(); }
  IMemory* GetPageMemory(int32_t p) override { return In(p) ? memory_[p].get() : nullptr; }
  int32_t GetLocalPage() override { return -1; }
  int32_t GetLocalPage2() override { return -1; }
  int32_t GetStructPage() override { return -1; }
  int32_t GetPageKind(int32_t p) override { return In(p) ? kind_[p] : -1; }
  int32_t GetFrameLayout(int32_t) override { return -1; }
  int32_t GetStructType(int32_t p) override { return In(p) ? structType_[p] : -1; }
  int32_t GetGlobalPage() override { return 0; }
  int32_t GetArrayDimension(int32_t p) override { return In(p) ? depth_[p] : -1; }
  int32_t GetArrayType(int32_t p) override { return In(p) ? arrayType_[p] : -1; }
  int32_t GetNumofLocalPage() override { return 0; }
  int32_t GetLocalPageAt(int32_t) override { return -1; }
  int32_t GetArrayStructType(int32_t) override { return -1; }
  int32_t GetRefCount(int32_t p) override { return In(p) ? 1 : -1; }
  int32_t GetThisPage(int32_t) override { return -1; }

  const char* GetFuncName(int32_t) override { return nullptr; }
  const char* GetStructName(int32_t s) override { return s == 0 ? "Point" : nullptr; }
  int32_t GetFuncNumofVar(int32_t) override { return -1; }
  int32_t GetFuncVarType(int32_t, int32_t) override { return -1; }
  const char* GetFuncVarName(int32_t, int32_t) override { return nullptr; }
  int32_t GetNumofGlobal() override { return kGlobals; }
  int32_t GetGlobalType(int32_t g) override {
    return g >= 0 && g < kGlobals ? globalTypes_[g] : -1;
  }
  const char* GetGlobalName(int32_t g) override {
    return g >= 0 && g < kGlobals ? globalNames_[g].c_str() : nullptr;
  }
  int32_t GetStructNumofMember(int32_t s) override { return s == 0 ? 2 : 0; }
  int32_t GetStructMemberType(int32_t s, int32_t m) override {
    return s == 0 && (m == 0 || m == 1) ? (m == 0 ? VT_INT : VT_STRING) : -1;
  }
  const char* GetStructMemberName(int32_t s, int32_t m) override {
    return s == 0 && (m == 0 || m == 1) ? (m == 0 ? "x" : "label") : nullptr;
  }

 private:
  bool In(int32_t p) const { return p >= 0 && p < Pages(); }
  int32_t Add(int32_t kind, const std::vector<int32_t>& words = {}) {
    kind_.push_back(kind);
    structType_.push_back(-1);
    arrayType_.push_back(-1);
    depth_.push_back(-1);
    memory_.push_back(std::make_unique<CBenchMemory>());
    SetWords(Pages() - 1, words);
    return Pages() - 1;
  }
  int32_t AddString(const std::string& text) {
    const int32_t page = Add(kStringPage);
    memory_[page]->bytes.assign(text.begin(), text.end());
    memory_[page]->bytes.push_back(0);
    return page;
  }
  void SetWords(int32_t page, const std::vector<int32_t>& words) {
    memory_[page]->bytes.resize(words.size() * 4);
    if (!words.empty()) std::memcpy(memory_[page]->bytes.data(), words.data(), words.size() * 4);
  }

  std::vector<int32_t> kind_, structType_, arrayType_, depth_;
  std::vector<std::unique_ptr<CBenchMemory>> memory_;
  std::vector<int32_t> globalTypes_;
  std::vector<std::string> globalNames_;
};

CBenchMemoryModel& Model() {
  static CBenchMemoryModel model;
  return model;
}

// A screenful of rows.
constexpr int32_t kVisibleRows = 40;

// The source as the page opens it: every global named by ".DebugV".
struct OpenViewer {
  dpvariable::VariableSource source;
  std::unique_ptr<dpvariable::CVarView> detail, pageList, globals;

  OpenViewer() {
    CBenchMemoryModel& vm = Model();
    source.Bind({&vm, &vm});
    std::vector<dpvariable::DebugVRecord> records;
    for (int32_t g = 0; g < vm.GetNumofGlobal(); ++g) {
      records.push_back(
          {vm.GetGlobalName(g), "zasm\\area" + std::to_string(g % 8) + "\\main.zasm"});
    }
    source.LoadTables(records);
    source.Reopen();
    detail = std::make_unique<dpvariable::CVarView>(dpvariable::ViewKind::kDetail, source);
    pageList =
        std::make_unique<dpvariable::CVarView>(dpvariable::ViewKind::kPages, source, detail.get());
    globals = std::make_unique<dpvariable::CVarView>(dpvariable::ViewKind::kGlobals, source,
                                                     detail.get());
  }
};

void RefreshView(benchmark::State& state, dpvariable::CVarView& view) {
  for (auto _ : state) {
    view.Refresh();
    for (int32_t r = 0; r < kVisibleRows; ++r) {
      const dpvariable::VarRow row = view.Row(r);
      benchmark::DoNotOptimize(row.runs.data());
    }
    benchmark::DoNotOptimize(view.ColumnCount());
  }
  state.counters["rows"] = view.RowCount();
}

void BM_PageListRefresh(benchmark::State& state) {
  OpenViewer viewer;
  RefreshView(state, *viewer.pageList);
}
BENCHMARK(BM_PageListRefresh)->Unit(benchmark::kMillisecond);

void BM_GlobalsRefresh(benchmark::State& state) {
  OpenViewer viewer;
  RefreshView(state, *viewer.globals);
}
BENCHMARK(BM_GlobalsRefresh)->Unit(benchmark::kMillisecond);

// The plain way: every row of the page list once through snprintf, the page's text
// read straight from the model.
void BM_PageListSnprintf(benchmark::State& state) {
  CBenchMemoryModel& vm = Model();
  char line[1100];
  for (auto _ : state) {
    size_t total = 0;
    for (int32_t p = 0; p < vm.Pages(); ++p) {
      const char* text = "";
      std::string quoted;
      switch (vm.GetPageKind(p)) {
        case kStringPage:
          quoted = "\"" +
                   std::string(reinterpret_cast<const char*>(vm.GetPageMemory(p)->GetData())) +
                   "\"";
          text = quoted.c_str();
          break;
        case kStructPage:
          text = vm.GetStructName(vm.GetStructType(p));
          break;
        case kArrayPage:
          text = "array@string";
          break;
        default:
          text = "global";
          break;
      }
      total += std::snprintf(line, sizeof line, "%6d : %-24s (%9d)", p, text, vm.GetRefCount(p));
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_PageListSnprintf)->Unit(benchmark::kMillisecond);

void BM_GlobalsSnprintf(benchmark::State& state) {
  CBenchMemoryModel& vm = Model();
  IMemory* globals = vm.GetPageMemory(vm.GetGlobalPage());
  char line[1100];
  for (auto _ : state) {
    size_t total = 0;
    for (int32_t g = 0; g < vm.GetNumofGlobal(); ++g) {
      int32_t value;
      std::memcpy(&value, globals->GetData() + g * 4, 4);
      char valueText[1040];
      const char* type = "int";
      switch (vm.GetGlobalType(g)) {
        case VT_INT:
          std::snprintf(valueText, sizeof valueText, "%d", value);
          break;
        case VT_STRING:
          type = "string";
          std::snprintf(valueText, sizeof valueText, "\"%s\"",
                        reinterpret_cast<const char*>(vm.GetPageMemory(value)->GetData()));
          break;
        default:
          type = vm.GetGlobalType(g) == VT_STRUCT ? vm.GetStructName(vm.GetStructType(value))
                                                  : "array@string";
          std::snprintf(valueText, sizeof valueText, "<%7d>", value);
          break;
      }
      total += std::snprintf(line, sizeof line, "%-12s %-12s : %s", type, vm.GetGlobalName(g),
                             valueText);
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_GlobalsSnprintf)->Unit(benchmark::kMillisecond);

void BM_LeakCheck(benchmark::State& state) {
  CBenchMemoryModel& vm = Model();
  const auto check = [&] {
    const dpvariable::LeakCheckReport report = dpvariable::CheckPageLeaks(&vm, &vm);
    if (report.status != dpvariable::LeakCheckStatus::kClean) state.SkipWithError("not clean");
    benchmark::DoNotOptimize(report.counted.data());
  };
  benchsupport::WarmUp(check);
  for (auto _ : state) check();
  state.counters["pages"] = vm.Pages();
}
BENCHMARK(BM_LeakCheck)->Unit(benchmark::kMillisecond);

// The plain walk: the graph's children lists, a visited set and a stack.
void BM_LeakCheckPlainWalk(benchmark::State& state) {
  const std::vector<std::vector<int32_t>> children = Model().Children();
  const auto walk = [&] {
    std::vector<int32_t> counted(children.size(), 0);
    std::vector<bool> visited(children.size(), false);
    std::vector<int32_t> stack = {0};
    counted[0] = 1;
    visited[0] = true;
    while (!stack.empty()) {
      const int32_t page = stack.back();
      stack.pop_back();
      for (const int32_t child : children[page]) {
        ++counted[child];
        if (!visited[child]) {
          visited[child] = true;
          stack.push_back(child);
        }
      }
    }
    benchmark::DoNotOptimize(counted.data());
  };
  benchsupport::WarmUp(walk);
  for (auto _ : state) walk();
}
BENCHMARK(BM_LeakCheckPlainWalk)->Unit(benchmark::kMillisecond);

}  // namespace
