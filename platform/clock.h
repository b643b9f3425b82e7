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
  // The same time in nanoseconds: what a sleep to a deadline counts in, so that a sleep
  // that starts within a millisecond still lasts what it was asked. By default NowMs's.
  virtual uint64_t NowNs() { return NowMs() * 1000000; }
  // Sleeps until NowNs() reaches `deadlineNs`; at once when it has. By default in
  // SleepMs of the whole milliseconds left, rounded up.
  virtual void SleepUntilNs(uint64_t deadlineNs);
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
// Nanoseconds on the same clock, and a sleep until it reads `deadlineNs`: a wait in
// pieces (each a look at something) that sleeps to one deadline lasts what it was
// asked, where pieces of a length each add their own lateness.
uint64_t NowNs();
void SleepUntilNs(uint64_t deadlineNs);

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
