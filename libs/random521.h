// The 521-word generalised feedback shift register (x[n] = x[n-32] XOR x[n-521])
// behind the "Math" library's random numbers. The operations work on a state
// record passed to them, so other engines keep generators of their own.
#pragma once

#include <array>
#include <cstdint>

namespace libs {

struct MathRandomState {
  int32_t index = 520;  // position of the word last returned, 0 to 520
  std::array<uint32_t, 521> words{};
};

// Fills the table from a linear congruential sequence and mixes it three times;
// the next word returned is x[0] of a freshly regenerated table.
void SeedRandom521(uint32_t seed, MathRandomState& state);
void RegenerateRandom521(MathRandomState& state);
uint32_t NextRandom521(MathRandomState& state);
// The next word / 4294967295.0 as a float: 0.0 and 1.0 are both possible.
float NextRandom521Float(MathRandomState& state);

}  // namespace libs
