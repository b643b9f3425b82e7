#include "common/compression.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace selk {

namespace {

constexpr int kWindowBits = 15;  // zlib wrapper, 32 KiB window
constexpr int kMemoryLevel = 8;
// The destination's first size; each later step doubles it.
constexpr size_t kFirstStep = size_t{64} << 10;
// zlib counts in 32-bit words.
constexpr size_t kMaxFeed = UINT_MAX;
// A packed block's output is gathered this much at a time.
constexpr size_t kCompressPiece = size_t{64} << 10;
// Output between two asks of an inflate's stop.
constexpr size_t kOutputPerStopAsk = size_t{1} << 20;
// The share of its stated size a stream makes before the rest is reserved.
constexpr size_t kShownBeforeReserve = 64;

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
  // The room is not filled first: only what the stream takes is ever touched (a value
  // of 64 MiB packs to a few kilobytes), and only that is copied into the buffer.
  const auto bound = std::min<size_t>(deflateBound(&stream, static_cast<uLong>(length)),
                                      static_cast<size_t>(room));
  std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[bound]);
  if (packed == nullptr) {
    deflateEnd(&stream);
    return nullptr;
  }
  static const Bytef kNoInput = 0;  // zlib refuses a null input pointer
  stream.next_in = length == 0 ? const_cast<Bytef*>(&kNoInput)
                               : const_cast<Bytef*>(static_cast<const Bytef*>(data));
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = packed.get();
  stream.avail_out = static_cast<uInt>(bound);
  const int result = deflate(&stream, Z_FINISH);
  const auto size = static_cast<int32_t>(stream.total_out);
  // deflateEnd reports an unfinished stream as an error.
  if (deflateEnd(&stream) != Z_OK || result != Z_STREAM_END) return nullptr;
  IMemory* out = common::CreateMemory();
  if (out == nullptr || !out->Reset(size)) {
    common::SafeRelease(out);
    return nullptr;
  }
  if (size != 0) std::memcpy(out->GetData(), packed.get(), static_cast<size_t>(size));
  return out;
}

bool CZlibDecompressor::Decompress(void* destination, int32_t capacity, const void* source,
                                   int32_t length) {
  if (capacity < 0 || length < 0) return false;
  if ((destination == nullptr && capacity != 0) || (source == nullptr && length != 0)) return false;
  auto* start = static_cast<uint8_t*>(destination);
  return Inflate({static_cast<const uint8_t*>(source), static_cast<size_t>(length)},
                 static_cast<size_t>(capacity), InflateLimit::kExact,
                 [start](size_t) { return start; });
}

bool Inflate(std::span<const uint8_t> packed, size_t expected, InflateLimit limit,
             const InflateResize& resize, size_t* produced, const std::function<bool()>& stop,
             const InflateReserve& reserve) {
  if (produced != nullptr) *produced = 0;
  if (packed.data() == nullptr && !packed.empty()) return false;
  bool mayReserve = stop && reserve;  // asked once
  bool roomTaken = false;
  z_stream stream{};
  if (inflateInit2(&stream, kWindowBits) != Z_OK) return false;
  static const Bytef kNoInput = 0;  // zlib refuses a null input pointer
  stream.next_in = const_cast<Bytef*>(packed.empty() ? &kNoInput : packed.data());
  size_t unfed = packed.size();
  uint8_t* out = nullptr;
  size_t room = 0;  // the destination's size so far
  size_t done = 0;
  Bytef spare = 0;
  bool ended = false;
  bool failed = false;
  bool moved = false;  // any input taken or output given
  while (!ended && !failed) {
    if (stream.avail_in == 0 && unfed > 0) {
      stream.avail_in = static_cast<uInt>(std::min(unfed, kMaxFeed));
      unfed -= stream.avail_in;
    }
    // Past `expected` only one spare byte is offered: an exact stream must end
    // there, and anything it writes makes it too long.
    const bool full = done == expected;
    if (full && limit == InflateLimit::kUpTo) break;
    // Asked before the destination grows: a step is not begun once the end is due.
    if (stop && stop()) {
      failed = true;
      break;
    }
    if (full) {
      stream.next_out = &spare;
      stream.avail_out = 1;
    } else {
      if (done == room) {
        if (mayReserve && room > 0 && room >= expected / kShownBeforeReserve) {
          roomTaken = reserve(expected);
          mayReserve = false;
        }
        const size_t next =
            roomTaken ? std::min(expected, room + kOutputPerStopAsk)
                      : std::min(expected,
                                 std::max(kFirstStep, room > expected / 2 ? expected : room * 2));
        out = resize(next);
        if (out == nullptr) {
          failed = true;
          break;
        }
        room = next;
      }
      stream.next_out = out + done;
      stream.avail_out =
          static_cast<uInt>(std::min(room - done, stop ? kOutputPerStopAsk : kMaxFeed));
    }
    const uInt roomBefore = stream.avail_out;
    const uInt inBefore = stream.avail_in;
    const int result = inflate(&stream, Z_NO_FLUSH);
    const size_t wrote = roomBefore - stream.avail_out;
    moved = moved || wrote > 0 || stream.avail_in != inBefore;
    if (full && wrote > 0) {
      failed = true;  // longer than stated
    } else if (!full) {
      done += wrote;
    }
    if (result == Z_STREAM_END) {
      ended = true;
    } else if (result == Z_BUF_ERROR && stream.avail_in == 0 && unfed == 0) {
      break;  // no input left: the stream is cut short
    } else if (result != Z_OK) {
      failed = true;
    }
  }
  const bool closed = inflateEnd(&stream) == Z_OK;
  if (produced != nullptr) *produced = done;
  if (failed || !closed) return false;
  if (limit == InflateLimit::kExact) return ended && done == expected;
  return moved;
}

namespace {

// Inflate into a vector, which ends holding what was produced.
bool InflateInto(std::span<const uint8_t> packed, size_t expected, InflateLimit limit,
                 std::vector<uint8_t>& out, const std::function<bool()>& stop) {
  out.clear();
  size_t produced = 0;
  const bool ok = Inflate(
      packed, expected, limit,
      [&out](size_t size) -> uint8_t* {
        try {
          out.resize(size);
        } catch (const std::bad_alloc&) {
          return nullptr;
        }
        return out.data();
      },
      &produced, stop,
      [&out](size_t size) {
        try {
          out.reserve(size);
        } catch (const std::exception&) {
          return false;
        }
        return true;
      });
  out.resize(produced);
  return ok;
}

}  // namespace

bool Inflate(std::span<const uint8_t> packed, size_t expected, InflateLimit limit,
             std::vector<uint8_t>& out, const std::function<bool()>& stop) {
  return InflateInto(packed, expected, limit, out, stop);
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

bool AppendPackedBlock(fileimage::CFileImageMaker& image, std::span<const uint8_t> bytes, int level,
                       const std::function<bool()>& stop) {
  const std::span<const uint8_t> one[] = {bytes};
  return AppendPackedBlock(image, one, level, stop);
}

namespace {

// Input deflated between two asks of a stop.
constexpr size_t kInputPerStopAsk = size_t{1} << 20;

// The pieces' bytes as one zlib stream at `level` into `packed`. Each piece goes in
// whole (under 2 GiB, as the caller's total is), or a megabyte at a time when there is
// a stop to ask before each; its output is gathered as it comes, and a last call with
// nothing more finishes the stream. At the levels that compress, any cutting of the
// bytes into pieces makes the same stream as the bytes in one block. False when
// deflating fails or `stop` answers true.
bool DeflatePieces(std::span<const std::span<const uint8_t>> pieces, int level,
                   const std::function<bool()>& stop, fileimage::CFileImageMaker& packed) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return false;
  }
  uint8_t out[kCompressPiece];
  static const Bytef kNoInput = 0;  // zlib refuses a null input pointer
  // One call of deflate over all it is given, with fresh output room as long as it
  // fills it; Z_BUF_ERROR is only "nothing more to do" here.
  auto run = [&](int flush) {
    int result = Z_OK;
    bool more = true;
    while (more && !packed.failed) {
      stream.next_out = out;
      stream.avail_out = sizeof out;
      result = deflate(&stream, flush);
      if (flush == Z_NO_FLUSH && result == Z_BUF_ERROR && stream.avail_in == 0) result = Z_OK;
      packed.WriteBytes(out, sizeof out - stream.avail_out);
      more = result == Z_OK && (flush == Z_FINISH || stream.avail_in != 0 || stream.avail_out == 0);
    }
    return packed.failed ? Z_MEM_ERROR : result;
  };
  int result = Z_OK;
  for (size_t k = 0; k < pieces.size() && result == Z_OK; ++k) {
    const std::span<const uint8_t> piece = pieces[k];
    const size_t step = stop ? kInputPerStopAsk : piece.size();
    for (size_t at = 0; at < piece.size() && result == Z_OK; at += step) {
      if (stop && stop()) result = Z_STREAM_ERROR;
      if (result != Z_OK) break;
      stream.next_in = const_cast<Bytef*>(piece.data() + at);
      stream.avail_in = static_cast<uInt>(std::min(step, piece.size() - at));
      result = run(Z_NO_FLUSH);
    }
  }
  if (result == Z_OK) {
    stream.next_in = const_cast<Bytef*>(&kNoInput);
    stream.avail_in = 0;
    result = run(Z_FINISH);
  }
  return deflateEnd(&stream) == Z_OK && result == Z_STREAM_END && !packed.failed;
}

}  // namespace

bool AppendPackedBlock(fileimage::CFileImageMaker& image,
                       std::span<const std::span<const uint8_t>> pieces, int level,
                       const std::function<bool()>& stop) {
  size_t total = 0;
  for (const std::span<const uint8_t>& piece : pieces) total += piece.size();
  if (total > static_cast<size_t>(INT32_MAX) || level < Z_DEFAULT_COMPRESSION ||
      level > Z_BEST_COMPRESSION)
    return false;
  fileimage::CFileImageMaker packed;
  if (!DeflatePieces(pieces, level, stop, packed) ||
      packed.bytes.size() > static_cast<size_t>(INT32_MAX))
    return false;
  image.WriteInt32(static_cast<int32_t>(total));
  image.WriteInt32(static_cast<int32_t>(packed.bytes.size()));
  image.WriteBytes(packed.bytes.data(), packed.bytes.size());
  return true;
}

bool ReadPackedBlock(common::FileImageCursor& cursor, std::vector<uint8_t>& out,
                     const std::function<bool()>& stop) {
  out.clear();
  uint32_t unpacked = 0;
  uint32_t packed = 0;
  if (!cursor.ReadUInt32(unpacked) || !cursor.ReadUInt32(packed))
    return common::Refuse("packed block: sizes cut short");
  if (unpacked == 0 || packed == 0) return true;
  std::span<const uint8_t> stream;
  if (!cursor.ReadSpan(packed, stream)) return common::Refuse("packed block: ends past the file");
  if (!InflateCanReach(packed, unpacked))
    return common::Refuse("packed block: unpacked size beyond what the stream can hold");
  if (!InflateInto(stream, unpacked, InflateLimit::kExact, out, stop))
    return common::Refuse("packed block: does not inflate to its size");
  return true;
}

bool PackImageWords(std::span<const uint8_t> image, std::vector<int32_t>& words,
                    const std::function<bool()>& stop) {
  if (image.size() > static_cast<size_t>(INT32_MAX)) return false;
  fileimage::CFileImageMaker packed;
  const std::span<const uint8_t> one[] = {image};
  if (!DeflatePieces(one, Z_DEFAULT_COMPRESSION, stop, packed)) return false;
  const size_t size = packed.bytes.size();
  const uint8_t* bytes = packed.bytes.data();
  words.assign((size + 3) / 4 + 1, 0);
  words[0] = static_cast<int32_t>(image.size());
  if constexpr (std::endian::native == std::endian::little) {
    if (size != 0) std::memcpy(&words[1], bytes, size);
  } else {
    for (size_t at = 0; at < size; ++at) {
      auto& word = words[at / 4 + 1];
      word = static_cast<int32_t>(static_cast<uint32_t>(word) | static_cast<uint32_t>(bytes[at])
                                                                    << (at % 4 * 8));
    }
  }
  return true;
}

bool UnpackImageWords(std::span<const int32_t> words, int32_t maxBytes, std::vector<uint8_t>& image,
                      const std::function<bool()>& stop) {
  if (words.size() < 2) return false;
  const int32_t stated = words[0];
  const uint64_t packedSize = static_cast<uint64_t>(words.size() - 1) * 4;
  if (stated <= 0 || stated > maxBytes ||
      !InflateCanReach(packedSize, static_cast<uint64_t>(stated)))
    return false;
  // The words' bytes in memory order are the stream (on a big-endian host, a copy).
  std::vector<uint8_t> copy;
  std::span<const uint8_t> packed(reinterpret_cast<const uint8_t*>(words.data() + 1),
                                  static_cast<size_t>(packedSize));
  if constexpr (std::endian::native != std::endian::little) {
    copy.reserve(packed.size());
    for (int32_t word : words.subspan(1))
      for (int shift = 0; shift < 32; shift += 8)
        copy.push_back(static_cast<uint8_t>(static_cast<uint32_t>(word) >> shift));
    packed = copy;
  }
  const auto size = static_cast<size_t>(stated);
  bool stopped = false;
  const std::function<bool()> asked = [&] { return stopped = stop && stop(); };
  if (InflateInto(packed, size, InflateLimit::kExact, image, asked)) return true;
  if (stopped) return false;
  // Rare: a stated size above the image's. One byte more tells a long stream from a
  // short one; the short one must then end exactly where it stopped.
  if (!InflateInto(packed, size + 1, InflateLimit::kUpTo, image, asked)) return false;
  const size_t produced = image.size();
  if (produced > size || !InflateInto(packed, produced, InflateLimit::kExact, image, asked))
    return false;
  image.resize(size, 0);
  return true;
}

}  // namespace selk
