#include "vm/memory/sjis_text_avx512.h"

#if ZORNA_SJIS_TEXT_AVX512
#include <immintrin.h>

#include <algorithm>
#include <string_view>
#endif

namespace trov3vm::sjis_text::avx512 {

#if ZORNA_SJIS_TEXT_AVX512

// Only the functions marked so use the instructions, so nothing inline that other
// translation units share is ever compiled for them.
#define ZORNA_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni,avx512vpopcntdq,popcnt,bmi,bmi2")))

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

// The same look-up for block k of a group, answering bit k.
constexpr auto kLeadBitsOfBlock = [] {
  struct {
    alignas(64) unsigned char bytes[kGroup][128];
  } tables{};
  for (size_t k = 0; k < kGroup; ++k) {
    for (size_t low = 0; low < 128; ++low) {
      tables.bytes[k][low] = kLeadLows.bytes[low] != 0 ? static_cast<unsigned char>(1u << k) : 0;
    }
  }
  return tables;
}();

// Byte 8k + j of the group's lead masks takes byte 8j + k of the transposed
// columns: an 8 by 8 byte transpose.
constexpr auto kTransposeOrder = [] {
  struct {
    alignas(64) unsigned char bytes[64];
  } order{};
  for (int i = 0; i < 64; ++i) order.bytes[i] = static_cast<unsigned char>(8 * (i % 8) + i / 8);
  return order;
}();

ZORNA_AVX512 inline CLeadTable LoadLeadTable() {
  return {_mm512_load_si512(kLeadLows.bytes), _mm512_load_si512(kLeadLows.bytes + 64)};
}

// A lead byte (0x81-0x9F, 0xE0-0xFF): bit 7 set and the low seven bits in the table.
ZORNA_AVX512 inline __mmask64 LeadBytes(__m512i v, const CLeadTable& table) {
  return _mm512_test_epi8_mask(_mm512_permutex2var_epi8(table.low, v, table.high), v);
}

// The pair leads of one block, the carry in clearing its first bit.
ZORNA_AVX512 inline uint64_t BlockPairs(uint64_t lead, uint64_t& in) {
  lead &= ~in;
  const uint64_t pairs = ((((lead << 1) | kOddBits) - lead) ^ kOddBits) & lead;
  in = pairs >> 63;
  return pairs;
}

// The lead masks of eight blocks, block k in lane k. Byte p of `rows` gathers
// byte p of every block, block k in bit k: block k's look-up answers bit k, and
// two blocks' answers join `rows` by one ternary op. The look-up's index is the
// byte less 0x80, saturated: the bytes up to 0x80 all read entry 0 (no lead), the
// others their low seven bits, so no mask of top bits is needed (that took a slow
// mask move per block). One affine step then gives byte k of each eight bytes
// block k's bits of those bytes (last byte first), a byte permute moves them into
// lane k, and one more affine step puts the bits in byte order. `least` becomes the
// bytewise minimum of the bytes xor `stops`: a zero where a byte equals its stop
// byte; a NUL stop needs no xor. Two blocks' minimum joins it at a time, one op
// fewer than a chain from all ones.
template <bool nulStop, class Blocks>
ZORNA_AVX512 inline __m512i LeadMasksOf(const Blocks& blocks, __m512i transpose, __m512i stops,
                                        __m512i& least) {
  // Byte j of every eight: bit j, which picks block j's bits; as a matrix it
  // reverses the bits of each byte.
  const __m512i bitPerBlock = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull));
  const __m512i high = _mm512_set1_epi8(static_cast<char>(0x80));
  __m512i rows = _mm512_setzero_si512();
  for (size_t k = 0; k < kGroup; k += 2) {
    __m512i bits[2];
    __m512i stopped[2];
    for (size_t j = 0; j < 2; ++j) {
      __m512i v = blocks(k + j);
      // Held in a register: the compiler would read the block again for the minimum.
      asm("" : "+v"(v));
      stopped[j] = nulStop ? v : _mm512_xor_si512(v, stops);
      bits[j] = _mm512_permutex2var_epi8(_mm512_load_si512(kLeadBitsOfBlock.bytes[k + j]),
                                         _mm512_subs_epu8(v, high),
                                         _mm512_load_si512(kLeadBitsOfBlock.bytes[k + j] + 64));
    }
    const __m512i pairLeast = _mm512_min_epu8(stopped[0], stopped[1]);
    least = k == 0 ? pairLeast : _mm512_min_epu8(least, pairLeast);
    rows = _mm512_ternarylogic_epi64(rows, bits[0], bits[1], 0xFE);
  }
  const __m512i columns = _mm512_gf2p8affine_epi64_epi8(bitPerBlock, rows, 0);
  const __m512i lanes = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, transpose, columns);
  return _mm512_gf2p8affine_epi64_epi8(lanes, bitPerBlock, 0);
}

// The eight blocks of a group.
struct CWholeBlocks {
  const unsigned char* bytes;
  ZORNA_AVX512 __m512i operator()(size_t k) const { return _mm512_loadu_si512(bytes + 64 * k); }
};

// The first `size` (up to 512) bytes of a group, never read past; 0x80, a
// character of its own and no NUL, stands in for the rest.
struct CShortBlocks {
  const unsigned char* bytes;
  size_t size;
  ZORNA_AVX512 uint64_t Valid(size_t k) const {
    // The bit-clear count reads only its low byte.
    return size <= 64 * k ? 0
                          : _bzhi_u64(~uint64_t{0},
                                      static_cast<unsigned>(std::min<size_t>(64, size - 64 * k)));
  }
  ZORNA_AVX512 __m512i operator()(size_t k) const {
    return _mm512_mask_loadu_epi8(_mm512_set1_epi8(static_cast<char>(0x80)), Valid(k),
                                  bytes + 64 * k);
  }
};

// The eight blocks of a group, copied out as they are read by aligned stores (one
// across two lines costs two): line k takes the last bytes of the block before
// block k (`last`, then block k) and the first of block k, as `order` picks them.
struct CCopiedBlocks {
  const unsigned char* bytes;
  unsigned char* lines;
  __m512i order;
  __m512i* last;
  ZORNA_AVX512 __m512i operator()(size_t k) const {
    const __m512i v = _mm512_loadu_si512(bytes + 64 * k);
    _mm512_store_si512(lines + 64 * k, _mm512_permutex2var_epi8(*last, order, v));
    *last = v;
    return v;
  }
};

template <bool nulStop>
ZORNA_AVX512 inline __m512i LeadMasks(const unsigned char* bytes, __m512i transpose, __m512i stops,
                                      __m512i& least) {
  return LeadMasksOf<nulStop>(CWholeBlocks{bytes}, transpose, stops, least);
}

// GCC 12 warns of the undefined source inside the plain forms of some of these
// intrinsics (shifts, lane moves, extracts), so the zero-masked forms and stores
// stand in.
constexpr __mmask8 kAllLanes = 0xFF;

// Lane 7 of 0 or 1, or of all ones or zero, as 1 or 0.
ZORNA_AVX512 inline uint64_t LastCarry(__m512i outs) {
  alignas(64) uint64_t lanes[kGroup];
  _mm512_store_si512(lanes, outs);
  return lanes[kGroup - 1] & 1;
}

ZORNA_AVX512 inline uint64_t LaneSum(__m512i lanes) {
  alignas(64) uint64_t values[kGroup];
  _mm512_store_si512(values, lanes);
  uint64_t sum = 0;
  for (const uint64_t value : values) sum += value;
  return sum;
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
  const __m512i transpose = _mm512_load_si512(kTransposeOrder.bytes);
  const __m512i odd = _mm512_set1_epi64(static_cast<long long>(kOddBits));
  const __m512i ones = _mm512_set1_epi64(-1);
  __m512i counts = _mm512_setzero_si512();
  uint64_t total = 0;
  // Lane 7: the carry out of the last block walked, 0 or 1.
  __m512i outs = _mm512_set1_epi64(static_cast<long long>(carry));
  size_t b = 0;
  // Each group's lead masks are taken a group ahead, before the pairs of the group
  // before it: the long chain from a group's loads to its masks then overlaps the
  // last group's pairs, where the scheduler would otherwise fill up and wait.
  __m512i nextLeast = _mm512_setzero_si512();
  __m512i nextLead = nextLeast;
  if (kGroup <= blocks) nextLead = LeadMasks<nulStop>(bytes, transpose, stops, nextLeast);
  for (; b + kGroup <= blocks; b += kGroup) {
    const __m512i lead = nextLead;
    const __mmask64 stopped = beforeStop ? _mm512_testn_epi8_mask(nextLeast, nextLeast) : 0;
    if (b + 2 * kGroup <= blocks) {
      nextLead = LeadMasks<nulStop>(bytes + 64 * (b + kGroup), transpose, stops, nextLeast);
    }
    // A stop and a lane of lead bytes only leave by one branch, tested in the mask
    // registers.
    if (!_kortestz_mask64_u8(stopped, _mm512_cmpeq_epi64_mask(lead, ones))) {
      if (beforeStop && stopped != 0) break;
      alignas(64) uint64_t masks[kGroup];
      _mm512_store_si512(masks, lead);
      uint64_t in = LastCarry(outs);
      for (const uint64_t mask : masks) {
        total += static_cast<uint64_t>(_mm_popcnt_u64(BlockPairs(mask, in)));
      }
      outs = _mm512_set1_epi64(static_cast<long long>(in));
      continue;
    }
    // (lead << 1 | odd) - lead, xor odd, and lead: PairLeads of the plain path.
    const __m512i pairs = _mm512_ternarylogic_epi64(
        _mm512_sub_epi64(_mm512_or_si512(_mm512_add_epi64(lead, lead), odd), lead), odd, lead,
        0x28);
    // Each lane's carry in (0 or 1) is the carry out of the lane before it.
    const __m512i groupOuts = _mm512_maskz_srli_epi64(kAllLanes, pairs, 63);
    const __m512i ins = _mm512_maskz_alignr_epi64(kAllLanes, groupOuts, outs, 7);
    outs = groupOuts;
    // lead & ~(lead + ins) is the first run of lead bytes under a carry, else
    // nothing: the pairs with that run flipped are those with the carry in.
    counts = _mm512_add_epi64(counts, _mm512_popcnt_epi64(_mm512_ternarylogic_epi64(
                                          pairs, lead, _mm512_add_epi64(lead, ins), 0xB4)));
  }
  total += LaneSum(counts);
  uint64_t in = LastCarry(outs);
  if (!beforeStop) {
    for (; b < blocks; ++b) {
      const __m512i v = _mm512_loadu_si512(bytes + 64 * b);
      const uint64_t lead = LeadBytes(v, table);
      total += static_cast<uint64_t>(_mm_popcnt_u64(BlockPairs(lead, in)));
    }
  }
  blocks = b;
  carry = in;
  return total;
}

constexpr size_t kNone = std::string_view::npos;
constexpr size_t kGroupBytes = kGroup * 64;

// The characters sought, in increasing order, and the offsets found.
struct CTargets {
  uint64_t index;  // the character sought now
  uint64_t ahead;  // characters from the walk's place to it
  uint64_t gap;    // from it to the next one sought; 0 when none follows
  size_t size;     // bytes the text may span
  CIndexPair found = {kNone, kNone};

  // Takes the character sought at byte `offset`; true when none is left to seek.
  bool Take(size_t offset) {
    if (found.offset != kNone) {
      found.then = offset;
      return true;
    }
    found.offset = offset;
    if (gap == 0 || gap >= size - offset) return true;
    index += gap;
    ahead += gap;
    gap = 0;
    return false;
  }
  size_t Last() const { return found.then != kNone ? found.then : found.offset; }
};

// Where a walk over whole groups stopped: with the last character sought found
// (`done`), or before a group it leaves to the block walk, `carry` as in
// CountPairs. With `done`, `bytes` and `carry` are those of the group that holds it.
struct CGroupStop {
  size_t bytes = 0;  // bytes walked, whole groups
  bool done = false;
  uint64_t carry = 0;
};

// Where a walk's whole groups go as they are read, a line at a time: its groups
// `first` to `groups` (not included), block i of them to the line at lines + 64 i,
// which takes the text bytes from `shift` before the block's on.
struct CGroupCopy {
  unsigned char* lines = nullptr;
  size_t first = 0;
  size_t groups = 0;
  unsigned shift = 0;
};

// The lead masks of group g of `bytes`, as LeadMasks; copied out first when
// `copy` takes the group, `last` holding the block before it. `read` becomes the
// groups read.
template <bool copying>
ZORNA_AVX512 inline __m512i GroupLeadMasks(const unsigned char* bytes, size_t g,
                                           const CGroupCopy& copy, __m512i order, __m512i& last,
                                           __m512i transpose, __m512i& least, size_t& read) {
  read = g + 1;
  const __m512i none = _mm512_setzero_si512();
  if (copying && g >= copy.first && g < copy.groups) {
    const CCopiedBlocks blocks{bytes + g * kGroupBytes, copy.lines + (g - copy.first) * kGroupBytes,
                               order, &last};
    return LeadMasksOf<true>(blocks, transpose, none, least);
  }
  return LeadMasks<true>(bytes + g * kGroupBytes, transpose, none, least);
}

// Fewer groups than this that the index lies past are walked one by one: a run
// counted blind ends in lane sums that cost more than the groups' own counts.
constexpr size_t kCountedGroupsMin = 4;

// The walk to an index's constants, loaded once per walk.
struct CIndexConstants {
  __m512i transpose;
  __m512i odd;
  __m512i one;
};

// The pairs of one group from its lead masks, with each lane's carry in (`ins`,
// all ones or zero), lane by lane; `outs` (lane 7 the carry in, all ones or zero)
// becomes the group's. False, with `outs` kept, when `leave` is not 0 (a NUL) or
// a block is lead bytes only. A carry only moves the first run of lead bytes of a
// block, whose pairs it shifts by one byte: the xor with that run under the carry
// in puts them right, so no carry passes from block to block inside a group.
ZORNA_AVX512 inline bool LanePairs(__m512i lead, __mmask64 leave, const CIndexConstants& c,
                                   __m512i& outs, __m512i& fixed, __m512i& ins) {
  const __m512i next = _mm512_add_epi64(lead, c.one);
  // One branch for both: a NUL and a lane of lead bytes only, tested in the mask
  // registers (a move out of them is slow).
  if (!_kortestz_mask64_u8(leave, _mm512_testn_epi64_mask(next, next))) return false;
  const __m512i pairs = _mm512_ternarylogic_epi64(
      _mm512_sub_epi64(_mm512_or_si512(_mm512_add_epi64(lead, lead), c.odd), lead), c.odd, lead,
      0x28);
  const __m512i groupOuts = _mm512_maskz_srai_epi64(kAllLanes, pairs, 63);
  ins = _mm512_maskz_alignr_epi64(kAllLanes, groupOuts, outs, 7);
  outs = groupOuts;
  // lead & ~next is the first run of each lane.
  fixed = _mm512_xor_si512(pairs, _mm512_ternarylogic_epi64(lead, next, ins, 0x20));
  return true;
}

// Not a trail: neither after a pair's lead nor the lane's first byte after a carry.
ZORNA_AVX512 inline __m512i StartsOf(__m512i fixed, __m512i ins, const CIndexConstants& c) {
  return _mm512_ternarylogic_epi64(_mm512_maskz_slli_epi64(kAllLanes, fixed, 1), ins, c.one, 0x07);
}

// The starts in a group's lanes.
ZORNA_AVX512 inline uint64_t StartCount(__m512i starts) {
  // Each lane at most 64: one byte each, summed by one byte-difference sum.
  const __m128i packed = _mm512_maskz_cvtepi64_epi8(kAllLanes, _mm512_popcnt_epi64(starts));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_sad_epu8(packed, _mm_setzero_si128())));
}

// The byte offset in a group of start `n` of its lanes (n < StartCount).
ZORNA_AVX512 inline size_t StartAt(__m512i starts, uint64_t n) {
  alignas(64) uint64_t laneStarts[kGroup];
  _mm512_store_si512(laneStarts, starts);
  size_t lane = 0;
  for (;; ++lane) {
    const uint64_t inLane = static_cast<uint64_t>(_mm_popcnt_u64(laneStarts[lane]));
    if (n < inLane) break;
    n -= inLane;
  }
  return 64 * lane + _tzcnt_u64(_pdep_u64(uint64_t{1} << n, laneStarts[lane]));
}

// The groups from group `from` of a walk over groups at text byte `base` (a line
// start) that it copies into `part`, which begins at text byte `begin`: only the
// first walk over groups after that byte copies, while the groups fit. Its first
// line also takes bytes before its group, so it starts a group later when those
// would lie before the part or the text.
CGroupCopy GroupCopyAt(const PartCopy& part, size_t begin, size_t base, size_t from,
                       size_t groups) {
  const size_t at = base + from * kGroupBytes - begin;
  if (part.from != part.to || part.capacity < at) return {};
  const unsigned shift = static_cast<unsigned>(reinterpret_cast<uintptr_t>(part.bytes + at) % 64);
  const size_t first = at < 64 ? 1 : 0;
  return {part.bytes + at + first * kGroupBytes - shift, from + first,
          std::min(groups, from + (part.capacity - at) / kGroupBytes), shift};
}

// Records in `part` the groups copied as `copy` says, `read` groups read.
void NoteCopied(PartCopy& part, const CGroupCopy& copy, size_t read, size_t begin, size_t base) {
  const size_t copied = std::min(read, copy.groups);
  if (copied <= copy.first) return;
  part.from = base + copy.first * kGroupBytes - copy.shift - begin;
  part.to = base + copied * kGroupBytes - copy.shift - begin;
}

// GroupCopyAt for the walk over groups at `bytes`, with the order that takes its
// lines across two blocks and the block before its first group.
ZORNA_AVX512 inline CGroupCopy StartCopy(const PartCopy& part, size_t begin,
                                         const unsigned char* bytes, size_t base, size_t from,
                                         size_t groups, __m512i& order, __m512i& last) {
  const CGroupCopy copy = GroupCopyAt(part, begin, base, from, groups);
  if (copy.first >= copy.groups) return copy;
  // Byte j of a line: byte j - shift of the block, from the block before below 0.
  const __m512i bytesInOrder = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
      40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
      17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  order = _mm512_add_epi8(bytesInOrder, _mm512_set1_epi8(static_cast<char>(64 - copy.shift)));
  last = _mm512_loadu_si512(bytes + copy.first * kGroupBytes - 64);
  return copy;
}

// Whole groups of `bytes` (at byte `base` of the text; `groups` at most) while
// none holds a NUL (when `open`) or a block of lead bytes only, so the group that
// holds character `t.ahead` (counted from the first start at or after `bytes`,
// `carry` in) picks it from its lanes, and the next one sought goes on from there.
// No group holds more than 512 starts, so while `t.ahead` lies that far past a run
// of groups (kCountedGroupsMin and more) their count waits in the vector and the
// walk takes no branch on it. `t.ahead` moves past the groups walked, up to the
// group that holds the last character found. With `part`, the groups after the
// first character sought are copied into it as GroupCopyAt says.
template <bool open, bool copying>
ZORNA_AVX512 inline CGroupStop GroupsToIndex(const unsigned char* bytes, size_t base, size_t groups,
                                             CTargets& t, uint64_t carry, PartCopy* part) {
  const CIndexConstants c = {_mm512_load_si512(kTransposeOrder.bytes),
                             _mm512_set1_epi64(static_cast<long long>(kOddBits)),
                             _mm512_set1_epi64(1)};
  __m512i outs = _mm512_set1_epi64(-static_cast<long long>(carry));
  __m512i starts = _mm512_setzero_si512();
  CGroupStop stop;
  size_t read = 0;
  CGroupCopy copy;
  __m512i order = _mm512_setzero_si512();
  __m512i last = order;
  if (copying && t.found.offset != kNone) {
    copy = StartCopy(*part, t.found.offset, bytes, base, 0, groups, order, last);
  }
  size_t g = 0;
  while (g < groups) {
    const size_t past = static_cast<size_t>(std::min<uint64_t>(groups - g, t.ahead / kGroupBytes));
    if (past >= kCountedGroupsMin) {
      // A lane's starts are its 64 bytes less its trails: its pairs with the carry
      // in, less the one whose trail is in the next lane, plus the carry in. Those
      // two cancel from lane to lane, so only the groups' first carry in and last
      // carry out are left.
      const uint64_t carryIn = LastCarry(outs);
      __m512i trails = _mm512_setzero_si512();
      size_t done = 0;
      // Lead masks a group ahead, as in WalkGroups.
      __m512i least;
      __m512i lead = GroupLeadMasks<copying>(bytes, g, copy, order, last, c.transpose, least, read);
      for (; done < past; ++done) {
        const __m512i groupLead = lead;
        const __mmask64 nul = open ? _mm512_testn_epi8_mask(least, least) : 0;
        if (done + 1 < past) {
          lead = GroupLeadMasks<copying>(bytes, g + done + 1, copy, order, last, c.transpose, least,
                                         read);
        }
        __m512i fixed;
        __m512i ins;
        if (!LanePairs(groupLead, nul, c, outs, fixed, ins)) break;
        trails = _mm512_add_epi64(trails, _mm512_popcnt_epi64(fixed));
      }
      t.ahead -= done * kGroupBytes - LaneSum(trails) + LastCarry(outs) - carryIn;
      g += done;
      if (done < past) break;
      continue;
    }
    const __m512i before = outs;
    __m512i least;
    const __m512i lead =
        GroupLeadMasks<copying>(bytes, g, copy, order, last, c.transpose, least, read);
    const __mmask64 nul = open ? _mm512_testn_epi8_mask(least, least) : 0;
    __m512i fixed;
    __m512i ins;
    if (!LanePairs(lead, nul, c, outs, fixed, ins)) break;
    starts = StartsOf(fixed, ins, c);
    const uint64_t here = StartCount(starts);
    while (t.ahead < here) {
      if (t.Take(base + g * kGroupBytes + StartAt(starts, t.ahead))) {
        stop.done = true;
        stop.bytes = g * kGroupBytes;
        stop.carry = LastCarry(before);
        if (copying) NoteCopied(*part, copy, read, t.found.offset, base);
        return stop;
      }
      // The first character sought: the groups after this one are the part's.
      if (copying) copy = StartCopy(*part, t.found.offset, bytes, base, g + 1, groups, order, last);
    }
    t.ahead -= here;
    ++g;
  }
  stop.bytes = g * kGroupBytes;
  stop.carry = LastCarry(outs);
  if (copying) NoteCopied(*part, copy, read, t.found.offset, base);
  return stop;
}

// Where the walk to an index left a short group: with the last character sought
// found (`done`), or past the `end` bytes it walked (up to a NUL), `carry` as in
// CountPairs. `walked` false: the group has a lane of lead bytes only, for the
// block walk.
struct CShortStop {
  bool walked = false;
  bool done = false;
  size_t end = 0;
  uint64_t carry = 0;
};

// The next `size` bytes (at byte `base` of the text; up to a group) in one group
// step: the end of a text, or a group that holds a NUL (when `open`), which ends
// the text there.
ZORNA_AVX512 inline CShortStop ShortGroupToIndex(const unsigned char* bytes, size_t base,
                                                 size_t size, bool open, CTargets& t,
                                                 uint64_t carry) {
  const CIndexConstants c = {_mm512_load_si512(kTransposeOrder.bytes),
                             _mm512_set1_epi64(static_cast<long long>(kOddBits)),
                             _mm512_set1_epi64(1)};
  const CShortBlocks blocks{bytes, size};
  __m512i least;
  const __m512i lead = LeadMasksOf<true>(blocks, c.transpose, _mm512_setzero_si512(), least);
  CShortStop stop;
  stop.end = size;
  if (open && _mm512_testn_epi8_mask(least, least) != 0) {
    for (size_t k = 0; k < kGroup; ++k) {
      const __m512i v = blocks(k);
      if (const uint64_t nuls = _mm512_testn_epi8_mask(v, v); nuls != 0) {
        stop.end = 64 * k + _tzcnt_u64(nuls);
        break;
      }
    }
  }
  // The bytes past the end (the NUL's or the stand-ins) only follow the starts counted.
  __m512i outs = _mm512_set1_epi64(-static_cast<long long>(carry));
  __m512i fixed;
  __m512i ins;
  if (!LanePairs(lead, 0, c, outs, fixed, ins)) return stop;
  stop.walked = true;
  const __m512i laneStart = _mm512_set_epi64(448, 384, 320, 256, 192, 128, 64, 0);
  const __m512i inLane = _mm512_maskz_min_epi64(
      kAllLanes,
      _mm512_maskz_max_epi64(
          kAllLanes,
          _mm512_sub_epi64(_mm512_set1_epi64(static_cast<long long>(stop.end)), laneStart),
          _mm512_setzero_si512()),
      _mm512_set1_epi64(64));
  // A shift by 64 leaves no bit, so a whole lane keeps all of them.
  const __m512i starts = _mm512_maskz_andnot_epi64(
      kAllLanes, _mm512_maskz_sllv_epi64(kAllLanes, _mm512_set1_epi64(-1), inLane),
      StartsOf(fixed, ins, c));
  const uint64_t here = StartCount(starts);
  while (t.ahead < here) {
    if (t.Take(base + StartAt(starts, t.ahead))) {
      stop.done = true;
      return stop;
    }
  }
  t.ahead -= here;
  stop.carry = LastCarry(outs);
  return stop;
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

// Whole groups, each counted exactly, the character picked from the group that
// holds it; block by block through a group the group walk leaves (a NUL, lead
// bytes only) and the last bytes, by masked loads.
ZORNA_AVX512 CIndexPair OffsetsOfIndices(const unsigned char* bytes, CIndexWalk& walk,
                                         uint64_t index, uint64_t gap, PartCopy* copy) {
  const CLeadTable table = LoadLeadTable();
  size_t pos = walk.offset;
  size_t size = walk.size;
  bool open = walk.open;
  CTargets t{index, index - walk.at, gap, size};
  uint64_t carry = walk.trail ? 1 : 0;  // pos holds the trail of a character begun before it
  while (pos < size) {
    // Whole groups start on a cache line (a load across two lines costs two): a
    // block step first over the bytes up to one, when a group follows them.
    size_t blockEnd = pos + (64 - reinterpret_cast<uintptr_t>(bytes + pos) % 64) % 64;
    if (blockEnd == pos || size - pos < blockEnd - pos + kGroupBytes) {
      const size_t groups = (size - pos) / kGroupBytes;
      if (groups != 0) {
        // The part's groups are copied as they are read.
        const CGroupStop stop =
            copy != nullptr
                ? (open ? GroupsToIndex<true, true>(bytes + pos, pos, groups, t, carry, copy)
                        : GroupsToIndex<false, true>(bytes + pos, pos, groups, t, carry, copy))
                : (open ? GroupsToIndex<true, false>(bytes + pos, pos, groups, t, carry, copy)
                        : GroupsToIndex<false, false>(bytes + pos, pos, groups, t, carry, copy));
        if (stop.done) {
          // The next walk starts again at this group, whose place is known before the
          // character's place in it: its loads need not wait for this answer.
          walk = {pos + stop.bytes, t.index - t.ahead, size, open, stop.carry != 0};
          return t.found;
        }
        pos += stop.bytes;
        carry = stop.carry;
        if (pos == size) break;
      }
      const size_t span = std::min(kGroupBytes, size - pos);
      const CShortStop part = ShortGroupToIndex(bytes + pos, pos, span, open, t, carry);
      if (part.walked) {
        if (part.end < span || pos + span == size) {
          size = pos + part.end;
          open = false;
        }
        if (part.done) {
          walk = {t.Last(), t.index, size, open, false};
          return t.found;
        }
        pos += part.end;
        carry = part.carry;
        continue;
      }
      blockEnd = pos + kGroupBytes;
    }
    while (pos < size && pos < blockEnd) {
      const size_t n = std::min({size_t{64}, size - pos, blockEnd - pos});
      uint64_t valid = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
      const __m512i v = _mm512_maskz_loadu_epi8(valid, bytes + pos);
      if (open) {
        const uint64_t nuls = _mm512_testn_epi8_mask(v, v) & valid;
        if (nuls != 0) {
          const uint64_t first = _tzcnt_u64(nuls);
          size = pos + first;
          valid &= (uint64_t{1} << first) - 1;
          open = false;
        } else if (pos + n == size) {
          open = false;
        }
      }
      const uint64_t lead = LeadBytes(v, table) & valid;
      const uint64_t trailIn = carry;
      const uint64_t pairs = BlockPairs(lead, carry);
      carry = (pairs >> (n - 1)) & 1;
      // A lead byte at the end pairs with nothing: its start counts, no trail follows.
      const uint64_t starts = ~((pairs << 1) | trailIn) & valid;
      const uint64_t here = static_cast<uint64_t>(_mm_popcnt_u64(starts));
      while (t.ahead < here) {
        if (t.Take(pos + _tzcnt_u64(_pdep_u64(uint64_t{1} << t.ahead, starts)))) {
          walk = {t.Last(), t.index, size, open, false};
          return t.found;
        }
      }
      t.ahead -= here;
      pos = std::min(pos + n, size);
    }
  }
  walk = {size, t.index - t.ahead, size, false, false};
  return t.found;
}

#endif

}  // namespace trov3vm::sjis_text::avx512
