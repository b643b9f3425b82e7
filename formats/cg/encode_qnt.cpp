#include "formats/cg/encode_qnt.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/file_image.h"
#include "common/threads.h"
#include "formats/cg/qnt_plane.h"
#include "formats/cg/reader_util.h"

namespace encodecg {

namespace {

using decodecg::qnt::BlockIndex;
using decodecg::qnt::Padded;
using decodecg::qnt::Predict;

// Where one channel's values lie in the surface: the byte of (x, y) is at
// base + y * pitch + x * step.
struct Channel {
  const uint8_t* base;
  size_t pitch;
  size_t step;
};

uint8_t ValueAt(const Channel& channel, int32_t x, int32_t y) {
  return channel
      .base[static_cast<size_t>(y) * channel.pitch + static_cast<size_t>(x) * channel.step];
}

// Rows worked between two asks of a stop.
constexpr int32_t kRowsPerStopAsk = 64;
// Bytes deflated between two asks of a stop.
constexpr size_t kDeflatedPerStopAsk = size_t{1} << 20;

// Whether `stop` (may be empty) answers true at row `y`.
bool StoppedAt(int32_t y, const std::function<bool()>& stop) {
  return y % kRowsPerStopAsk == 0 && stop && stop();
}

// The stored differences of one channel on the padded grid, in raster order; the
// padding column and row store zeros. False once `stop` answers true.
bool PredictChannel(const Channel& channel, int32_t width, int32_t height, uint8_t* grid,
                    const std::function<bool()>& stop) {
  const int32_t w2 = Padded(width);
  const int32_t h2 = Padded(height);
  const auto stride = static_cast<size_t>(w2);
  // The prediction reads the values, so they go into the grid first.
  std::memset(grid, 0, stride * static_cast<size_t>(h2));
  for (int32_t y = 0; y < height; ++y) {
    if (StoppedAt(y, stop)) return false;
    for (int32_t x = 0; x < width; ++x) grid[y * stride + x] = ValueAt(channel, x, y);
  }
  // Backwards, so every prediction still sees original values above and left.
  for (int32_t y = height - 1; y >= 0; --y) {
    if (StoppedAt(y, stop)) return false;
    for (int32_t x = width - 1; x >= 0; --x) {
      if (x == 0 && y == 0) continue;
      uint8_t& value = grid[y * stride + x];
      value = static_cast<uint8_t>(Predict(grid, stride, x, y) - value);
    }
  }
  return true;
}

// Deflates at level 9, the smallest files; an empty vector on failure or once `stop`
// answers true. The input goes in a megabyte at a time, which makes the same stream
// as all at once.
std::vector<uint8_t> Deflate(const uint8_t* data, size_t size, const std::function<bool()>& stop) {
  std::vector<uint8_t> packed;
  try {
    packed.resize(compressBound(static_cast<uLong>(size)));
  } catch (const std::bad_alloc&) {
    return {};
  }
  z_stream stream{};
  if (deflateInit(&stream, 9) != Z_OK) return {};
  stream.next_out = packed.data();
  stream.avail_out = static_cast<uInt>(packed.size());
  size_t fed = 0;
  int result = Z_OK;
  do {
    if (stop && stop()) break;
    const size_t piece = std::min(kDeflatedPerStopAsk, size - fed);
    stream.next_in = const_cast<Bytef*>(data + fed);
    stream.avail_in = static_cast<uInt>(piece);
    fed += piece;
    result = deflate(&stream, fed == size ? Z_FINISH : Z_NO_FLUSH);
  } while (result == Z_OK && fed < size);
  const bool ended = result == Z_STREAM_END;
  const size_t length = stream.total_out;
  deflateEnd(&stream);
  if (!ended) return {};
  packed.resize(length);
  return packed;
}

class CApp final : public IEncodeCG {
 public:
  CApp() = default;
  CApp(const CApp&) = delete;
  CApp& operator=(const CApp&) = delete;

  int32_t AddRef() override {
    common::CScopedLock hold(&lock_);
    return ++count_;
  }
  int32_t Release() override {
    int32_t count;
    {
      common::CScopedLock hold(&lock_);
      count = --count_;
    }
    if (count >= 1) return count;
    delete this;
    return 0;
  }
  IMemory* Encode(ISurface* surface, int32_t reserved) override;
  IMemory* EncodeUnlessStopped(ISurface* surface, const std::function<bool()>& stop) override;

 private:
  ~CApp() = default;

  common::CCriticalSection lock_;
  int32_t count_ = 1;
};

IMemory* CApp::Encode(ISurface* surface, int32_t /*reserved*/) {
  return EncodeUnlessStopped(surface, {});
}

IMemory* CApp::EncodeUnlessStopped(ISurface* surface, const std::function<bool()>& stop) {
  if (surface == nullptr) return nullptr;
  const int32_t width = surface->GetWidth();
  const int32_t height = surface->GetHeight();
  const int32_t bitsPerPixel = surface->GetBitsPerPixel();
  const int32_t pitch = surface->GetPitch();
  const int32_t secondPitch = surface->GetSecondPlanePitch();
  const bool hasPixel = surface->HasPixel();
  const bool hasAlpha = surface->HasAlpha();
  const uint8_t* pixels = surface->GetPixelAddress(0, 0);
  const uint8_t* secondPlane = surface->GetSecondPlaneAddress(0, 0);
  // A picture no reader would accept is not written either; this also keeps the
  // plane sizes inside zlib's and the header's 32-bit fields.
  if (!decodecg::ImageSidesAllowed(width, height)) return nullptr;

  const int32_t w2 = Padded(width);
  const int32_t h2 = Padded(height);
  const size_t planeSize = static_cast<size_t>(w2) * static_cast<size_t>(h2);
  std::unique_ptr<uint8_t[]> grid(new (std::nothrow) uint8_t[planeSize]);
  if (grid == nullptr) return nullptr;

  std::vector<uint8_t> colour;
  if (hasPixel) {
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
    if (pixels == nullptr || pitch < width * (bitsPerPixel / 8)) return nullptr;
    std::unique_ptr<uint8_t[]> blocks(new (std::nothrow) uint8_t[planeSize * 3]);
    if (blocks == nullptr) return nullptr;
    for (int c = 0; c < 3; ++c) {
      const Channel channel{pixels + c, static_cast<size_t>(pitch),
                            static_cast<size_t>(bitsPerPixel / 8)};
      if (!PredictChannel(channel, width, height, grid.get(), stop)) return nullptr;
      uint8_t* plane = blocks.get() + planeSize * static_cast<size_t>(c);
      for (int32_t y = 0; y < h2; ++y) {
        if (StoppedAt(y, stop)) return nullptr;
        for (int32_t x = 0; x < w2; ++x) {
          plane[BlockIndex(w2, x, y)] = grid[static_cast<size_t>(y) * w2 + x];
        }
      }
    }
    colour = Deflate(blocks.get(), planeSize * 3, stop);
    if (colour.empty()) return nullptr;
  }

  std::vector<uint8_t> alpha;
  if (hasAlpha) {
    // 32-bit surfaces keep alpha in byte 3; others in a plane of their own.
    Channel channel{};
    if (bitsPerPixel == 32) {
      if (pixels == nullptr || pitch < width * 4) return nullptr;
      channel = {pixels + 3, static_cast<size_t>(pitch), 4};
    } else {
      if (secondPlane == nullptr || secondPitch < width) return nullptr;
      channel = {secondPlane, static_cast<size_t>(secondPitch), 1};
    }
    if (!PredictChannel(channel, width, height, grid.get(), stop)) return nullptr;
    alpha = Deflate(grid.get(), planeSize, stop);
    if (alpha.empty()) return nullptr;
  }

  fileimage::CFileImageMaker file;
  file.WriteBytes("QNT", 4);  // with its zero byte
  file.WriteInt32(2);
  file.WriteInt32(decodecg::qnt::kHeaderSize);
  file.WriteInt32(0);
  file.WriteInt32(0);
  file.WriteInt32(width);
  file.WriteInt32(height);
  file.WriteInt32(24);
  file.WriteInt32(1);
  file.WriteInt32(static_cast<int32_t>(colour.size()));
  file.WriteInt32(static_cast<int32_t>(alpha.size()));
  const uint8_t zeros[24] = {};
  file.WriteBytes(zeros, sizeof zeros);
  file.WriteBytes(colour.data(), colour.size());
  file.WriteBytes(alpha.data(), alpha.size());
  if (file.failed || file.bytes.size() > INT32_MAX) return nullptr;

  IMemory* memory = common::CreateMemory();
  if (memory == nullptr) return nullptr;
  if (!memory->Reset(static_cast<int32_t>(file.bytes.size()))) {
    memory->Release();
    return nullptr;
  }
  std::memcpy(memory->GetData(), file.bytes.data(), file.bytes.size());
  return memory;
}

}  // namespace

IEncodeCG* CreateEncodeCG(const common::GUID& guid) {
  if (!(guid == kEncodeCGGuid)) return nullptr;
  return new (std::nothrow) CApp();
}

}  // namespace encodecg
