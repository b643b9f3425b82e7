// zlib coders handed out by interface GUID. Every stream is a zlib stream (RFC
// 1950: header, deflate data, Adler-32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/file_image.h"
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

// Deflate gives at most about 1032 bytes per packed byte (plus a few for the
// zlib wrapper): a stated size above that is a lie, refused before sizing anything.
inline constexpr uint64_t kMaxInflateRatio = 1032;
inline constexpr uint64_t kInflateSlack = 64;
constexpr bool InflateCanReach(uint64_t packed, uint64_t unpacked) {
  return unpacked <= packed * kMaxInflateRatio + kInflateSlack;
}

// What an inflate must give. kExact: a stream that ends, with exactly `expected`
// bytes (stored sizes). kUpTo: up to `expected` bytes; a stream that ends early or
// runs long is cut there (QNT planes); only damaged data fails.
enum class InflateLimit { kExact, kUpTo };

// Makes the destination `size` bytes, keeping what it holds, and answers its
// start; null when it cannot.
using InflateResize = std::function<uint8_t*(size_t size)>;
// Takes room for `size` bytes, keeping what the destination holds and leaving the
// rest untouched; false when it cannot, and the destination goes on growing.
using InflateReserve = std::function<bool(size_t size)>;

// The tree's one inflate loop, for every zlib stream read. The destination grows
// in steps as output arrives and never past `expected`, so memory follows what the
// stream really holds, not what a header claims. Bytes after the end of the
// stream are ignored. `produced` (optional) gets the bytes written. `stop`, when
// given, is asked before each megabyte of output: once it answers true the inflate
// fails there. With a stop and a `reserve`, once the stream has made a 64th of its
// stated size the whole size is reserved and then handed out a megabyte at a time:
// growing by copies would make the last copy of a large output one step no ask can
// cut, and a claim is taken only as far as 64 times what the stream has shown.
bool Inflate(std::span<const uint8_t> packed, size_t expected, InflateLimit limit,
             const InflateResize& resize, size_t* produced = nullptr,
             const std::function<bool()>& stop = {}, const InflateReserve& reserve = {});
// The same into `out`, which ends holding what was produced; its room is reserved
// as above.
bool Inflate(std::span<const uint8_t> packed, size_t expected, InflateLimit limit,
             std::vector<uint8_t>& out, const std::function<bool()>& stop = {});

// The packed block of the save-data files (system data, pass registers): the
// unpacked size and the packed size as 32-bit words, then `bytes` deflated at
// `level`. False, with the maker unchanged, when deflating fails, or once `stop`
// (when given, asked before each megabyte deflated) answers true; the stream is the
// same whether or not there is a stop to ask.
bool AppendPackedBlock(fileimage::CFileImageMaker& image, std::span<const uint8_t> bytes, int level,
                       const std::function<bool()>& stop = {});
// The same for bytes that lie in pieces, deflated as one run of them where they lie:
// a large value is never copied into one block first.
bool AppendPackedBlock(fileimage::CFileImageMaker& image,
                       std::span<const std::span<const uint8_t>> pieces, int level,
                       const std::function<bool()>& stop = {});
// Reads such a block into `out`; a block with either size 0 is an empty one. False,
// with the reason in common::LastRefusal, for a block cut short, a size no stream
// could reach, or a stream that does not inflate to its size; false too once `stop`
// (as for Inflate) answers true.
bool ReadPackedBlock(common::FileImageCursor& cursor, std::vector<uint8_t>& out,
                     const std::function<bool()>& stop = {});

// A state image kept in a script int array: word 0 the image's byte count, then
// its zlib stream at the default level in little-endian words, the last one padded
// with zeros. False when deflating fails, or once `stop` (when given, asked before
// each megabyte deflated) answers true.
bool PackImageWords(std::span<const uint8_t> image, std::vector<int32_t>& words,
                    const std::function<bool()>& stop = {});
// The image back from such words. Refused before anything is sized: fewer than two
// words, a stated size not positive, above `maxBytes` or beyond what the stream
// could reach; then a damaged stream or one longer than the stated size. A stream
// that ends before the stated size leaves zeros after it (the image's reader
// stops at its own end). `stop` as for Inflate: false once it answers true.
bool UnpackImageWords(std::span<const int32_t> words, int32_t maxBytes, std::vector<uint8_t>& image,
                      const std::function<bool()>& stop = {});

}  // namespace selk
