#include "vm/saves/save_compression.h"

#include <cstring>

namespace trov3vm {
namespace {

constexpr uint32_t kSaveHeaderSize = 8;

// Deflate cannot expand data more than 1032 times, so a larger stored length
// is corrupt; refusing it first avoids a huge allocation for a tiny file.
constexpr uint64_t kSaveMaxInflateRatio = 1032;

}  // namespace

bool SaveCompression::Init() {
  Release();
  decompressor = static_cast<IDecompressor*>(selk::CreateZlibCoder(&selk::kDecompressorGuid));
  compressor = static_cast<ICompressor*>(selk::CreateZlibCoder(&selk::kCompressorFastestGuid));
  if (decompressor != nullptr && compressor != nullptr) return true;
  Release();
  return false;
}

void SaveCompression::Release() {
  common::SafeRelease(decompressor);
  common::SafeRelease(compressor);
}

bool SaveCompression::WriteFile(std::string_view path, const void* bytes, int32_t n) {
  if (compressor == nullptr || n < 0) return false;
  IMemory* packed = compressor->Compress(bytes, n);
  if (packed == nullptr) return false;
  const auto packedSize = static_cast<uint32_t>(packed->GetSize());
  VMBuffer block;
  if (!GrowVMBuffer(block, packedSize + kSaveHeaderSize)) {
    packed->Release();
    return false;
  }
  const auto length = static_cast<uint32_t>(n);
  const uint8_t header[kSaveHeaderSize] = {'G',
                                           'D',
                                           formatMajor,
                                           formatMinor,
                                           static_cast<uint8_t>(length),
                                           static_cast<uint8_t>(length >> 8),
                                           static_cast<uint8_t>(length >> 16),
                                           static_cast<uint8_t>(length >> 24)};
  std::memcpy(block.data, header, kSaveHeaderSize);
  if (packedSize != 0) std::memcpy(block.data + kSaveHeaderSize, packed->GetData(), packedSize);
  packed->Release();
  const bool written = WriteVMBufferToFile(block, path);
  FreeVMBuffer(block);
  return written;
}

bool SaveCompression::ReadFile(std::string_view path, VMBuffer& buffer,
                               const std::function<bool()>& stop) {
  CVMBufferHolder file;
  if (!ReadFileToVMBuffer(path, file.buffer, stop) || file.buffer.size < kSaveHeaderSize)
    return false;
  const uint8_t* bytes = file.buffer.data;
  if (bytes[0] != 'G' || bytes[1] != 'D' || bytes[2] != formatMajor || bytes[3] != formatMinor) {
    return false;
  }
  const auto stored = static_cast<int32_t>(
      static_cast<uint32_t>(bytes[4]) | static_cast<uint32_t>(bytes[5]) << 8 |
      static_cast<uint32_t>(bytes[6]) << 16 | static_cast<uint32_t>(bytes[7]) << 24);
  const uint32_t streamSize = file.buffer.size - kSaveHeaderSize;
  if (stored < 0 || streamSize > INT32_MAX) return false;
  if (static_cast<uint64_t>(stored) > streamSize * kSaveMaxInflateRatio) return false;
  if (decompressor == nullptr) return false;
  buffer.size = 0;
  // Only exactly `stored` bytes pass, so a stream that ends early is refused
  // rather than leaving undefined bytes in the image.
  return selk::Inflate(
      {bytes + kSaveHeaderSize, streamSize}, static_cast<size_t>(stored),
      selk::InflateLimit::kExact,
      [&buffer](size_t size) -> uint8_t* {
        // Within the room reserved, a step only moves the end.
        if (size <= buffer.capacity) {
          buffer.size = static_cast<uint32_t>(size);
          return buffer.data;
        }
        return GrowVMBuffer(buffer, static_cast<uint32_t>(size)) ? buffer.data : nullptr;
      },
      nullptr, stop,
      [&buffer](size_t size) {
        const uint32_t held = buffer.size;
        if (!GrowVMBuffer(buffer, static_cast<uint32_t>(size))) return false;
        buffer.size = held;
        return true;
      });
}

}  // namespace trov3vm
