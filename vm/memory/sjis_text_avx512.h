// The AVX-512 path of the block-wise character walks (sjis_text.h), in a
// translation unit of its own whose functions alone are compiled for AVX-512 BW
// and VBMI, GFNI, VPOPCNTDQ and BMI2: call it only where
// platform::ActiveSimdLevel() says kAvx512.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/memory/sjis_text.h"
#include "vm/memory/sjis_text_avx2.h"

// Built wherever the AVX2 path is: the same processors, the same compilers.
#define ZORNA_SJIS_TEXT_AVX512 ZORNA_SJIS_TEXT_AVX2

namespace trov3vm::sjis_text::avx512 {

#if ZORNA_SJIS_TEXT_AVX512
// The two-byte characters whose lead lies in `blocks` whole 64-byte blocks;
// `carry` (0 or 1) goes in and out as "the next byte is a trail".
uint64_t CountPairs(const unsigned char* bytes, size_t blocks, uint64_t& carry);
// The same over the whole groups of 8 blocks before the first that holds the byte
// `stop`; `blocks` becomes the blocks walked.
uint64_t CountPairsBefore(const unsigned char* bytes, size_t& blocks, uint64_t& carry,
                          unsigned char stop);

// A walk to character indices in one pass, for sjis_text::CForwardWalk.
struct CIndexWalk {
  size_t offset = 0;   // a character start or, with `trail`, a trail byte; or the size
  uint64_t at = 0;     // the index of the first character that starts at or after offset
  size_t size = 0;     // bytes the text may span; the NUL's offset once it is found
  bool open = false;   // a NUL in [offset, size) may still end the text
  bool trail = false;  // offset holds the trail of a character begun before it
};
// Character `index` (at or after walk.at) and, when `gap` is not 0, character
// `index + gap`, found in one pass: the second search goes on from the first's
// group. `offset` is npos when the text is shorter; `then` is npos when the text
// ends at or before its character, or when `gap` reaches the bytes left after
// `offset` (no character is shorter than a byte). `walk` moves to the start of the
// group that holds the last character found, or to the end. With `copy` (not
// null), whole groups after the one that holds `offset` are copied as they are read.
struct CIndexPair {
  size_t offset = 0;
  size_t then = 0;
};
CIndexPair OffsetsOfIndices(const unsigned char* bytes, CIndexWalk& walk, uint64_t index,
                            uint64_t gap, PartCopy* copy);
#endif

}  // namespace trov3vm::sjis_text::avx512
