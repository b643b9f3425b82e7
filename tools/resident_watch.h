// A game's resident size over its own processor time, for a test or a soak that asks
// whether it stays flat. The first frames pay for what every frame needs (the device's
// and the driver's programs), and a busy machine stretches them over more of the
// clock: the size is taken once it has settled, and time is the game's, which a busy
// machine stretches less.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tools {

class ResidentWatch {
 public:
  // Settled: over the last `windowCpuSeconds` of the game's processor time the size
  // grew by at most `settledBytes` past the largest it had before.
  ResidentWatch(double windowCpuSeconds, int64_t settledBytes)
      : window_(windowCpuSeconds), settledBytes_(settledBytes) {}

  // One look at the game: its processor seconds and resident bytes (0: not read).
  void Add(double cpuSeconds, int64_t resident) {
    if (resident <= 0) return;
    samples_.push_back({cpuSeconds, resident});
    if (settled_ || cpuSeconds - samples_.front().cpu < 2 * window_) return;
    const int64_t before = LargestBetween(samples_.front().cpu, cpuSeconds - window_);
    const int64_t last = LargestBetween(cpuSeconds - window_, cpuSeconds + 1);
    if (last > before + settledBytes_) return;
    settled_ = true;
    settledAt_ = cpuSeconds;
    settledSize_ = std::max(before, last);
  }

  bool Settled() const { return settled_; }
  // The processor seconds at which it settled, and the largest size up to then.
  double SettledAt() const { return settledAt_; }
  int64_t SettledSize() const { return settledSize_; }
  // The processor seconds of the last look; 0 before the first.
  double Now() const { return samples_.empty() ? 0 : samples_.back().cpu; }
  // The largest size seen in the last `windowCpuSeconds`.
  int64_t LargestLately() const { return LargestBetween(Now() - window_, Now() + 1); }

 private:
  struct Sample {
    double cpu;
    int64_t resident;
  };

  // The largest size of the looks at processor seconds in [from, to).
  int64_t LargestBetween(double from, double to) const {
    int64_t largest = 0;
    for (const Sample& s : samples_)
      if (s.cpu >= from && s.cpu < to) largest = std::max(largest, s.resident);
    return largest;
  }

  double window_;
  int64_t settledBytes_;
  std::vector<Sample> samples_;
  bool settled_ = false;
  double settledAt_ = 0;
  int64_t settledSize_ = 0;
};

}  // namespace tools
