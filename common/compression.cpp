#include "common/compression.h"

#include <zlib.h>

#include <new>

namespace selk {

namespace {

constexpr int kWindowBits = 15;  // zlib wrapper, 32 KiB window
constexpr int kMemoryLevel = 8;

}  // namespace

IMemory* CZlibCompressor::Compress(const void* data, int32_t length) {
  if (length < 0 || (data == nullptr && length != 0)) return nullptr;
  // Room for any deflate output, as the engine has always sized it; refused when
  // the size does not fit a buffer.
  const int64_t room = 2 * int64_t{length} + 1024;
  if (room > INT32_MAX) return nullptr;

  z_stream stream{};
  if (deflateInit2(&stream, level_, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return nullptr;
  }
  IMemory* out = common::CreateMemory();
  if (out == nullptr || !out->Reset(static_cast<int32_t>(room))) {
    common::SafeRelease(out);
    deflateEnd(&stream);
    return nullptr;
  }
  static const Bytef kNoInput = 0;  // zlib refuses a null input pointer
  stream.next_in = length == 0 ? const_cast<Bytef*>(&kNoInput)
                               : const_cast<Bytef*>(static_cast<const Bytef*>(data));
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = out->GetData();
  stream.avail_out = static_cast<uInt>(room);

  const int result = deflate(&stream, Z_FINISH);
  if (result != Z_STREAM_END && result != Z_OK) {
    out->Release();
    deflateEnd(&stream);
    return nullptr;
  }
  const bool sized = out->Resize(static_cast<int32_t>(stream.total_out));
  // deflateEnd reports an unfinished stream as an error.
  if (deflateEnd(&stream) != Z_OK || !sized) {
    out->Release();
    return nullptr;
  }
  return out;
}

bool CZlibDecompressor::Decompress(void* destination, int32_t capacity, const void* source,
                                   int32_t length) {
  if (capacity < 0 || length < 0) return false;
  if ((destination == nullptr && capacity != 0) || (source == nullptr && length != 0)) return false;

  z_stream stream{};
  if (inflateInit2(&stream, kWindowBits) != Z_OK) return false;
  static const Bytef kNoInput = 0;
  Bytef noOutput = 0;  // zlib refuses a null output pointer even with no room
  stream.next_in = length == 0 ? const_cast<Bytef*>(&kNoInput)
                               : const_cast<Bytef*>(static_cast<const Bytef*>(source));
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = capacity == 0 ? &noOutput : static_cast<Bytef*>(destination);
  stream.avail_out = static_cast<uInt>(capacity);

  const int result = inflate(&stream, Z_FINISH);
  const bool whole = result == Z_STREAM_END && stream.total_out == static_cast<uLong>(capacity);
  return inflateEnd(&stream) == Z_OK && whole;
}

IInterface* CreateZlibCoder(const common::GUID* guid) {
  if (guid == nullptr) return nullptr;
  if (*guid == kDecompressorGuid) return CreateDecompressor();
  if (*guid == kCompressorDefaultGuid) return CreateCompressor(Z_DEFAULT_COMPRESSION);
  if (*guid == kCompressorFastestGuid) return CreateCompressor(Z_BEST_SPEED);
  if (*guid == kCompressorSmallestGuid) return CreateCompressor(Z_BEST_COMPRESSION);
  if (*guid == kCompressorStoredGuid) return CreateCompressor(Z_NO_COMPRESSION);
  return nullptr;
}

ICompressor* CreateCompressor(int level) {
  if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION) return nullptr;
  return new (std::nothrow) CZlibCompressor(level);
}

IDecompressor* CreateDecompressor() {
  return new (std::nothrow) CZlibDecompressor();
}

bool AcquireZlibDecompressor(IDecompressor*& place) {
  common::SafeRelease(place);
  place = static_cast<IDecompressor*>(CreateZlibCoder(&kDecompressorGuid));
  return place != nullptr;
}

}  // namespace selk
