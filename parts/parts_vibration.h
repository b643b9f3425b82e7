// Shaking by noise: a part's shake goes into its motion offsets, the screen's into
// the sprite engine's view offset. The noise moves on every 33 ms and is the same
// for every owner at the same clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "parts/parts_motion.h"

namespace partsengine {

inline constexpr int32_t kVibrationTableSize = 1024;
using VibrationNoiseTable = std::array<float, kVibrationTableSize>;

// The X and Y tables every owner would fill from its own generator seeded with 0:
// being equal for all, they are filled once and shared.
const VibrationNoiseTable& VibrationNoiseX();
const VibrationNoiseTable& VibrationNoiseY();

// trunc(size x the noise at `clock`): within [-size/2, size/2].
int32_t VibrationNoise(const VibrationNoiseTable& table, int32_t clock, float size);

// The size list's noise at `clock`, sorting the list first; nothing before its first
// record begins (or when it is empty).
std::optional<int32_t> VibrationOffset(IntMotionList& sizes, const VibrationNoiseTable& table,
                                       int32_t clock);

// The whole-screen shake of the engine, on a clock of its own.
class ScreenVibration {
 public:
  static constexpr int32_t kSpeedupRate = 3;

  // {x size -> 0} and {y size -> 0} over the times, linear.
  void Add(int32_t xSize, int32_t ySize, int32_t beginTime, int32_t endTime);
  // Clock 0; the end time is the latest of both lists, at least 0.
  void Begin();
  // Advances the clock (x 3 while messages are skipped) and writes the view offset
  // when either list has begun.
  void Advance(int32_t step, bool messageSkip);
  // Both lists emptied, the view offset back to (0, 0).
  void End();
  bool IsRunning() const { return clock_ < endTime_; }
  int32_t EndTime() const { return endTime_; }
  int32_t Clock() const { return clock_; }

 private:
  friend class PartsStateImage;
  IntMotionList x_;
  IntMotionList y_;
  int32_t clock_ = 0;
  int32_t endTime_ = 0;
};

// The sprite engine's view offset; nothing without a sprite engine.
void SetSpriteViewOffset(int32_t x, int32_t y);

}  // namespace partsengine
