// The 3D data archive. An entry read (look-up, open, seek, inflate into a new
// buffer, close) beside open + pread + zlib's uncompress + close of the same bytes
// (goal: within 1.2x); opening an index of 10^5 names beside a std::map built from
// the same names in memory (goal: within 1.5x). Medians, Release, one shared core,
// ours / theirs over six runs: reads of 4 KiB 1.3-1.8x (the fixed cost of each read's
// open by name: the path resolver's realpath, fstat and the flag change, about 10 us),
// 256 KiB 0.9-1.3x, 4 MiB 0.9-1.2x; the open 0.6-1.0x. Runs vary by up to 50%.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/temp_folder.h"
#include "bench/warm_up.h"
#include "common/memory_buffer.h"
#include "engine3d/resource/eqx_archive.h"
#include "platform/backend.h"
#include "platform/files/path_resolver.h"
#include "tools/writers/eqx_writer.h"

namespace {

// A folder of its own holding one archive, the game folder while it lives.
class BenchArchive {
 public:
  explicit BenchArchive(const std::vector<tools::EqxWriterEntry>& entries) {
    bytes = tools::WriteEQX(entries, 6);
    written = folder_.ok() && benchsupport::WriteFixture(path(), bytes);
    platform::SelectHeadless(true);
    platform::Paths().Reset();
    platform::Paths().SetBaseFolder(folder_.path().string());
  }
  ~BenchArchive() { platform::Paths().Reset(); }
  BenchArchive(const BenchArchive&) = delete;
  BenchArchive& operator=(const BenchArchive&) = delete;

  std::string path() const { return (folder_.path() / "3DData.red").string(); }

  std::vector<uint8_t> bytes;
  bool written = false;

 private:
  benchsupport::TempFolder folder_{"eqx-bench"};
};

// Text-like bytes that deflate to about a third.
std::vector<uint8_t> EntryData(size_t size) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data(size);
  for (auto& b : data) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 'a' + rng() % 8);
  return data;
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void BM_EqxRead_Ours(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  BenchArchive archive({{"Model\\Chara\\Chara.pol", EntryData(size)}});
  if (!archive.written) return state.SkipWithError("the archive cannot be written");
  harroengine::CEQXArchive eqx;
  if (!eqx.Open("3DData.red")) state.SkipWithError("the archive does not open");
  const auto read = [&eqx] {
    IMemory* memory = eqx.Read("model\\chara\\chara.pol");
    if (memory == nullptr) return false;
    benchmark::DoNotOptimize(memory->GetData());
    memory->Release();
    return true;
  };
  if (!benchsupport::WarmUp(read)) state.SkipWithError("the entry does not read");
  for (auto _ : state) {
    if (!read()) {
      state.SkipWithError("the entry does not read");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_EqxRead_PreadUncompress(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  BenchArchive archive({{"Model\\Chara\\Chara.pol", EntryData(size)}});
  if (!archive.written) return state.SkipWithError("the archive cannot be written");
  // The one entry's chunk: its offset is the first index field, its stream follows
  // the 16-byte ZLB header.
  const uint32_t chunk = Word(archive.bytes, 12);
  const uint32_t packed = Word(archive.bytes, chunk + 12);
  std::vector<uint8_t> source(packed);
  const char* failure = "";
  const auto read = [&] {
    const int fd = ::open(archive.path().c_str(), O_RDONLY | O_CLOEXEC);
    const bool chunkRead =
        fd >= 0 && ::pread(fd, source.data(), packed, chunk + 16) == ssize_t{packed};
    if (fd >= 0) ::close(fd);
    if (!chunkRead) {
      failure = "the chunk does not read";
      return false;
    }
    std::vector<uint8_t> out(size);
    uLongf outSize = size;
    if (uncompress(out.data(), &outSize, source.data(), packed) != Z_OK || outSize != size) {
      failure = "the stream does not inflate";
      return false;
    }
    benchmark::DoNotOptimize(out.data());
    return true;
  };
  if (!benchsupport::WarmUp(read)) state.SkipWithError(failure);
  for (auto _ : state) {
    if (!read()) {
      state.SkipWithError(failure);
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

BENCHMARK(BM_EqxRead_Ours)
    ->Arg(4 << 10)
    ->Arg(256 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EqxRead_PreadUncompress)
    ->Arg(4 << 10)
    ->Arg(256 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMicrosecond);

// Names as models and textures are stored: folders, mixed case, an extension.
std::vector<std::string> IndexNames(size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Model\\Chara%03zu\\Tex%05zu_%c.png", i % 500, i,
                  static_cast<char>('A' + i % 26));
    names.emplace_back(name);
  }
  std::shuffle(names.begin(), names.end(), std::mt19937(7));
  return names;
}

constexpr int64_t kIndexNames = 100000;

void BM_EqxOpen_Ours(benchmark::State& state) {
  std::vector<tools::EqxWriterEntry> entries;
  for (std::string& name : IndexNames(kIndexNames)) entries.push_back({std::move(name), {}, true});
  BenchArchive archive(entries);
  if (!archive.written) return state.SkipWithError("the archive cannot be written");
  harroengine::CEQXArchive eqx;
  for (auto _ : state) {
    if (!eqx.Open("3DData.red")) state.SkipWithError("the archive does not open");
    benchmark::DoNotOptimize(eqx.Index().size());
  }
}

void BM_EqxOpen_StdMap(benchmark::State& state) {
  const std::vector<std::string> names = IndexNames(kIndexNames);
  for (auto _ : state) {
    std::map<std::string, harroengine::EQXIndexEntry> index;
    for (const std::string& name : names)
      index.insert_or_assign(name, harroengine::EQXIndexEntry{});
    benchmark::DoNotOptimize(index.size());
  }
}

BENCHMARK(BM_EqxOpen_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqxOpen_StdMap)->Unit(benchmark::kMillisecond);

}  // namespace
