// The process clock: CLOCK_MONOTONIC milliseconds since first use, or an installed
// replacement (tests' VirtualClock).
#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

class RealClock : public IClock {
 public:
  // The start on a whole millisecond: NowMs and NowNs agree on every millisecond.
  RealClock() : startNs_(MonotonicNs() / 1000000 * 1000000) {}
  uint64_t NowMs() override { return NowNs() / 1000000; }
  void SleepMs(uint32_t ms) override {
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal cuts the sleep short; nanosleep writes the time left back into req, so the retry
    // does not start over.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
  }
  uint64_t NowNs() override { return MonotonicNs() - startNs_; }
  void SleepUntilNs(uint64_t deadlineNs) override {
    // Deadlines count from startNs_, and the kernel wants absolute monotonic time. Being absolute,
    // an interrupted wait repeats with the same value and gains no drift.
    const uint64_t at = startNs_ + deadlineNs;
    const timespec until{static_cast<time_t>(at / 1000000000u),
                         static_cast<long>(at % 1000000000u)};
    // clock_nanosleep returns its error instead of setting errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }

 private:
  uint64_t startNs_;
};

RealClock& Real() {
  static RealClock clock;
  return clock;
}

std::atomic<IClock*> g_clock{nullptr};

IClock& Current() {
  IClock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : Real();
}

}  // namespace

// Fallback for clocks that sleep only in milliseconds. The remainder is rounded up so as not to
// wake early: 1500000 ns left sleeps 2 ms. Waits beyond UINT32_MAX ms are capped there.
void IClock::SleepUntilNs(uint64_t deadlineNs) {
  const uint64_t now = NowNs();
  if (now >= deadlineNs) return;
  const uint64_t leftMs = (deadlineNs - now + 999999) / 1000000;
  SleepMs(static_cast<uint32_t>(std::min<uint64_t>(leftMs, UINT32_MAX)));
}

uint64_t VirtualClock::NowMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return now_;
}

void VirtualClock::SleepMs(uint32_t ms) {
  // Moves the time on and returns at once, without blocking the thread.
  Advance(ms);
}

void VirtualClock::Advance(uint64_t ms) {
  std::lock_guard<std::mutex> guard(lock_);
  now_ += ms;
}

// Unlike Advance, this can also move the time backwards.
void VirtualClock::Set(uint64_t ms) {
  std::lock_guard<std::mutex> guard(lock_);
  now_ = ms;
}

uint64_t NowMs() {
  return Current().NowMs();
}

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Reads the system clock directly, so an installed replacement does not affect it, and it does not
// count from the process clock's start.
uint64_t HostMonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void SleepMs(uint32_t ms) {
  Current().SleepMs(ms);
}

uint64_t NowNs() {
  return Current().NowNs();
}

void SleepUntilNs(uint64_t deadlineNs) {
  Current().SleepUntilNs(deadlineNs);
}

void SetClock(IClock* clock) {
  Real();  // the real clock's start is the first use of this module
  // Null brings the real clock back. The pointer is not owned, so a replacement must outlive its
  // use here.
  g_clock.store(clock, std::memory_order_release);
}

}  // namespace platform
