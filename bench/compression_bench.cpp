// The compression wrapper against zlib's own one-call API on the same 1 MiB.
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/compression.h"

namespace {

constexpr size_t kInputSize = 1 << 20;

// Text-like data that compresses about as well as script images do: words drawn
// from a small vocabulary.
const std::vector<uint8_t>& Input() {
  static const std::vector<uint8_t> input = [] {
    static const char* const kWords[] = {"sprite ",  "parts ",  "sound ", "value ", "0x1F ",
                                         "\x83\x65", "script ", "frame ", "\r\n",   "draw "};
    std::mt19937 rng(7);
    std::vector<uint8_t> bytes;
    bytes.reserve(kInputSize);
    while (bytes.size() < kInputSize) {
      for (const char* p = kWords[rng() % 10]; *p != 0 && bytes.size() < kInputSize; ++p) {
        bytes.push_back(static_cast<uint8_t>(*p));
      }
    }
    return bytes;
  }();
  return input;
}

const std::vector<uint8_t>& Compressed() {
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> out(compressBound(kInputSize));
    uLongf size = out.size();
    compress2(out.data(), &size, Input().data(), kInputSize, Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
  }();
  return stream;
}

void WrapperCompress(benchmark::State& state) {
  ICompressor* compressor = selk::CreateCompressor(Z_DEFAULT_COMPRESSION);
  for (auto _ : state) {
    IMemory* out = compressor->Compress(Input().data(), kInputSize);
    benchmark::DoNotOptimize(out);
    out->Release();
  }
  compressor->Release();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInputSize));
}
BENCHMARK(WrapperCompress);

void ZlibCompress2(benchmark::State& state) {
  std::vector<uint8_t> out(compressBound(kInputSize));
  for (auto _ : state) {
    uLongf size = out.size();
    compress2(out.data(), &size, Input().data(), kInputSize, Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInputSize));
}
BENCHMARK(ZlibCompress2);

void WrapperDecompress(benchmark::State& state) {
  IDecompressor* decompressor = selk::CreateDecompressor();
  std::vector<uint8_t> out(kInputSize);
  const auto& stream = Compressed();
  for (auto _ : state) {
    const bool ok = decompressor->Decompress(out.data(), kInputSize, stream.data(),
                                             static_cast<int32_t>(stream.size()));
    benchmark::DoNotOptimize(ok);
  }
  decompressor->Release();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInputSize));
}
BENCHMARK(WrapperDecompress);

void ZlibUncompress(benchmark::State& state) {
  std::vector<uint8_t> out(kInputSize);
  const auto& stream = Compressed();
  for (auto _ : state) {
    uLongf size = out.size();
    uncompress(out.data(), &size, stream.data(), stream.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInputSize));
}
BENCHMARK(ZlibUncompress);

}  // namespace
