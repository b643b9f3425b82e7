// The bit counts of the block-wise character count (sjis_text.h). The build takes
// the popcount instruction where it has one and byte lanes elsewhere; both stay
// here so that tests hold each to the byte walk whichever the build takes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trov3vm::sjis_text::blocks {

// One popcount per word: the instruction, or the compiler's library call without it.
class CPopcountTotal {
 public:
  void Add(uint64_t bits) { total_ += static_cast<uint64_t>(std::popcount(bits)); }
  uint64_t Total() const { return total_; }

 private:
  uint64_t total_ = 0;
};

// Bit counts that pile up in eight byte lanes and are summed once in a while:
// without the instruction a full count per word costs more than the block's masks.
class CLaneTotal {
 public:
  void Add(uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555ull;
    bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
    lanes_ += (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    if (++pending_ == kWordsPerFold) Fold();
  }
  uint64_t Total() {
    Fold();
    return total_;
  }

 private:
  // A lane gains at most 8 per word and must stay below 256.
  static constexpr unsigned kWordsPerFold = 31;
  static_assert(kWordsPerFold * 8 <= 0xFF);
  static_assert(kWordsPerFold * 8 * 8 <= 0xFFFF);

  // The eight lanes together pass a byte (up to 1,984), so they are paired into
  // four 16-bit lanes before the multiply sums them into its top lane.
  void Fold() {
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
    const uint64_t pairs = (lanes_ & kEvenBytes) + ((lanes_ >> 8) & kEvenBytes);
    total_ += (pairs * 0x0001000100010001ull) >> 48;
    lanes_ = 0;
    pending_ = 0;
  }

  uint64_t lanes_ = 0;
  unsigned pending_ = 0;
  uint64_t total_ = 0;
};

#if defined(__POPCNT__)
using CBitTotal = CPopcountTotal;
#else
using CBitTotal = CLaneTotal;
#endif

// CountChars with the given bit count; made for both.
template <class Total>
size_t CountChars(std::string_view text);

}  // namespace trov3vm::sjis_text::blocks
