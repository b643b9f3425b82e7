// Binary definition files: the reader on a file of 10^5 nodes (10^4 definitions of
// every kind and a table of 20000 rows of 4 cells) against zlib's own uncompress of
// the same body, which every load must do anyway. Goal: within 3x. And a handle by
// name (the store's first-match search in handle order) against std::unordered_map
// of the same names (goal: within 3x; ex_names_bench.cpp has the scale rows).
//
// Medians, Release, one core: the read 4.2-5.3 ms, uncompress 1.9-2.1 ms (2.1-2.6x;
// it was 6.3-7.6 ms, 3.1-3.8x). A third of the read is the inflate, a quarter the
// store's nodes (168 bytes each, written as they are made), the rest the records.
// By name: the walk in handle order took 13.5 us against the map's 10.9 ns (1,240x);
// through the store's name index 14.3 ns against 10.0 ns (1.4x).
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/file_image.h"
#include "formats/definition/ex_store.h"
#include "formats/definition/extf_file.h"
#include "formats/definition/extf_key.h"

namespace {

constexpr int kDefinitions = 10000;
constexpr int kRows = 20000;

exfile::CEXNode* Add(exfile::CEXStore& store, int32_t kind, std::string name = "") {
  exfile::CEXNode* node = store.CreateNode();
  node->kind = kind;
  node->name = std::move(name);
  return node;
}

// Nodes in the order a load makes them.
void Fill(exfile::CEXStore& store) {
  for (int i = 0; i < kDefinitions; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 5) {
      case 0:
        Add(store, exfile::EX_INT, "Value" + n)->intValue = i;
        break;
      case 1:
        Add(store, exfile::EX_FLOAT, "Rate" + n)->floatValue = static_cast<float>(i) + 0.25f;
        break;
      case 2:
        Add(store, exfile::EX_STRING, "Label" + n)->stringValue = "label text " + n;
        break;
      case 3: {
        exfile::CEXNode* array = Add(store, exfile::EX_ARRAY, "List" + n);
        for (int e = 0; e < 3; ++e) {
          array->elements.push_back(Add(store, exfile::EX_INT));
          array->elements.back()->intValue = e;
        }
        break;
      }
      default: {
        exfile::CEXNode* tree = Add(store, exfile::EX_TREE, "Tree" + n);
        tree->tree = std::make_unique<exfile::CEXTreeNode>();
        tree->tree->name = tree->name;
        exfile::CEXTreeNode* a = tree->tree->AddChild("a");
        a->value = Add(store, exfile::EX_INT, tree->name + ".a");
        exfile::CEXTreeNode* c = tree->tree->AddChild("b")->AddChild("c");
        c->value = Add(store, exfile::EX_STRING, tree->name + ".b.c");
        c->value->stringValue = "e";
        break;
      }
    }
  }
  exfile::CEXNode* table = Add(store, exfile::EX_TABLE, "Table");
  const int32_t types[] = {exfile::EX_INT, exfile::EX_STRING, exfile::EX_FLOAT, exfile::EX_INT};
  const char* names[] = {"id", "name", "weight", "count"};
  for (int c = 0; c < 4; ++c) {
    exfile::CEXColumn column;
    column.type = types[c];
    column.name = names[c];
    column.isKey = c == 0;
    table->format.push_back(column);
  }
  for (int r = 0; r < kRows; ++r) {
    std::vector<exfile::CEXNode*> row;
    for (int c = 0; c < 4; ++c) {
      row.push_back(Add(store, types[c]));
      row.back()->intValue = r;
      row.back()->floatValue = static_cast<float>(r) + 0.5f;
      if (types[c] == exfile::EX_STRING) row.back()->stringValue = "row name " + std::to_string(r);
    }
    table->rows.push_back(row);
  }
}

const std::vector<uint8_t>& File() {
  static const std::vector<uint8_t> file = [] {
    exfile::CEXStore store;
    Fill(store);
    return exfile::WriteBinaryFile(store);
  }();
  return file;
}

struct Body {
  std::vector<uint8_t> stream;  // descrambled
  size_t unpacked = 0;
};

const Body& PackedBody() {
  static const Body body = [] {
    common::FileImageCursor in = common::FileImageCursor::Over(File());
    uint32_t tag = 0;
    uint32_t headerLength = 0;
    uint32_t packed = 0;
    uint32_t unpacked = 0;
    std::span<const uint8_t> bytes;
    in.ReadUInt32(tag);
    in.ReadUInt32(headerLength);
    in.Skip(headerLength);
    in.ReadUInt32(tag);
    in.ReadUInt32(packed);
    in.ReadUInt32(unpacked);
    in.ReadSpan(packed, bytes);
    Body b{{bytes.begin(), bytes.end()}, unpacked};
    exfile::ApplyEXTFTable(exfile::kEXTFDescramble, b.stream.data(), b.stream.size());
    return b;
  }();
  return body;
}

void BM_EXTFRead(benchmark::State& state) {
  const std::vector<uint8_t>& file = File();
  if (file.empty()) state.SkipWithError("the store was not written");
  int32_t nodes = 0;
  for (auto _ : state) {
    auto store = std::make_unique<exfile::CEXStore>();
    if (!exfile::ReadBinaryFile(file, *store)) state.SkipWithError("the file did not load");
    nodes = store->Size();
    benchmark::DoNotOptimize(nodes);
    // Freeing the nodes belongs to the next load's Clear, not to this one.
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = nodes;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(PackedBody().unpacked));
}
BENCHMARK(BM_EXTFRead)->Unit(benchmark::kMillisecond);

// The baseline: inflating the body alone, into a buffer of its size.
void BM_EXTFZlibUncompress(benchmark::State& state) {
  const Body& body = PackedBody();
  std::vector<uint8_t> out(body.unpacked);
  for (auto _ : state) {
    uLongf size = out.size();
    if (uncompress(out.data(), &size, body.stream.data(), body.stream.size()) != Z_OK)
      state.SkipWithError("the body did not inflate");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.unpacked));
}
BENCHMARK(BM_EXTFZlibUncompress)->Unit(benchmark::kMillisecond);

// Names spread over the whole store, looked up in turn.
std::vector<std::string> LookupNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kDefinitions; i += 97) names.push_back("Value" + std::to_string(i - i % 5));
  names.push_back("Table");
  return names;
}

void BM_HandleByName(benchmark::State& state) {
  exfile::CEXStore store;
  Fill(store);
  const std::vector<std::string> names = LookupNames();
  // The store builds its name index at the first look-up (1.5 ms here): before the
  // timing, so that one timed look-up is one look-up.
  int32_t first = 0;
  store.GetHandle(names[0], &first);
  size_t next = 0;
  for (auto _ : state) {
    int32_t handle = 0;
    store.GetHandle(names[next], &handle);
    benchmark::DoNotOptimize(handle);
    next = next + 1 == names.size() ? 0 : next + 1;
  }
}
BENCHMARK(BM_HandleByName);

void BM_UnorderedMapByName(benchmark::State& state) {
  exfile::CEXStore store;
  Fill(store);
  std::unordered_map<std::string, int32_t> byName;
  for (int32_t h = 1; h <= store.Size(); ++h) {
    const exfile::CEXNode* node = store.Node(h);
    if (!node->name.empty()) byName.emplace(node->name, h);
  }
  const std::vector<std::string> names = LookupNames();
  size_t next = 0;
  for (auto _ : state) {
    auto found = byName.find(names[next]);
    benchmark::DoNotOptimize(found);
    next = next + 1 == names.size() ? 0 : next + 1;
  }
}
BENCHMARK(BM_UnorderedMapByName);

}  // namespace
