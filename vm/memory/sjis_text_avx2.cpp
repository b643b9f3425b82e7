#include "vm/memory/sjis_text_avx2.h"

#if ZORNA_SJIS_TEXT_AVX2
#include <immintrin.h>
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

// Four stretches of the text are walked side by side, each from a carry of 0, so
// four carry chains overlap. A stop in a stretch ends the walk there: the
// stretches after it no longer count, those before it go on to their ends (the
// stop lane is the first stretch that met one). A carry only moves the first
// run of lead bytes of a block, so a stretch whose real carry is 1 differs from
// its walk only up to its first block that is not lead bytes throughout: those
// blocks are walked again with both carries until the two agree, and the
// difference is added.
template <class Stop>
ZORNA_AVX2 uint64_t WalkLanes(const unsigned char* bytes, size_t& blocks, uint64_t& carry,
                              const Stop& stop) {
  if (blocks < 4 * kLanes) return WalkBlocks(bytes, blocks, carry, stop);
  const size_t stretch = blocks / kLanes;
  const size_t apart = stretch * 64;
  // Plain locals keep every carry and count in a register.
  uint64_t in0 = carry, in1 = 0, in2 = 0, in3 = 0;
  uint64_t pairs0 = 0, pairs1 = 0, pairs2 = 0, pairs3 = 0;
  size_t stopLane = kLanes;
  CLane stopped;
  const unsigned char* at = bytes;
  for (size_t i = 0; i < stretch; ++i, at += 64) {
    __m256i hits0, hits1, hits2, hits3;
    const uint64_t lead0 = LeadMask(at, stop, hits0);
    const uint64_t lead1 = LeadMask(at + apart, stop, hits1);
    const uint64_t lead2 = LeadMask(at + 2 * apart, stop, hits2);
    const uint64_t lead3 = LeadMask(at + 3 * apart, stop, hits3);
    if (Stop::kStops && Stop::Any(Stop::Join(Stop::Join(hits0, hits1), Stop::Join(hits2, hits3)))) {
      const __m256i hits[kLanes] = {hits0, hits1, hits2, hits3};
      const uint64_t ins[kLanes] = {in0, in1, in2, in3};
      const uint64_t counts[kLanes] = {pairs0, pairs1, pairs2, pairs3};
      // Downwards, so the first lane with a stop is kept.
      for (size_t lane = stopLane; lane-- > 0;) {
        if (Stop::Any(hits[lane])) {
          stopLane = lane;
          stopped = {i, counts[lane], ins[lane]};
        }
      }
      if (stopLane == 0) break;
    }
    pairs0 += PairCount(lead0, in0);
    pairs1 += PairCount(lead1, in1);
    pairs2 += PairCount(lead2, in2);
    pairs3 += PairCount(lead3, in3);
  }
  CLane lanes[kLanes] = {{stretch, pairs0, in0},
                         {stretch, pairs1, in1},
                         {stretch, pairs2, in2},
                         {stretch, pairs3, in3}};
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

}  // namespace

ZORNA_AVX2 uint64_t CountPairs(const unsigned char* bytes, size_t blocks, uint64_t& carry) {
  return WalkLanes(bytes, blocks, carry, CNoStop{});
}

ZORNA_AVX2 uint64_t CountPairsBefore(const unsigned char* bytes, size_t& blocks, uint64_t& carry,
                                     unsigned char stop) {
  if (stop == 0) return WalkLanes(bytes, blocks, carry, CNulStop{});
  return WalkLanes(bytes, blocks, carry, CByteStop{_mm256_set1_epi8(static_cast<char>(stop))});
}

#endif

}  // namespace trov3vm::sjis_text::avx2
