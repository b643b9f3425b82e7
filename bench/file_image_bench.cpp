// The image of one value of 64 MiB as the common data's save builds it (a name, its
// type, the value and its NUL, then a count), by the file image maker beside the
// vector range insert that the maker appended with before.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/file_image.h"

namespace {

constexpr size_t kValueBytes = size_t{64} << 20;

const std::string& Value() {
  static const std::string value(kValueBytes, 'v');
  return value;
}

// The maker's appends as they were: one range insert each.
struct RangeInsertImage {
  void WriteBytes(const void* data, size_t n) {
    const auto* first = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + n);
  }
  void WriteInt32(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    const uint8_t le[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                           static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    WriteBytes(le, sizeof le);
  }
  void WriteCString(std::string_view text) {
    WriteBytes(text.data(), text.size());
    const uint8_t nul = 0;
    WriteBytes(&nul, 1);
  }
  std::vector<uint8_t> bytes;
};

template <class Image>
void BuildImage(benchmark::State& state) {
  for (auto _ : state) {
    Image image;
    image.WriteInt32(1);
    image.WriteCString("big");
    image.WriteInt32(3);
    image.WriteCString(Value());
    benchmark::DoNotOptimize(image.bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kValueBytes));
}

void FileImageMakerLargeValue(benchmark::State& state) {
  BuildImage<fileimage::CFileImageMaker>(state);
}
BENCHMARK(FileImageMakerLargeValue)->Unit(benchmark::kMillisecond);

void RangeInsertLargeValue(benchmark::State& state) {
  BuildImage<RangeInsertImage>(state);
}
BENCHMARK(RangeInsertLargeValue)->Unit(benchmark::kMillisecond);

}  // namespace
