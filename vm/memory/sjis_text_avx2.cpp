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

// Bit i: byte i is a lead byte: above 0x80 with bits 6 and 5 equal (the test
// lands in bit 7, which movemask gathers).
ZORNA_AVX2 inline uint64_t LeadHalf(const unsigned char* bytes) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i above = _mm256_subs_epu8(v, _mm256_set1_epi8(1));
  // 2b + 0x40 carries bit 5 into bit 6, which leaves bit 7 = bit 6 ^ bit 5 of b.
  const __m256i differ = _mm256_add_epi8(_mm256_add_epi8(v, v), _mm256_set1_epi8(0x40));
  const __m256i lead = _mm256_andnot_si256(differ, above);
  return static_cast<uint32_t>(_mm256_movemask_epi8(lead));
}

ZORNA_AVX2 inline uint64_t LeadMask(const unsigned char* bytes) {
  return LeadHalf(bytes) | LeadHalf(bytes + 32) << 32;
}

// One block's pair leads, the carry in clearing its first bit. Each step waits
// for the last block's carry, so a lone walk is as slow as that chain is long.
ZORNA_AVX2 inline uint64_t BlockPairs(const unsigned char* bytes, uint64_t& in) {
  const uint64_t lead = LeadMask(bytes) & ~in;
  const uint64_t oddStarts = _andn_u64(lead << 1, lead) & kOddBits;
  const uint64_t pairs = lead & ((lead + oddStarts) ^ kOddBits);
  in = pairs >> 63;
  return pairs;
}

ZORNA_AVX2 inline uint64_t WalkBlocks(const unsigned char* bytes, size_t blocks, uint64_t& in) {
  uint64_t total = 0;
  for (size_t b = 0; b < blocks; ++b) {
    total += static_cast<uint64_t>(_mm_popcnt_u64(BlockPairs(bytes + b * 64, in)));
  }
  return total;
}

constexpr size_t kLanes = 4;

}  // namespace

// Four stretches of the text are walked side by side, each from a carry of 0, so
// four chains overlap. A carry only moves the first run of lead bytes of a block,
// so a stretch whose real carry is 1 differs from its walk only up to its first
// block that is not lead bytes throughout: those blocks are walked again with
// both carries until the two agree, and the difference is added.
ZORNA_AVX2 uint64_t CountPairs(const unsigned char* bytes, size_t blocks, uint64_t& carry) {
  if (blocks < 4 * kLanes) return WalkBlocks(bytes, blocks, carry);
  const size_t stretch = blocks / kLanes;
  const size_t apart = stretch * 64;
  // Plain locals and one total keep every carry in a register.
  uint64_t in0 = carry, in1 = 0, in2 = 0, in3 = 0;
  uint64_t total = 0;
  const unsigned char* at = bytes;
  for (const unsigned char* const end = bytes + apart; at < end; at += 64) {
    const uint64_t p0 = BlockPairs(at, in0);
    const uint64_t p1 = BlockPairs(at + apart, in1);
    const uint64_t p2 = BlockPairs(at + 2 * apart, in2);
    const uint64_t p3 = BlockPairs(at + 3 * apart, in3);
    total += static_cast<uint64_t>(_mm_popcnt_u64(p0)) + static_cast<uint64_t>(_mm_popcnt_u64(p1)) +
             static_cast<uint64_t>(_mm_popcnt_u64(p2)) + static_cast<uint64_t>(_mm_popcnt_u64(p3));
  }
  // The last stretch takes the blocks left over.
  total += WalkBlocks(bytes + kLanes * apart, blocks - kLanes * stretch, in3);
  const uint64_t in[kLanes] = {in0, in1, in2, in3};
  uint64_t real = in[0];
  for (size_t lane = 1; lane < kLanes; ++lane) {
    const size_t end = lane + 1 == kLanes ? blocks : (lane + 1) * stretch;
    uint64_t withReal = real;
    uint64_t withZero = 0;
    for (size_t b = lane * stretch; b < end && withReal != withZero; ++b) {
      total += static_cast<uint64_t>(_mm_popcnt_u64(BlockPairs(bytes + b * 64, withReal)));
      total -= static_cast<uint64_t>(_mm_popcnt_u64(BlockPairs(bytes + b * 64, withZero)));
    }
    real = withReal != withZero ? withReal : in[lane];
  }
  carry = real;
  return total;
}

#endif

}  // namespace trov3vm::sjis_text::avx2
