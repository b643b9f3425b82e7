// The process clock: CLOCK_MONOTONIC milliseconds since first use, or an installed
// replacement (tests' VirtualClock).
#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

uint64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

class RealClock : public IClock {
 public:
  RealClock() : start_(MonotonicMs()) {}
  uint64_t NowMs() override { return MonotonicMs() - start_; }
  void SleepMs(uint32_t ms) override {
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
  }

 private:
  uint64_t start_;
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

uint64_t VirtualClock::NowMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return now_;
}

void VirtualClock::SleepMs(uint32_t ms) {
  Advance(ms);
}

void VirtualClock::Advance(uint64_t ms) {
  std::lock_guard<std::mutex> guard(lock_);
  now_ += ms;
}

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

uint64_t HostMonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void SleepMs(uint32_t ms) {
  Current().SleepMs(ms);
}

void SetClock(IClock* clock) {
  Real();  // the real clock's start is the first use of this module
  g_clock.store(clock, std::memory_order_release);
}

}  // namespace platform
