#include "vm/memory/sjis_text_avx2.h"

#if ZORNA_SJIS_TEXT_AVX2
#include <immintrin.h>

#include <algorithm>
#endif

namespace trov3vm::sjis_text::avx2 {

#if ZORNA_SJIS_TEXT_AVX2

// Only the functions marked so use the instructions, so nothing inline that other
// translation units share is ever compiled for them.
#define ZORNA_AVX2 __attribute__((target("avx2,popcnt,bmi")))

namespace {

constexpr uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAull;

// The bytes xor 0x20, less 0x21: the xor moves the lead bytes (0x81-0x9F,
// 0xE0-0xFF) to one range, 0xA1-0xDF, which the subtraction moves to 0x80-0xBE,
// below -65 as signed bytes; a NUL alone becomes 0xFF.
ZORNA_AVX2 inline __m256i Shifted(__m256i bytes) {
  return _mm256_sub_epi8(_mm256_xor_si256(bytes, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(0x21));
}

ZORNA_AVX2 inline uint64_t LeadBits(__m256i shifted) {
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(-65), shifted)));
}

// What a walk stops before: nothing, a NUL, or a given byte. Hits marks the stop
// bytes of a block's halves in one vector, Join merges two such, Any tests one.
struct CNoStop {
  static constexpr bool kStops = false;
  ZORNA_AVX2 __m256i Hits(__m256i, __m256i, __m256i, __m256i) const {
    return _mm256_setzero_si256();
  }
  ZORNA_AVX2 static __m256i Join(__m256i a, __m256i) { return a; }
  ZORNA_AVX2 static bool Any(__m256i) { return false; }
};

// A NUL is the only byte whose shifted form is 0xFF, so the bytewise maximum keeps it.
struct CNulStop {
  static constexpr bool kStops = true;
  ZORNA_AVX2 __m256i Hits(__m256i, __m256i, __m256i low, __m256i high) const {
    return _mm256_max_epu8(low, high);
  }
  ZORNA_AVX2 static __m256i Join(__m256i a, __m256i b) { return _mm256_max_epu8(a, b); }
  ZORNA_AVX2 static bool Any(__m256i joined) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(joined, _mm256_set1_epi8(-1))) != 0;
  }
};

struct CByteStop {
  static constexpr bool kStops = true;
  __m256i stop;
  ZORNA_AVX2 __m256i Hits(__m256i low, __m256i high, __m256i, __m256i) const {
    return _mm256_or_si256(_mm256_cmpeq_epi8(low, stop), _mm256_cmpeq_epi8(high, stop));
  }
  ZORNA_AVX2 static __m256i Join(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
  ZORNA_AVX2 static bool Any(__m256i joined) { return _mm256_testz_si256(joined, joined) == 0; }
};

// Bit i: byte i of the block is a lead byte; `hits` as the stop's Hits.
template <class Stop>
ZORNA_AVX2 inline uint64_t LeadMask(const unsigned char* bytes, const Stop& stop, __m256i& hits) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  const __m256i lowShifted = Shifted(low);
  const __m256i highShifted = Shifted(high);
  hits = stop.Hits(low, high, lowShifted, highShifted);
  return LeadBits(lowShifted) | LeadBits(highShifted) << 32;
}

ZORNA_AVX2 inline uint64_t LeadMask(const unsigned char* bytes) {
  __m256i hits;
  return LeadMask(bytes, CNoStop{}, hits);
}

// One block's pair leads, the carry in (the first byte is a trail) clearing its
// first bit: (lead << 1 | odd) - lead leaves a run that starts on an odd bit at
// its odd bits and one that starts on an even bit at its even bits, which the
// xor and the mask turn into the run's pair leads. Each block waits for the
// last one's carry, a chain of seven steps.
ZORNA_AVX2 inline uint64_t BlockPairs(uint64_t lead, uint64_t& in) {
  lead = _andn_u64(in, lead);
  const uint64_t pairs = ((((lead << 1) | kOddBits) - lead) ^ kOddBits) & lead;
  in = pairs >> 63;
  return pairs;
}

ZORNA_AVX2 inline uint64_t PairCount(uint64_t lead, uint64_t& in) {
  return static_cast<uint64_t>(_mm_popcnt_u64(BlockPairs(lead, in)));
}

// Block by block, before the first block that holds a stop; `blocks` becomes
// the blocks walked.
template <class Stop>
ZORNA_AVX2 inline uint64_t WalkBlocks(const unsigned char* bytes, size_t& blocks, uint64_t& in,
                                      const Stop& stop) {
  uint64_t total = 0;
  size_t b = 0;
  for (; b < blocks; ++b) {
    __m256i hits;
    const uint64_t lead = LeadMask(bytes + 64 * b, stop, hits);
    if (Stop::kStops && Stop::Any(hits)) break;
    total += PairCount(lead, in);
  }
  blocks = b;
  return total;
}

constexpr size_t kLanes = 4;

// What one lane of a walk found: its blocks walked from the lane's start, their
// pairs and the carry out, each from a carry in of 0 (but the first lane's).
struct CLane {
  size_t walked = 0;
  uint64_t pairs = 0;
  uint64_t carry = 0;
};

// Bit counts of four 64-bit lanes, piled up in byte lanes by a nibble look-up
// and summed into the lanes every kFoldSteps steps.
struct CLaneCounts {
  // A byte lane gains at most 8 a step and must stay below 256.
  static constexpr size_t kFoldSteps = 31;

  __m256i bytes;
  __m256i sums;

  ZORNA_AVX2 void Add(__m256i bits) {
    const __m256i nibbles = _mm256_set1_epi8(0x0F);
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                           2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_shuffle_epi8(table, _mm256_and_si256(bits, nibbles));
    const __m256i high =
        _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(bits, 4), nibbles));
    bytes = _mm256_add_epi8(bytes, _mm256_add_epi8(low, high));
  }
  ZORNA_AVX2 void Fold() {
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
    bytes = _mm256_setzero_si256();
  }
  // The lanes' counts so far, and their carries `in`.
  ZORNA_AVX2 void Take(__m256i in, uint64_t* laneCounts, uint64_t* laneIns) {
    Fold();
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(laneCounts), sums);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(laneIns), in);
  }
};

// Four stretches of the text are walked side by side, one 64-bit lane of a
// vector each (the lead masks pass through the general registers), each from a
// carry of 0, so four carry chains overlap and one vector step pairs four
// blocks. A stop in a stretch ends the walk there: the stretches after it no
// longer count, those before it go on to their ends (the stop lane is the first
// stretch that met one). A carry only moves the first run of lead bytes of a
// block, so a stretch whose real carry is 1 differs from its walk only up to its
// first block that is not lead bytes throughout: those blocks are walked again
// with both carries until the two agree, and the difference is added.
template <class Stop>
ZORNA_AVX2 uint64_t WalkLanes(const unsigned char* bytes, size_t& blocks, uint64_t& carry,
                              const Stop& stop) {
  if (blocks < 4 * kLanes) return WalkBlocks(bytes, blocks, carry, stop);
  const size_t stretch = blocks / kLanes;
  const size_t apart = stretch * 64;
  const __m256i odd = _mm256_set1_epi64x(static_cast<long long>(kOddBits));
  __m256i in = _mm256_setr_epi64x(static_cast<long long>(carry), 0, 0, 0);
  CLaneCounts counts{_mm256_setzero_si256(), _mm256_setzero_si256()};
  uint64_t laneCounts[kLanes];
  uint64_t laneIns[kLanes];
  size_t stopLane = kLanes;
  CLane stopped;
  size_t i = 0;
  while (i < stretch && stopLane != 0) {
    for (const size_t end = std::min(stretch, i + CLaneCounts::kFoldSteps); i < end; ++i) {
      const unsigned char* at = bytes + 64 * i;
      __m256i hits[kLanes];
      uint64_t leads[kLanes];
      for (size_t lane = 0; lane < kLanes; ++lane) {
        leads[lane] = LeadMask(at + lane * apart, stop, hits[lane]);
      }
      if (Stop::kStops) {
        __m256i joined = hits[0];
        for (size_t lane = 1; lane < kLanes; ++lane) joined = Stop::Join(joined, hits[lane]);
        if (Stop::Any(joined)) {
          counts.Take(in, laneCounts, laneIns);
          // Downwards, so the first lane with a stop is kept.
          for (size_t lane = kLanes; lane-- > 0;) {
            if (lane < stopLane && Stop::Any(hits[lane])) {
              stopLane = lane;
              stopped = {i, laneCounts[lane], laneIns[lane]};
            }
          }
          if (stopLane == 0) break;
        }
      }
      const __m256i lead = _mm256_andnot_si256(
          in,
          _mm256_setr_epi64x(static_cast<long long>(leads[0]), static_cast<long long>(leads[1]),
                             static_cast<long long>(leads[2]), static_cast<long long>(leads[3])));
      // BlockPairs in each lane.
      const __m256i pairs = _mm256_and_si256(
          _mm256_xor_si256(
              _mm256_sub_epi64(_mm256_or_si256(_mm256_add_epi64(lead, lead), odd), lead), odd),
          lead);
      in = _mm256_srli_epi64(pairs, 63);
      counts.Add(pairs);
    }
    counts.Fold();
  }
  counts.Take(in, laneCounts, laneIns);
  CLane lanes[kLanes];
  for (size_t lane = 0; lane < kLanes; ++lane) {
    lanes[lane] = {stretch, laneCounts[lane], laneIns[lane]};
  }
  size_t used = kLanes;
  if (stopLane < kLanes) {
    lanes[stopLane] = stopped;
    used = stopLane + 1;
  } else {
    // The last stretch takes the blocks left over.
    CLane& last = lanes[kLanes - 1];
    size_t rest = blocks - kLanes * stretch;
    last.pairs += WalkBlocks(bytes + kLanes * apart, rest, last.carry, stop);
    last.walked += rest;
  }
  uint64_t total = lanes[0].pairs;
  uint64_t real = lanes[0].carry;
  for (size_t lane = 1; lane < used; ++lane) {
    const unsigned char* start = bytes + lane * apart;
    uint64_t withReal = real;
    uint64_t withZero = 0;
    total += lanes[lane].pairs;
    for (size_t b = 0; b < lanes[lane].walked && withReal != withZero; ++b) {
      const uint64_t lead = LeadMask(start + 64 * b);
      total += PairCount(lead, withReal);
      total -= PairCount(lead, withZero);
    }
    real = withReal != withZero ? withReal : lanes[lane].carry;
  }
  blocks = (used - 1) * stretch + lanes[used - 1].walked;
  carry = real;
  return total;
}

// CountPairsUpTo with the given stop: blocks that cannot pass `ahead` (a block
// holds at most 64 characters) side by side, as often as enough of them are
// left, then block by block with the count checked.
template <class Stop>
ZORNA_AVX2 uint64_t WalkUpTo(const unsigned char* bytes, size_t& blocks, uint64_t& carry,
                             const Stop& stop, uint64_t ahead) {
  size_t walked = 0;
  uint64_t pairs = 0;
  uint64_t in = carry;
  uint64_t chars = 0;  // characters that start in the blocks walked
  for (;;) {
    const size_t safe =
        static_cast<size_t>(std::min<uint64_t>(blocks - walked, (ahead - chars) / 64));
    if (safe < 4 * kLanes) break;
    size_t step = safe;
    uint64_t out = in;
    const uint64_t stepPairs = WalkLanes(bytes + 64 * walked, step, out, stop);
    chars += 64 * step - stepPairs + out - in;
    pairs += stepPairs;
    walked += step;
    in = out;
    if (step < safe) {
      blocks = walked;
      carry = in;
      return pairs;
    }
  }
  for (; walked < blocks; ++walked) {
    __m256i hits;
    const uint64_t lead = LeadMask(bytes + 64 * walked, stop, hits);
    if (Stop::kStops && Stop::Any(hits)) break;
    uint64_t out = in;
    const uint64_t blockPairs = PairCount(lead, out);
    const uint64_t blockChars = 64 - blockPairs + out - in;
    if (chars + blockChars > ahead) break;
    chars += blockChars;
    pairs += blockPairs;
    in = out;
  }
  blocks = walked;
  carry = in;
  return pairs;
}

}  // namespace

ZORNA_AVX2 uint64_t CountPairs(const unsigned char* bytes, size_t blocks, uint64_t& carry) {
  return WalkLanes(bytes, blocks, carry, CNoStop{});
}

ZORNA_AVX2 uint64_t CountPairsUpTo(const unsigned char* bytes, size_t& blocks, uint64_t& carry,
                                   bool nul, uint64_t ahead) {
  if (nul) return WalkUpTo(bytes, blocks, carry, CNulStop{}, ahead);
  return WalkUpTo(bytes, blocks, carry, CNoStop{}, ahead);
}

ZORNA_AVX2 uint64_t CountPairsBefore(const unsigned char* bytes, size_t& blocks, uint64_t& carry,
                                     unsigned char stop) {
  if (stop == 0) return WalkLanes(bytes, blocks, carry, CNulStop{});
  return WalkLanes(bytes, blocks, carry, CByteStop{_mm256_set1_epi8(static_cast<char>(stop))});
}

#endif

}  // namespace trov3vm::sjis_text::avx2
