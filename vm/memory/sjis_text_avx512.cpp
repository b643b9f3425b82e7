#include "vm/memory/sjis_text_avx512.h"

#if ZORNA_SJIS_TEXT_AVX512
#include <immintrin.h>
#endif

namespace trov3vm::sjis_text::avx512 {

#if ZORNA_SJIS_TEXT_AVX512

// Only the functions marked so use the instructions, so nothing inline that other
// translation units share is ever compiled for them.
#define ZORNA_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni,avx512vpopcntdq,popcnt,bmi")))

namespace {

constexpr uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAull;
constexpr size_t kGroup = 8;  // blocks per step: one 64-bit lane each

// Bit 7 of each byte whose low seven bits could be a lead byte's
// (0x01-0x1F, 0x60-0x7F), for a look-up on those seven bits.
struct CLeadTable {
  __m512i low;
  __m512i high;
};

constexpr auto kLeadLows = [] {
  struct {
    alignas(64) unsigned char bytes[128];
  } table{};
  for (int low = 0; low < 128; ++low) {
    table.bytes[low] = (low >= 0x01 && low <= 0x1F) || low >= 0x60 ? 0x80 : 0;
  }
  return table;
}();

// Byte 8k + j of a lane takes byte 0 of the affine step's lane j.
constexpr auto kGatherOrder = [] {
  struct {
    alignas(64) unsigned char bytes[64];
  } order{};
  for (int i = 0; i < 64; ++i) order.bytes[i] = static_cast<unsigned char>(8 * (i % 8));
  return order;
}();

ZORNA_AVX512 inline CLeadTable LoadLeadTable() {
  return {_mm512_load_si512(kLeadLows.bytes), _mm512_load_si512(kLeadLows.bytes + 64)};
}

// Bit 7 of each byte: a lead byte (0x81-0x9F, 0xE0-0xFF), that is bit 7 set and
// the low seven bits in the table.
ZORNA_AVX512 inline __m512i LeadFlags(__m512i v, const CLeadTable& table) {
  return _mm512_and_si512(_mm512_permutex2var_epi8(table.low, v, table.high), v);
}

// The pair leads of one block, the carry in clearing its first bit.
ZORNA_AVX512 inline uint64_t BlockPairs(uint64_t lead, uint64_t& in) {
  lead &= ~in;
  const uint64_t pairs = ((((lead << 1) | kOddBits) - lead) ^ kOddBits) & lead;
  in = pairs >> 63;
  return pairs;
}

// The lead masks of eight blocks, block k in lane k. One affine step per block
// turns each eight bytes' flags into one byte (bit j from byte 7 - j), a byte
// permute gathers the block's eight bytes into its lane, and one affine step per
// group puts the bits back in byte order. `least` takes the bytewise minimum of
// the bytes xor `stops`: a zero where a byte equals its stop byte. A NUL stop
// needs no xor, one operation of the six a block costs.
template <bool nulStop>
ZORNA_AVX512 inline __m512i LeadMasks(const unsigned char* bytes, const CLeadTable& table,
                                      __m512i gather, __m512i stops, __m512i& least) {
  const __m512i flagBit = _mm512_set1_epi8(static_cast<char>(0x80));
  __m512i masks = _mm512_setzero_si512();
  for (size_t k = 0; k < kGroup; ++k) {
    const __m512i v = _mm512_loadu_si512(bytes + 64 * k);
    least = _mm512_min_epu8(least, nulStop ? v : _mm512_xor_si512(v, stops));
    const __m512i flags = LeadFlags(v, table);
    const __m512i rows = _mm512_gf2p8affine_epi64_epi8(flagBit, flags, 0);
    masks = _mm512_mask_permutexvar_epi8(masks, __mmask64{0xFF} << (8 * k), gather, rows);
  }
  const __m512i reverseBits = _mm512_set1_epi64(0x8040201008040201ll);
  return _mm512_gf2p8affine_epi64_epi8(masks, reverseBits, 0);
}

// GCC 12 warns of the undefined source inside the plain forms of some of these
// intrinsics (shifts, lane moves, extracts), so the zero-masked forms and stores
// stand in.
constexpr __mmask8 kAllLanes = 0xFF;

// Lane 7 of all ones or zero, as 1 or 0.
ZORNA_AVX512 inline uint64_t LastCarry(__m512i outs) {
  alignas(64) uint64_t lanes[kGroup];
  _mm512_store_si512(lanes, outs);
  return lanes[kGroup - 1] & 1;
}

// Eight blocks at a time, each lane from a carry of 0. A carry only moves the
// first run of lead bytes of a block: with the carry the block has one pair
// fewer when that run is odd, and its own carry out changes only when the block
// is lead bytes throughout, which takes the block-by-block walk instead. With
// `beforeStop` the walk ends before the first group that holds the byte `stop`
// (always NUL with `nulStop`). Answers the pairs; `blocks` becomes the blocks walked.
template <bool beforeStop, bool nulStop = false>
ZORNA_AVX512 inline uint64_t WalkGroups(const unsigned char* bytes, size_t& blocks, uint64_t& carry,
                                        unsigned char stop) {
  const __m512i stops = _mm512_set1_epi8(static_cast<char>(stop));
  const CLeadTable table = LoadLeadTable();
  const __m512i gather = _mm512_load_si512(kGatherOrder.bytes);
  const __m512i odd = _mm512_set1_epi64(static_cast<long long>(kOddBits));
  const __m512i one = _mm512_set1_epi64(1);
  __m512i counts = _mm512_setzero_si512();
  uint64_t total = 0;
  // Lane 7: the carry out of the last block walked, all ones or zero.
  __m512i outs = _mm512_set1_epi64(-static_cast<long long>(carry));
  size_t b = 0;
  for (; b + kGroup <= blocks; b += kGroup) {
    __m512i least = _mm512_set1_epi8(-1);
    const __m512i lead = LeadMasks<nulStop>(bytes + 64 * b, table, gather, stops, least);
    if (beforeStop && _mm512_testn_epi8_mask(least, least) != 0) break;
    const __m512i next = _mm512_add_epi64(lead, one);
    if (_mm512_testn_epi64_mask(next, next) != 0) {
      alignas(64) uint64_t masks[kGroup];
      _mm512_store_si512(masks, lead);
      uint64_t in = LastCarry(outs);
      for (const uint64_t mask : masks) {
        total += static_cast<uint64_t>(_mm_popcnt_u64(BlockPairs(mask, in)));
      }
      outs = _mm512_set1_epi64(-static_cast<long long>(in));
      continue;
    }
    // (lead << 1 | odd) - lead, xor odd, and lead: PairLeads of the plain path.
    const __m512i pairs = _mm512_ternarylogic_epi64(
        _mm512_sub_epi64(_mm512_or_si512(_mm512_add_epi64(lead, lead), odd), lead), odd, lead,
        0x28);
    counts = _mm512_add_epi64(counts, _mm512_popcnt_epi64(pairs));
    // Each lane's carry in is the carry out of the lane before it.
    const __m512i groupOuts = _mm512_maskz_srai_epi64(kAllLanes, pairs, 63);
    const __m512i ins = _mm512_maskz_alignr_epi64(kAllLanes, groupOuts, outs, 7);
    outs = groupOuts;
    // The lowest clear bit of the lead mask at an odd place: the first run is odd.
    const __m512i firstEnds = _mm512_ternarylogic_epi64(lead, next, ins, 0x08);
    counts = _mm512_mask_sub_epi64(counts, _mm512_test_epi64_mask(firstEnds, odd), counts, one);
  }
  alignas(64) uint64_t laneCounts[kGroup];
  _mm512_store_si512(laneCounts, counts);
  for (const uint64_t count : laneCounts) total += count;
  uint64_t in = LastCarry(outs);
  if (!beforeStop) {
    for (; b < blocks; ++b) {
      const __m512i v = _mm512_loadu_si512(bytes + 64 * b);
      const uint64_t lead = _mm512_movepi8_mask(LeadFlags(v, table));
      total += static_cast<uint64_t>(_mm_popcnt_u64(BlockPairs(lead, in)));
    }
  }
  blocks = b;
  carry = in;
  return total;
}

}  // namespace

ZORNA_AVX512 uint64_t CountPairs(const unsigned char* bytes, size_t blocks, uint64_t& carry) {
  return WalkGroups<false>(bytes, blocks, carry, 0);
}

ZORNA_AVX512 uint64_t CountPairsBefore(const unsigned char* bytes, size_t& blocks, uint64_t& carry,
                                       unsigned char stop) {
  if (stop == 0) return WalkGroups<true, true>(bytes, blocks, carry, 0);
  return WalkGroups<true>(bytes, blocks, carry, stop);
}

#endif

}  // namespace trov3vm::sjis_text::avx512
