#include "common/compression.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

namespace compression_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compressible(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>("zorna runtime "[i % 14]);
  return b;
}

Bytes Random(size_t n) {
  std::mt19937 rng(1234);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

ICompressor* Compressor(const common::GUID& guid) {
  return static_cast<ICompressor*>(selk::CreateZlibCoder(&guid));
}

// The wrapper's output, copied out of its buffer.
Bytes Compress(const common::GUID& guid, const Bytes& input) {
  ICompressor* c = Compressor(guid);
  EXPECT_NE(c, nullptr);
  if (c == nullptr) return {};
  IMemory* m = c->Compress(input.data(), static_cast<int32_t>(input.size()));
  c->Release();
  EXPECT_NE(m, nullptr);
  if (m == nullptr) return {};
  Bytes out(m->GetData(), m->GetData() + m->GetSize());
  m->Release();
  return out;
}

bool Decompress(const Bytes& stream, Bytes& out) {
  IDecompressor* d = selk::CreateDecompressor();
  EXPECT_NE(d, nullptr);
  const bool ok = d->Decompress(out.data(), static_cast<int32_t>(out.size()), stream.data(),
                                static_cast<int32_t>(stream.size()));
  d->Release();
  return ok;
}

struct Level {
  const common::GUID* guid;
  int zlibLevel;
};

const Level kLevels[] = {
    {&selk::kCompressorDefaultGuid, Z_DEFAULT_COMPRESSION},
    {&selk::kCompressorStoredGuid, 0},
    {&selk::kCompressorFastestGuid, 1},
    {&selk::kCompressorSmallestGuid, 9},
};

TEST(Compression, EveryLevelRoundTripsAndMatchesZlibAtThatLevel) {
  const Bytes inputs[] = {{}, {0x42}, Compressible(100000), Random(70000)};
  for (const Level& level : kLevels) {
    for (const Bytes& input : inputs) {
      SCOPED_TRACE(testing::Message() << "level " << level.zlibLevel << ", " << input.size());
      const Bytes stream = Compress(*level.guid, input);
      ASSERT_GE(stream.size(), 2u);
      EXPECT_EQ((stream[0] * 256 + stream[1]) % 31, 0) << "a zlib header";
      // Same parameters as zlib's own one-call API, so the same bytes.
      Bytes reference(compressBound(input.size()));
      uLongf referenceSize = reference.size();
      ASSERT_EQ(
          compress2(reference.data(), &referenceSize, input.data(), input.size(), level.zlibLevel),
          Z_OK);
      reference.resize(referenceSize);
      EXPECT_EQ(stream, reference);

      Bytes back(input.size(), 0xCC);
      ASSERT_TRUE(Decompress(stream, back));
      EXPECT_EQ(back, input);
    }
  }
}

TEST(Compression, DecompressWantsExactlyTheDestinationSize) {
  const Bytes input = Compressible(1000);
  const Bytes stream = Compress(selk::kCompressorDefaultGuid, input);
  Bytes shortBy1(input.size() - 1);
  EXPECT_FALSE(Decompress(stream, shortBy1));
  Bytes longBy1(input.size() + 1);
  EXPECT_FALSE(Decompress(stream, longBy1)) << "the stream decodes to fewer bytes";
  Bytes none;
  EXPECT_FALSE(Decompress(stream, none));
  Bytes empty;
  EXPECT_TRUE(Decompress(Compress(selk::kCompressorDefaultGuid, {}), empty));
}

TEST(Compression, BadStreamsFailAndTrailingBytesAreIgnored) {
  const Bytes input = Random(5000);
  const Bytes stream = Compress(selk::kCompressorFastestGuid, input);
  Bytes out(input.size());

  Bytes truncated(stream.begin(), stream.end() - 1);
  EXPECT_FALSE(Decompress(truncated, out));
  Bytes badChecksum = stream;
  badChecksum.back() ^= 1;
  EXPECT_FALSE(Decompress(badChecksum, out));
  EXPECT_FALSE(Decompress(Bytes{}, out));
  EXPECT_FALSE(Decompress(input, out)) << "not a zlib stream";

  Bytes trailing = stream;
  trailing.insert(trailing.end(), {1, 2, 3});
  ASSERT_TRUE(Decompress(trailing, out));
  EXPECT_EQ(out, input);
}

TEST(Compression, NegativeAndOversizedLengthsAreRefused) {
  ICompressor* c = selk::CreateCompressor(Z_DEFAULT_COMPRESSION);
  ASSERT_NE(c, nullptr);
  const uint8_t small[4] = {};
  EXPECT_EQ(c->Compress(small, -1), nullptr);
  // 2 * n + 1024 does not fit a buffer: refused before the input is touched.
  EXPECT_EQ(c->Compress(small, INT32_MAX), nullptr);
  EXPECT_EQ(c->Compress(nullptr, 4), nullptr);
  c->Release();

  IDecompressor* d = selk::CreateDecompressor();
  ASSERT_NE(d, nullptr);
  uint8_t out[4];
  EXPECT_FALSE(d->Decompress(out, -1, small, 4));
  EXPECT_FALSE(d->Decompress(out, 4, small, -1));
  d->Release();
}

TEST(Compression, CoderFactoryKnowsOnlyItsFiveGuids) {
  common::GUID unknown = selk::kDecompressorGuid;
  unknown.Data4[7] ^= 1;
  EXPECT_EQ(selk::CreateZlibCoder(&unknown), nullptr);
  EXPECT_EQ(selk::CreateZlibCoder(nullptr), nullptr);
  EXPECT_EQ(selk::CreateCompressor(10), nullptr);

  IInterface* a = selk::CreateZlibCoder(&selk::kDecompressorGuid);
  IInterface* b = selk::CreateZlibCoder(&selk::kDecompressorGuid);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b) << "a new object per call";
  EXPECT_EQ(a->Release(), 0);
  EXPECT_EQ(b->Release(), 0);
}

TEST(Compression, AcquireReplacesTheHeldDecompressor) {
  IDecompressor* held = nullptr;
  ASSERT_TRUE(selk::AcquireZlibDecompressor(held));
  ASSERT_NE(held, nullptr);
  held->AddRef();  // keep the first alive to see it released
  IDecompressor* first = held;
  ASSERT_TRUE(selk::AcquireZlibDecompressor(held));
  EXPECT_NE(held, first);
  EXPECT_EQ(first->Release(), 0) << "the place's reference was dropped";
  common::SafeRelease(held);
}

TEST(Inflate, ExactAndUpToLimits) {
  const Bytes input = Random(300000);  // several growth steps
  const Bytes stream = Compress(selk::kCompressorFastestGuid, input);
  Bytes trailing = stream;
  trailing.insert(trailing.end(), {1, 2, 3});
  const Bytes cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(stream.size() / 2));
  Bytes corrupt = stream;
  corrupt.back() ^= 1;
  using L = selk::InflateLimit;
  struct Case {
    const char* name;
    const Bytes& packed;
    size_t expected;
    L limit;
    bool ok;
    size_t produced;  // bytes kept: the input's first ones
  };
  const Case cases[] = {
      {"exact", stream, input.size(), L::kExact, true, input.size()},
      {"exact, bytes after the stream", trailing, input.size(), L::kExact, true, input.size()},
      {"exact, stated one short", stream, input.size() - 1, L::kExact, false, input.size() - 1},
      {"exact, stated one long", stream, input.size() + 1, L::kExact, false, input.size()},
      {"exact, stream cut", cut, input.size(), L::kExact, false, SIZE_MAX},
      {"exact, bad checksum", corrupt, input.size(), L::kExact, false, input.size()},
      {"up to, whole", stream, input.size(), L::kUpTo, true, input.size()},
      {"up to, runs long: cut", stream, 1000, L::kUpTo, true, 1000},
      {"up to, ends early", stream, input.size() + 500, L::kUpTo, true, input.size()},
      {"up to, stream cut", cut, input.size(), L::kUpTo, true, SIZE_MAX},
      {"up to, not zlib", input, input.size(), L::kUpTo, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(selk::Inflate(c.packed, c.expected, c.limit, out), c.ok);
    if (c.produced == SIZE_MAX) {  // somewhere inside
      EXPECT_GT(out.size(), 0u);
      EXPECT_LT(out.size(), input.size());
    } else {
      EXPECT_EQ(out.size(), c.produced);
    }
    EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin()));
  }
  Bytes out;
  EXPECT_FALSE(selk::Inflate(Bytes{}, 10, L::kUpTo, out)) << "no stream at all";
  EXPECT_TRUE(selk::Inflate(Compress(selk::kCompressorDefaultGuid, {}), 0, L::kExact, out));
}

// A stated size never sizes the destination: it grows with what arrives.
TEST(Inflate, TheDestinationGrowsWithTheOutput) {
  const Bytes input = Compressible(200000);
  const Bytes stream = Compress(selk::kCompressorDefaultGuid, input);
  const Bytes cut(stream.begin(), stream.begin() + 40);
  for (const Bytes* packed : {&stream, &cut}) {
    Bytes out;
    size_t largest = 0;
    size_t produced = 0;
    selk::Inflate(
        *packed, size_t{1} << 40, selk::InflateLimit::kExact,
        [&](size_t size) -> uint8_t* {
          largest = std::max(largest, size);
          out.resize(size);
          return out.data();
        },
        &produced);
    EXPECT_GE(largest, produced);
    EXPECT_LE(largest, std::max<size_t>(2 * produced, 64 << 10));
  }
  // A destination that cannot grow fails the inflate.
  EXPECT_FALSE(selk::Inflate(stream, input.size(), selk::InflateLimit::kExact,
                             [](size_t) -> uint8_t* { return nullptr; }));
  EXPECT_TRUE(selk::InflateCanReach(10, 10 * 1032 + 64));
  EXPECT_FALSE(selk::InflateCanReach(10, 10 * 1032 + 65));
}

// A block packed from pieces is the block of their bytes packed as one: the same
// sizes and the same stream, zlib's one-call stream at that level, wherever the cuts
// fall (none, at the ends, empty pieces, pieces of one byte, a cut in every window).
TEST(PackedBlock, PiecesPackAsTheirBytesInOneBlock) {
  const Bytes inputs[] = {{}, Compressible(300000), Random(200000)};
  for (const int level : {1, 6, 9}) {
    for (const Bytes& input : inputs) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", " << input.size() << " bytes");
      fileimage::CFileImageMaker whole;
      ASSERT_TRUE(selk::AppendPackedBlock(whole, input, level));
      Bytes reference(compressBound(input.size()));
      uLongf referenceSize = reference.size();
      ASSERT_EQ(compress2(reference.data(), &referenceSize, input.data(), input.size(), level),
                Z_OK);
      reference.resize(referenceSize);
      EXPECT_EQ(Bytes(whole.bytes.begin() + 8, whole.bytes.end()), reference);
      const size_t n = input.size();
      const std::vector<std::vector<size_t>> cutSets = {{},
                                                        {0},
                                                        {n},
                                                        {0, 0, n / 2, n / 2, n},
                                                        {1, 2, 3},
                                                        {n / 3, 2 * n / 3},
                                                        {100, 40000, 40001, 70000, 199999}};
      for (const std::vector<size_t>& cuts : cutSets) {
        std::vector<std::span<const uint8_t>> pieces;
        size_t from = 0;
        for (size_t cut : cuts) {
          cut = std::min(cut, n);
          pieces.emplace_back(input.data() + from, cut - from);
          from = cut;
        }
        pieces.emplace_back(input.data() + from, n - from);
        fileimage::CFileImageMaker cutUp;
        ASSERT_TRUE(selk::AppendPackedBlock(cutUp, pieces, level));
        EXPECT_EQ(cutUp.bytes, whole.bytes) << pieces.size() << " pieces";
      }
    }
  }
}

// A packed block deflated with a stop asks it before each megabyte of input and makes
// the same block as without one; stopped at any ask it fails with the maker as it
// was. Read back with a stop, it asks before each megabyte of output and gives up
// at any ask the same way.
TEST(PackedBlock, AStopIsAskedEveryMegabyteBothWays) {
  const Bytes input = Compressible((3 << 20) + 12345);
  fileimage::CFileImageMaker plain;
  ASSERT_TRUE(selk::AppendPackedBlock(plain, input, 9));
  int asks = 0;
  fileimage::CFileImageMaker asked;
  asked.WriteInt32(7);
  ASSERT_TRUE(selk::AppendPackedBlock(asked, input, 9, [&asks] { return ++asks < 0; }));
  EXPECT_EQ(asks, 4);
  EXPECT_EQ(Bytes(asked.bytes.begin() + 4, asked.bytes.end()), plain.bytes);
  for (int stopAt = 1; stopAt <= asks; ++stopAt) {
    fileimage::CFileImageMaker stopped;
    stopped.WriteInt32(7);
    int asked = 0;
    EXPECT_FALSE(selk::AppendPackedBlock(stopped, input, 9, [&] { return ++asked == stopAt; }))
        << stopAt;
    EXPECT_EQ(stopped.bytes, Bytes({7, 0, 0, 0})) << stopAt;
  }
  Bytes out;
  int reads = 0;
  auto cursor = common::FileImageCursor::Over(plain.bytes);
  ASSERT_TRUE(selk::ReadPackedBlock(cursor, out, [&reads] { return ++reads < 0; }));
  EXPECT_EQ(out, input);
  EXPECT_GE(reads, 3);
  for (int stopAt = 1; stopAt <= reads; ++stopAt) {
    auto again = common::FileImageCursor::Over(plain.bytes);
    int asked = 0;
    EXPECT_FALSE(selk::ReadPackedBlock(again, out, [&] { return ++asked == stopAt; })) << stopAt;
  }
}

// An inflate asks its stop before each megabyte of output and fails once the stop
// answers true, at any ask; a stop that never answers true changes nothing.
TEST(Inflate, GivesUpOnceItsStopAnswersTrue) {
  const Bytes input = Random(3 << 20);
  const Bytes stream = Compress(selk::kCompressorFastestGuid, input);
  int asks = 0;
  Bytes out;
  auto counting = [&asks] {
    ++asks;
    return false;
  };
  ASSERT_TRUE(selk::Inflate(
      stream, input.size(), selk::InflateLimit::kExact,
      [&out](size_t size) -> uint8_t* {
        out.resize(size);
        return out.data();
      },
      nullptr, counting));
  EXPECT_EQ(out, input);
  EXPECT_GE(asks, 3);
  const int all = asks;
  for (int stopAt = 1; stopAt <= all; ++stopAt) {
    SCOPED_TRACE(stopAt);
    int seen = 0;
    Bytes part;
    EXPECT_FALSE(selk::Inflate(
        stream, input.size(), selk::InflateLimit::kExact,
        [&part](size_t size) -> uint8_t* {
          part.resize(size);
          return part.data();
        },
        nullptr, [&] { return ++seen == stopAt; }));
    EXPECT_EQ(seen, stopAt);
  }
}

// With a stop, the stated size is reserved once the stream has made its 64th (here
// its first step of 64 KiB), then handed out a megabyte at a time and never past
// that size, so no later step zeroes or copies more. Without a stop, or with a
// reserve that cannot be had, the destination doubles as before. The output is the
// input at every size where the steps change, under either limit, and so is a
// vector's. A claim the stream does not back reserves nothing.
TEST(Inflate, ReservedRoomIsHandedOutAMegabyteAtATime) {
  constexpr size_t kMiB = size_t{1} << 20;
  const std::function<bool()> never = [] { return false; };
  for (const size_t n :
       {size_t{1}, (size_t{64} << 10) + 1, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 5}) {
    SCOPED_TRACE(n);
    const Bytes input = Random(n);
    const Bytes stream = Compress(selk::kCompressorFastestGuid, input);
    for (const selk::InflateLimit limit : {selk::InflateLimit::kExact, selk::InflateLimit::kUpTo}) {
      for (const bool withStop : {false, true}) {
        for (const bool canReserve : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "stop " << withStop << ", reserve " << canReserve);
          Bytes room;
          std::vector<size_t> reserved;
          std::vector<size_t> steps;
          ASSERT_TRUE(selk::Inflate(
              stream, n, limit,
              [&](size_t size) -> uint8_t* {
                steps.push_back(size);
                room.resize(size);
                return room.data();
              },
              nullptr, withStop ? never : std::function<bool()>{},
              [&](size_t size) {
                reserved.push_back(size);
                return canReserve;
              }));
          EXPECT_EQ(room, input);
          const bool asked = withStop && n > (size_t{64} << 10);
          EXPECT_EQ(reserved, asked ? std::vector<size_t>{n} : std::vector<size_t>{});
          const bool taken = asked && canReserve;
          size_t before = 0;
          for (const size_t step : steps) {
            EXPECT_GT(step, before);
            EXPECT_LE(step, n);
            if (taken) {
              EXPECT_LE(step, before + kMiB);
            }
            before = step;
          }
          // Doubling reaches a megabyte in five steps from its first 64 KiB.
          if (!taken) {
            EXPECT_LE(steps.size(), 8u);
          }
        }
        Bytes out;
        EXPECT_TRUE(selk::Inflate(stream, n, limit, out, withStop ? never : nullptr));
        EXPECT_EQ(out, input);
      }
    }
  }
  const Bytes small = Compress(selk::kCompressorFastestGuid, Random(100));
  bool reservedAny = false;
  Bytes out;
  EXPECT_FALSE(selk::Inflate(
      small, size_t{1} << 40, selk::InflateLimit::kExact,
      [&out](size_t size) -> uint8_t* {
        out.resize(size);
        return out.data();
      },
      nullptr, never, [&reservedAny](size_t) { return reservedAny = true; }));
  EXPECT_FALSE(reservedAny);
  EXPECT_FALSE(selk::Inflate(small, size_t{1} << 40, selk::InflateLimit::kExact, out, never));
  EXPECT_LE(out.capacity(), size_t{64} << 10) << "grown as the output arrived";
}

// A state image packed into words asks its stop before each megabyte it deflates, and
// unpacking asks before each megabyte of output; either gives up, false, at any ask
// that answers true. A stop that never does packs the stream zlib's one call makes.
TEST(ImageWords, PackAndUnpackGiveUpOnceTheirStopAnswersTrue) {
  const Bytes image = Random(3 << 20);
  std::vector<int32_t> plain;
  ASSERT_TRUE(selk::PackImageWords(image, plain));
  const Bytes stream = Compress(selk::kCompressorDefaultGuid, image);
  ASSERT_EQ(plain.size(), (stream.size() + 3) / 4 + 1);
  EXPECT_EQ(std::memcmp(plain.data() + 1, stream.data(), stream.size()), 0);
  int asks = 0;
  std::vector<int32_t> words;
  ASSERT_TRUE(selk::PackImageWords(image, words, [&asks] {
    ++asks;
    return false;
  }));
  EXPECT_EQ(words, plain);
  EXPECT_GE(asks, 3);
  for (int goOn = 0; goOn < asks; ++goOn) {
    int seen = 0;
    EXPECT_FALSE(selk::PackImageWords(image, words, [&] { return ++seen > goOn; })) << goOn;
  }
  Bytes back;
  asks = 0;
  ASSERT_TRUE(selk::UnpackImageWords(plain, 4 << 20, back, [&asks] {
    ++asks;
    return false;
  }));
  EXPECT_EQ(back, image);
  EXPECT_GE(asks, 3);
  for (int goOn = 0; goOn < asks; ++goOn) {
    int seen = 0;
    EXPECT_FALSE(selk::UnpackImageWords(plain, 4 << 20, back, [&] { return ++seen > goOn; }))
        << goOn;
  }
}

}  // namespace
}  // namespace compression_test
