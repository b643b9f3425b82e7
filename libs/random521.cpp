#include "libs/random521.h"

#include <cstddef>

namespace libs {

void SeedRandom521(uint32_t seed, MathRandomState& state) {
  auto& x = state.words;
  // u carries over from one word to the next: each word holds the top bits of
  // the last 32 steps of the congruential sequence.
  uint32_t u = 0;
  for (int i = 0; i <= 16; ++i) {
    for (int bit = 0; bit < 32; ++bit) {
      seed = seed * 1566083941u + 1u;
      u = (u >> 1) | (seed & 0x80000000u);
    }
    x[i] = u;
  }
  x[16] = (x[16] << 23) ^ (x[0] >> 9) ^ x[15];
  for (int i = 17; i <= 520; ++i) x[i] = (x[i - 17] << 23) ^ (x[i - 16] >> 9) ^ x[i - 1];
  for (int pass = 0; pass < 3; ++pass) RegenerateRandom521(state);
  state.index = 520;
}

void RegenerateRandom521(MathRandomState& state) {
  auto& x = state.words;
  for (int i = 0; i < 32; ++i) x[i] ^= x[i + 489];
  // ORDER: each x[i - 32] is already the new word.
  for (int i = 32; i <= 520; ++i) x[i] ^= x[i - 32];
}

uint32_t NextRandom521(MathRandomState& state) {
  // An index outside the table (a state record written by hand) starts a new pass.
  if (++state.index >= 521 || state.index < 0) {
    RegenerateRandom521(state);
    state.index = 0;
  }
  return state.words[static_cast<size_t>(state.index)];
}

float NextRandom521Float(MathRandomState& state) {
  return static_cast<float>(static_cast<double>(NextRandom521(state)) / 4294967295.0);
}

}  // namespace libs
