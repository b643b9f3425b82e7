// zlib coders handed out by interface GUID. Every stream is a zlib stream (RFC
// 1950: header, deflate data, Adler-32).
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "common/memory_buffer.h"

class ICompressor : public IInterface {
 public:
  // A new buffer (one reference, the caller's) holding exactly the stream of
  // `length` bytes at `data`; null on any failure.
  virtual IMemory* Compress(const void* data, int32_t length) = 0;
};

class IDecompressor : public IInterface {
 public:
  // Inflates one whole stream. True only when it produced exactly `capacity`
  // bytes: formats store the uncompressed size and callers pass a destination of
  // that size, so a short stream is as wrong as a long one. Bytes after the end of
  // the stream are ignored.
  virtual bool Decompress(void* destination, int32_t capacity, const void* source,
                          int32_t length) = 0;
};

namespace selk {

// ORDER: CreateZlibCoder compares them in this order.
inline constexpr common::GUID kDecompressorGuid =
    common::MakeGuid("{EDC55CD4-613C-43B9-A515-EC5472F5690C}");
inline constexpr common::GUID kCompressorDefaultGuid =  // zlib's default level (6)
    common::MakeGuid("{F5AAE46B-53A2-40DF-B6DE-BAD5E407EA57}");
inline constexpr common::GUID kCompressorFastestGuid =  // level 1
    common::MakeGuid("{E581A213-2231-48E6-890D-7C536605BE7C}");
inline constexpr common::GUID kCompressorSmallestGuid =  // level 9
    common::MakeGuid("{06B99829-AC15-40B4-BB0A-A5A49846A261}");
inline constexpr common::GUID kCompressorStoredGuid =  // level 0: stored blocks
    common::MakeGuid("{4365362D-691A-4819-BEEF-09AF1FF7EEC6}");

class CZlibCompressor final : public common::CRefCounted<ICompressor> {
 public:
  explicit CZlibCompressor(int level) : level_(level) {}
  IMemory* Compress(const void* data, int32_t length) override;

 private:
  const int level_;  // -1 (default) to 9
};

class CZlibDecompressor final : public common::CRefCounted<IDecompressor> {
 public:
  bool Decompress(void* destination, int32_t capacity, const void* source, int32_t length) override;
};

// A new coder (one reference, the caller's) for one of the GUIDs above; null for
// any other GUID or when out of memory. The object is the interface of its GUID
// (ICompressor or IDecompressor); static_cast the result to it.
IInterface* CreateZlibCoder(const common::GUID* guid);
// The same coders by level (-1 or 0 to 9; null for others).
ICompressor* CreateCompressor(int level);
IDecompressor* CreateDecompressor();

// Releases the decompressor in `place`, if any, and puts a new one there; false
// (place empty) when it cannot be made.
bool AcquireZlibDecompressor(IDecompressor*& place);

}  // namespace selk
