// The AVX2 path of the block-wise character walks (sjis_text.h), in a
// translation unit of its own whose functions alone are compiled for AVX2,
// POPCNT and BMI1: call it only where platform::ActiveSimdLevel() says kAvx2.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#define ZORNA_SJIS_TEXT_AVX2 1
#else
#define ZORNA_SJIS_TEXT_AVX2 0
#endif

namespace trov3vm::sjis_text::avx2 {

#if ZORNA_SJIS_TEXT_AVX2
// The two-byte characters whose lead lies in `blocks` whole 64-byte blocks;
// `carry` (0 or 1) goes in and out as "the next byte is a trail".
uint64_t CountPairs(const unsigned char* bytes, size_t blocks, uint64_t& carry);
// The same over the whole blocks before the first that holds the byte `stop`;
// `blocks` becomes the blocks walked.
uint64_t CountPairsBefore(const unsigned char* bytes, size_t& blocks, uint64_t& carry,
                          unsigned char stop);
// The same over the whole blocks before the first that holds a NUL (when `nul`)
// or whose characters would take those walked past `ahead`: a walk to the block
// that holds character `ahead`, counted from a character start at `bytes`.
uint64_t CountPairsUpTo(const unsigned char* bytes, size_t& blocks, uint64_t& carry, bool nul,
                        uint64_t ahead);
#endif

}  // namespace trov3vm::sjis_text::avx2
