// The process's one millisecond clock. Engine code reads time only through here,
// so tests can replace it with a virtual clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>

namespace platform {

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds since an arbitrary start; 64-bit so it never wraps.
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

// A clock that moves only when told to; SleepMs advances it instead of waiting.
class VirtualClock : public IClock {
 public:
  explicit VirtualClock(uint64_t startMs = 0) : now_(startMs) {}
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  void Advance(uint64_t ms);
  void Set(uint64_t ms);

 private:
  std::mutex lock_;
  uint64_t now_;
};

// Milliseconds since the process started (monotonic), from the current clock.
uint64_t NowMs();
void SleepMs(uint32_t ms);

// The host's calendar: the local date and time now. Not the process clock above,
// which a test may have replaced.
std::tm LocalTimeNow();
// The host's monotonic clock in nanoseconds, never a replacement: only for values
// that must differ from one run to the next (hash seeds).
uint64_t HostMonotonicNs();

// Replaces the process clock; nullptr restores the real monotonic clock. The
// caller keeps the clock alive while it is installed.
void SetClock(IClock* clock);

}  // namespace platform
