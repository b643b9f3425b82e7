#include "vm/memory/sjis_text.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/sjis.h"

namespace trov3vm::sjis_text {

namespace {

constexpr size_t kBlock = 64;
constexpr uint64_t kEvenBits = 0x5555555555555555ull;

// Bit i: byte i of the block is a lead byte (0x81-0x9F, 0xE0-0xFF).
uint64_t LeadMask(const unsigned char* bytes) {
#if defined(__SSE2__)
  uint64_t mask = 0;
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi8(0x20);   // 0x81-0x9F flipped: 1..31
  const __m128i high = _mm_set1_epi8(0x5F);  // 0xE0-0xFF flipped: 96..127
  for (size_t i = 0; i < kBlock; i += 16) {
    const __m128i v =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), flip);
    const __m128i lead = _mm_or_si128(
        _mm_and_si128(_mm_cmpgt_epi8(v, zero), _mm_cmplt_epi8(v, low)), _mm_cmpgt_epi8(v, high));
    mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(lead))} << i;
  }
  return mask;
#else
  uint64_t mask = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    mask |= uint64_t{platform::sjis::IsLeadByte(bytes[i])} << i;
  }
  return mask;
#endif
}

// Character starts of one block, given whether its first byte is a trail. In a
// run of lead bytes that opens on a character start, every other byte is a lead
// and the rest are trails: adding a run's lowest bit clears the run, which
// sorts the runs by the parity of their first byte without a loop.
uint64_t BlockStarts(const unsigned char* bytes, bool carryIn, bool* carryOut) {
  const uint64_t lead = LeadMask(bytes) & ~uint64_t{carryIn};
  const uint64_t runStarts = lead & ~(lead << 1);
  const uint64_t oddStarts = runStarts & ~kEvenBits;
  const uint64_t evenRuns = (lead + oddStarts) & lead;
  const uint64_t pairs = (evenRuns & kEvenBits) | (lead & ~evenRuns & ~kEvenBits);
  *carryOut = (pairs >> 63) != 0;
  return ~((pairs << 1) | uint64_t{carryIn});
}

// The block at `start`; a short last block reads zeros (never a lead byte) past
// the end and has no character starts there.
uint64_t StartsAt(std::string_view text, size_t start, bool carryIn, bool* carryOut) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + start;
  const size_t left = text.size() - start;
  if (left >= kBlock) return BlockStarts(bytes, carryIn, carryOut);
  unsigned char tail[kBlock] = {};
  std::memcpy(tail, bytes, left);
  return BlockStarts(tail, carryIn, carryOut) & ((uint64_t{1} << left) - 1);
}

}  // namespace

size_t CountChars(std::string_view text) {
  size_t count = 0;
  bool carry = false;
  for (size_t start = 0; start < text.size(); start += kBlock) {
    count += static_cast<size_t>(std::popcount(StartsAt(text, start, carry, &carry)));
  }
  return count;
}

CForwardWalk::CForwardWalk(std::string_view text) : text_(text) {
  if (!text_.empty()) starts_ = StartsAt(text_, 0, false, &carry_);
}

// The walks run on locals and store once: the text's bytes are chars, which may
// alias the members, so the compiler would reload them after every byte read.
int64_t CForwardWalk::IndexAtOffset(size_t offset) {
  size_t blockStart = blockStart_;
  uint64_t charsBefore = charsBefore_;
  uint64_t starts = starts_;
  bool carry = carry_;
  while (offset - blockStart >= kBlock) {
    charsBefore += static_cast<uint64_t>(std::popcount(starts));
    blockStart += kBlock;
    starts = StartsAt(text_, blockStart, carry, &carry);
  }
  blockStart_ = blockStart;
  charsBefore_ = charsBefore;
  starts_ = starts;
  carry_ = carry;
  const size_t bit = offset - blockStart;
  if (((starts >> bit) & 1) == 0) return -1;
  const uint64_t below = starts & ((uint64_t{1} << bit) - 1);
  return static_cast<int64_t>(charsBefore + static_cast<uint64_t>(std::popcount(below)));
}

size_t CForwardWalk::OffsetOfIndex(uint64_t index) {
  const size_t size = text_.size();
  size_t blockStart = blockStart_;
  uint64_t charsBefore = charsBefore_;
  uint64_t starts = starts_;
  bool carry = carry_;
  size_t found = std::string_view::npos;
  while (blockStart < size) {
    const uint64_t here = static_cast<uint64_t>(std::popcount(starts));
    if (index < charsBefore + here) {
      uint64_t left = starts;
      for (uint64_t skip = index - charsBefore; skip != 0; --skip) left &= left - 1;
      found = blockStart + static_cast<size_t>(std::countr_zero(left));
      break;
    }
    charsBefore += here;
    blockStart += kBlock;
    starts = blockStart < size ? StartsAt(text_, blockStart, carry, &carry) : 0;
  }
  blockStart_ = blockStart;
  charsBefore_ = charsBefore;
  starts_ = starts;
  carry_ = carry;
  return found;
}

}  // namespace trov3vm::sjis_text
