#include "vm/memory/sjis_text.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/cpu.h"
#include "platform/sjis.h"
#include "vm/memory/sjis_text_avx2.h"
#include "vm/memory/sjis_text_avx512.h"
#include "vm/memory/sjis_text_blocks.h"

namespace trov3vm::sjis_text {

namespace {

using blocks::CBitTotal;

constexpr size_t kBlock = 64;
constexpr uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAull;

// Bit i: byte i of the block is a lead byte (0x81-0x9F, 0xE0-0xFF). The bytes
// xor 0xDF plus 0x21 put the lead bytes, and only those, above 64 as signed
// bytes: the xor joins their two ranges into 0x00-0x3E and turns them round so
// that the compare takes the moved bytes first (SSE2 compares overwrite their
// first operand, so the bound would need a copy).
#if defined(__SSE2__)
[[gnu::always_inline]] inline uint32_t LeadQuarter(const unsigned char* bytes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i moved =
      _mm_add_epi8(_mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0xDF))), _mm_set1_epi8(0x21));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(moved, _mm_set1_epi8(64))));
}
[[gnu::always_inline]] inline uint64_t LeadMask(const unsigned char* bytes) {
  const uint32_t low = LeadQuarter(bytes) | LeadQuarter(bytes + 16) << 16;
  const uint32_t high = LeadQuarter(bytes + 32) | LeadQuarter(bytes + 48) << 16;
  return low | uint64_t{high} << 32;
}
#else
uint64_t LeadMask(const unsigned char* bytes) {
  uint64_t mask = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    mask |= uint64_t{platform::sjis::IsLeadByte(bytes[i])} << i;
  }
  return mask;
}
#endif

// The lead bytes of one block's two-byte characters; `carry` (0 or 1): the block
// opens with a trail byte. A run of lead bytes that opens on a character start
// pairs up from its first byte: (lead << 1 | odd) - lead leaves a run that starts
// on an odd bit at its odd bits and one that starts on an even bit at its even
// bits, which the xor and the mask turn into the run's pair leads, without a loop.
// Bit 63 is the next carry.
[[gnu::always_inline]] inline uint64_t PairLeads(uint64_t lead, uint64_t carry) {
  lead &= ~carry;
  return ((((lead << 1) | kOddBits) - lead) ^ kOddBits) & lead;
}

// Sums one bit count over three words (`sum` gets their low bits, the result
// their carries), so four blocks need one full count instead of four.
[[gnu::always_inline]] inline uint64_t AddCarrySave(uint64_t& sum, uint64_t a, uint64_t b) {
  const uint64_t half = sum ^ a;
  const uint64_t carries = (sum & a) | (half & b);
  sum = half ^ b;
  return carries;
}

// One block's pairs, the carry going in and out.
[[gnu::always_inline]] inline uint64_t BlockPairs(const unsigned char* bytes, uint64_t& in) {
  const uint64_t pairs = PairLeads(LeadMask(bytes), in);
  in = pairs >> 63;
  return pairs;
}

constexpr size_t kLanes = 4;

// The two-byte characters whose lead lies in `blocks` whole blocks; `carry` goes
// in and out as "the next byte is a trail". Each block waits for the last one's
// carry, so four stretches of the text are walked side by side, each from a
// carry of 0; a stretch whose real carry is 1 differs from its walk only up to
// its first block that is not lead bytes throughout (a carry only moves the
// first run of lead bytes of a block): those blocks are walked again with both
// carries until the two agree, and the difference is added.
template <class Total>
uint64_t CountPairs(const unsigned char* bytes, size_t blocks, uint64_t& carry) {
  uint64_t ones = 0;
  uint64_t twos = 0;
  Total fours;
  Total rest;
  Total less;  // pairs of the fix-ups' walks from a carry of 0
  if (blocks < 4 * kLanes) {
    for (size_t b = 0; b < blocks; ++b) rest.Add(BlockPairs(bytes + b * kBlock, carry));
    return rest.Total();
  }
  const size_t stretch = blocks / kLanes;
  const size_t apart = stretch * kBlock;
  uint64_t in[kLanes] = {carry, 0, 0, 0};
  for (const unsigned char* at = bytes; at < bytes + apart; at += kBlock) {
    const uint64_t first = BlockPairs(at, in[0]);
    const uint64_t second = BlockPairs(at + apart, in[1]);
    const uint64_t twosA = AddCarrySave(ones, first, second);
    const uint64_t third = BlockPairs(at + 2 * apart, in[2]);
    const uint64_t fourth = BlockPairs(at + 3 * apart, in[3]);
    const uint64_t twosB = AddCarrySave(ones, third, fourth);
    fours.Add(AddCarrySave(twos, twosA, twosB));
  }
  rest.Add(ones);
  rest.Add(twos);  // twice: each of its bits stands for two
  rest.Add(twos);
  // The last stretch takes the blocks left over.
  for (size_t b = kLanes * stretch; b < blocks; ++b) {
    rest.Add(BlockPairs(bytes + b * kBlock, in[kLanes - 1]));
  }
  uint64_t real = in[0];
  for (size_t lane = 1; lane < kLanes; ++lane) {
    const size_t end = lane + 1 == kLanes ? blocks : (lane + 1) * stretch;
    uint64_t withReal = real;
    uint64_t withZero = 0;
    for (size_t b = lane * stretch; b < end && withReal != withZero; ++b) {
      rest.Add(BlockPairs(bytes + b * kBlock, withReal));
      less.Add(BlockPairs(bytes + b * kBlock, withZero));
    }
    real = withReal != withZero ? withReal : in[lane];
  }
  carry = real;
  return 4 * fours.Total() + rest.Total() - less.Total();
}

// CountPairs on the path the processor level chooses.
uint64_t CountBlockPairs(const unsigned char* bytes, size_t blocks, uint64_t& carry) {
#if ZORNA_SJIS_TEXT_AVX2
  switch (platform::ActiveSimdLevel()) {
    case platform::SimdLevel::kAvx512:
      return avx512::CountPairs(bytes, blocks, carry);
    case platform::SimdLevel::kAvx2:
      return avx2::CountPairs(bytes, blocks, carry);
    case platform::SimdLevel::kSse2:
      break;
  }
#endif
  return CountPairs<CBitTotal>(bytes, blocks, carry);
}

// CountBlockPairs over the whole blocks before the first that holds the byte
// `stop`; `blocks` becomes those walked. The vector paths look for the byte as
// they go (AVX-512 by groups of eight blocks, which may leave some before the
// stop unwalked); the plain one searches for it first.
uint64_t CountBlockPairsBefore(const unsigned char* bytes, size_t& blocks, uint64_t& carry,
                               unsigned char stop) {
#if ZORNA_SJIS_TEXT_AVX2
  switch (platform::ActiveSimdLevel()) {
    case platform::SimdLevel::kAvx512:
      return avx512::CountPairsBefore(bytes, blocks, carry, stop);
    case platform::SimdLevel::kAvx2:
      return avx2::CountPairsBefore(bytes, blocks, carry, stop);
    case platform::SimdLevel::kSse2:
      break;
  }
#endif
  if (const void* found = std::memchr(bytes, stop, blocks * kBlock); found != nullptr) {
    blocks = static_cast<size_t>(static_cast<const unsigned char*>(found) - bytes) / kBlock;
  }
  return CountPairs<CBitTotal>(bytes, blocks, carry);
}

constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// The set bits of each byte of `bits`, in that byte.
uint64_t ByteBitCounts(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ull;
  bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
  return (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
}

// The set bits of `bits`: without the popcount instruction (the plain build has
// none) std::popcount is a library call.
uint64_t CountBits(uint64_t bits) {
  return (ByteBitCounts(bits) * kEveryByte) >> 56;
}

// The index of the `n`th set bit of `bits` (n < popcount): the byte that holds
// it from the bytes' running counts, then the bit in that byte.
unsigned SelectBit(uint64_t bits, uint64_t n) {
  const uint64_t running = ByteBitCounts(bits) * kEveryByte;  // byte k: bits in bytes 0-k
  // Bit 7 of each byte whose running count passes n (every count is below 128).
  const uint64_t past =
      ((running | 0x8080808080808080ull) - (n + 1) * kEveryByte) & 0x8080808080808080ull;
  const unsigned byte = static_cast<unsigned>(std::countr_zero(past)) / 8;
  const uint64_t before = byte == 0 ? 0 : (running >> (8 * byte - 8)) & 0xFF;
  uint64_t inByte = (bits >> (8 * byte)) & 0xFF;
  for (uint64_t k = n - before; k != 0; --k) inByte &= inByte - 1;
  return 8 * byte + static_cast<unsigned>(std::countr_zero(inByte));
}

// CountBlockPairsUpTo on the plain path: the NUL searched for over the bytes the
// walk can reach (a character is at most two bytes), blocks that cannot pass
// `ahead` (a block holds at most 64 characters) side by side as often as enough
// of them are left, then block by block with the count checked.
template <class Total>
uint64_t CountPairsUpTo(const unsigned char* bytes, size_t& blocks, uint64_t& carry, bool nul,
                        uint64_t ahead) {
  if (nul) {
    const size_t whole = blocks * kBlock;
    const size_t reach =
        ahead < whole / 2 ? std::min(whole, static_cast<size_t>(2 * ahead) + 2 * kBlock) : whole;
    if (const void* found = std::memchr(bytes, 0, reach); found != nullptr) {
      blocks = static_cast<size_t>(static_cast<const unsigned char*>(found) - bytes) / kBlock;
    }
  }
  size_t walked = 0;
  uint64_t pairs = 0;
  uint64_t in = carry;
  uint64_t chars = 0;  // characters that start in the blocks walked
  for (;;) {
    const size_t safe =
        static_cast<size_t>(std::min<uint64_t>(blocks - walked, (ahead - chars) / kBlock));
    if (safe < 4 * kLanes) break;
    uint64_t out = in;
    const uint64_t stepPairs = CountPairs<Total>(bytes + kBlock * walked, safe, out);
    chars += kBlock * safe - stepPairs + out - in;
    pairs += stepPairs;
    walked += safe;
    in = out;
  }
  for (; walked < blocks; ++walked) {
    uint64_t out = in;
    const uint64_t blockPairs = CountBits(BlockPairs(bytes + kBlock * walked, out));
    const uint64_t blockChars = kBlock - blockPairs + out - in;
    if (chars + blockChars > ahead) break;
    chars += blockChars;
    pairs += blockPairs;
    in = out;
  }
  blocks = walked;
  carry = in;
  return pairs;
}

// CountBlockPairs over the whole blocks before the first that holds a NUL (when
// `nul`) or whose characters would take those walked past `ahead`, counted from
// a character start: a walk to the block that holds character `ahead`. AVX-512
// walks to an index by a path of its own and takes the AVX2 one here.
uint64_t CountBlockPairsUpTo(const unsigned char* bytes, size_t& blocks, uint64_t& carry, bool nul,
                             uint64_t ahead) {
#if ZORNA_SJIS_TEXT_AVX2
  if (platform::ActiveSimdLevel() != platform::SimdLevel::kSse2) {
    return avx2::CountPairsUpTo(bytes, blocks, carry, nul, ahead);
  }
#endif
  return CountPairsUpTo<CBitTotal>(bytes, blocks, carry, nul, ahead);
}

// The lead mask of the `left` (< 64) bytes at `bytes`; zeros, never lead bytes,
// fill the block.
uint64_t ShortLeadMask(const unsigned char* bytes, size_t left) {
  unsigned char tail[kBlock] = {};
  std::memcpy(tail, bytes, left);
  return LeadMask(tail);
}

// The count of `size` bytes whose first `done` (whole blocks) hold `pairs` and
// end with `carry`, with the given block step for the rest; the tail is counted here.
template <uint64_t (*Pairs)(const unsigned char*, size_t, uint64_t&)>
size_t CountRest(const unsigned char* bytes, size_t size, size_t done, uint64_t pairs,
                 uint64_t carry) {
  pairs += Pairs(bytes + done, (size - done) / kBlock, carry);
  const size_t left = (size - done) % kBlock;
  if (left != 0) {
    const uint64_t leads = PairLeads(ShortLeadMask(bytes + size - left, left), carry);
    pairs += CountBits(leads);
    carry = (leads >> (left - 1)) & 1;
  }
  // A lead byte at the very end pairs with nothing: it is a character itself.
  return size - static_cast<size_t>(pairs) + static_cast<size_t>(carry);
}

template <uint64_t (*Pairs)(const unsigned char*, size_t, uint64_t&)>
size_t CountCharsBy(std::string_view text) {
  return CountRest<Pairs>(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0, 0,
                          0);
}

}  // namespace

namespace blocks {

template <class Total>
size_t CountChars(std::string_view text) {
  return CountCharsBy<CountPairs<Total>>(text);
}

template size_t CountChars<CPopcountTotal>(std::string_view text);
template size_t CountChars<CLaneTotal>(std::string_view text);

}  // namespace blocks

size_t CountChars(std::string_view text) {
  return CountCharsBy<CountBlockPairs>(text);
}

namespace {

// Whole blocks from the start of `bytes` without the byte `stop`: their size,
// pairs and carry out.
struct CStopWalk {
  size_t done = 0;
  uint64_t pairs = 0;
  uint64_t carry = 0;
};

CStopWalk WalkBefore(std::string_view bytes, unsigned char stop) {
  CStopWalk walk;
  size_t blocks = bytes.size() / kBlock;
  walk.pairs = CountBlockPairsBefore(reinterpret_cast<const unsigned char*>(bytes.data()), blocks,
                                     walk.carry, stop);
  walk.done = blocks * kBlock;
  return walk;
}

}  // namespace

size_t CountCharsBeforeNul(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const CStopWalk walk = WalkBefore(bytes, 0);
  const void* nul = std::memchr(data + walk.done, 0, bytes.size() - walk.done);
  const size_t end = nul != nullptr
                         ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - data)
                         : bytes.size();
  return CountRest<CountBlockPairs>(data, end, walk.done, walk.pairs, walk.carry);
}

CharsBefore SkipCharsWithout(std::string_view text, unsigned char byte) {
  const CStopWalk walk = WalkBefore(text, byte);
  // A pair across the end of the walk counts as a character before it.
  return {std::min(walk.done + walk.carry, text.size()), walk.done - walk.pairs + walk.carry};
}

bool CCharStarts::At(size_t offset) {
  size_t from = offset;
  while (from > asked_ && platform::sjis::IsLeadByte(static_cast<unsigned char>(text_[from - 1]))) {
    --from;
  }
  const size_t runStart = from == asked_ ? runStart_ : from;
  asked_ = offset;
  runStart_ = runStart;
  return (offset - runStart) % 2 == 0;
}

CForwardWalk::Span CForwardWalk::OffsetsOfIndices(uint64_t index, uint64_t gap, PartCopy* copy) {
#if ZORNA_SJIS_TEXT_AVX512
  if (platform::ActiveSimdLevel() == platform::SimdLevel::kAvx512) {
    avx512::CIndexWalk walk{offset_, index_, text_.size(), openEnd_, trail_};
    const avx512::CIndexPair found = avx512::OffsetsOfIndices(
        reinterpret_cast<const unsigned char*>(text_.data()), walk, index, gap, copy);
    text_ = text_.substr(0, walk.size);
    offset_ = walk.offset;
    index_ = walk.at;
    openEnd_ = walk.open;
    trail_ = walk.trail;
    return {found.offset, found.then};
  }
#endif
  (void)copy;
  const size_t begin = OffsetOfIndex(index);
  if (begin == std::string_view::npos || gap == 0 || gap >= text_.size() - begin) {
    return {begin, std::string_view::npos};
  }
  return {begin, OffsetOfIndex(index + gap)};
}

// Runs on locals and stores once: the text's bytes are chars, which may alias the
// members, so the compiler would reload them after every byte read.
size_t CForwardWalk::OffsetOfIndex(uint64_t index) {
#if ZORNA_SJIS_TEXT_AVX512
  if (platform::ActiveSimdLevel() == platform::SimdLevel::kAvx512) {
    return OffsetsOfIndices(index, 0).begin;
  }
#endif
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  // A trail is never the NUL: the walk that left it had read the byte.
  if (trail_) {
    ++offset_;
    trail_ = false;
  }
  size_t size = text_.size();
  size_t offset = offset_;
  uint64_t at = index_;
  bool open = openEnd_;
  size_t found = std::string_view::npos;
  // Settles whether a NUL lies in the next `span` bytes; one past a stretch to
  // walk, as a lead byte at its end would otherwise take the NUL for its trail.
  const auto endWithin = [&](size_t span) {
    const size_t window = std::min(span, size - offset);
    const void* nul = std::memchr(bytes + offset, 0, window);
    if (nul != nullptr) {
      size = static_cast<size_t>(static_cast<const unsigned char*>(nul) - bytes);
      open = false;
    } else if (window == size - offset) {
      open = false;
    }
  };
  while (offset < size) {
    const uint64_t ahead = index - at;
    const size_t left = size - offset;
    // A block holds at most 64 characters, so the one sought lies past the next
    // block while 64 or more are ahead; the walk stops before the block that
    // holds it, or before a NUL.
    if (size_t blocks = left / kBlock; blocks != 0 && ahead >= kBlock) {
      uint64_t carry = 0;
      const uint64_t pairs = CountBlockPairsUpTo(bytes + offset, blocks, carry, open, ahead);
      if (blocks != 0) {
        at += blocks * kBlock - pairs + carry;
        const size_t next = offset + blocks * kBlock;
        if (open && carry != 0 && next < size && bytes[next] == 0) {
          // The lead byte before the NUL is a character of its own: the count holds.
          size = next;
          open = false;
        }
        offset = std::min(next + static_cast<size_t>(carry), size);
        continue;
      }
    }
    if (open) {
      endWithin(kBlock + 1);
      if (!open) continue;
    }
    const size_t span = std::min(left, kBlock);
    const uint64_t lead =
        left >= kBlock ? LeadMask(bytes + offset) : ShortLeadMask(bytes + offset, left);
    const uint64_t leads = PairLeads(lead, 0);
    const uint64_t spanBits = span == kBlock ? ~uint64_t{0} : (uint64_t{1} << span) - 1;
    const uint64_t starts = ~(leads << 1) & spanBits;
    const uint64_t here = CountBits(starts);
    if (ahead < here) {
      offset += SelectBit(starts, ahead);
      at = index;
      found = offset;
      break;
    }
    at += here;
    offset = std::min(offset + span + static_cast<size_t>(leads >> 63), size);
  }
  text_ = text_.substr(0, size);
  offset_ = offset;
  index_ = at;
  openEnd_ = open;
  return found;
}

size_t CForwardWalk::Size() {
  if (openEnd_) {
    const void* nul = std::memchr(text_.data() + offset_, 0, text_.size() - offset_);
    if (nul != nullptr)
      text_ = text_.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text_.data()));
    openEnd_ = false;
  }
  return text_.size();
}

}  // namespace trov3vm::sjis_text
