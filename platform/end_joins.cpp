#include "platform/end_joins.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/backend.h"
#include "platform/end_deadline.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ZORNA_LEAK_CHECK 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define ZORNA_LEAK_CHECK 1
#endif
#if defined(ZORNA_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// All trivially destroyed: a thread left at the end may still read them while a
// sanitizer build's exit runs the destructors of the rest.
std::atomic<bool> g_bounded{false};
std::atomic<bool> g_begun{false};
std::atomic<int64_t> g_startNs{0};     // 0: the end has not started
std::atomic<int64_t> g_settingsNs{0};  // the settings' write, not counted
std::atomic<int> g_exitCode{0};
std::atomic<bool> g_leaving{false};

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

#ifdef ZORNA_TEST_HOOKS
constexpr std::array<std::string_view, 5> kHeldNames = {"debugger-listener", "3d-open", "http",
                                                        "skinning", "compiler-reap"};
// 0: not held.
std::array<std::atomic<int32_t>, kHeldNames.size()> g_heldMs{};
std::atomic<bool> g_keepBound{false};
constexpr int32_t kTestEndLimitMs = 300000;

void ReadHolds() {
  static std::once_flag once;
  std::call_once(once, [] {
    ForEachTestHookItem("ZORNA_TEST_HOLD_JOINS", [](std::string_view key, std::string_view value) {
      for (size_t k = 0; k < kHeldNames.size(); ++k) {
        if (key == kHeldNames[k]) g_heldMs[k] = std::atoi(std::string(value).c_str());
      }
    });
  });
}
#endif

}  // namespace

int32_t EndJoinLimitMs() {
#ifdef ZORNA_TEST_HOOKS
  ReadHolds();
  const char* bounds = std::getenv("ZORNA_TEST_END_BOUNDS");
  const bool real = bounds != nullptr && std::string_view(bounds) == "real";
  const bool held =
      real || g_keepBound.load() ||
      std::any_of(g_heldMs.begin(), g_heldMs.end(), [](const auto& ms) { return ms != 0; });
  if (!held) return kTestEndLimitMs;
#endif
  return kEndJoinLimitMs;
}

void BoundEndJoins() {
  g_bounded = true;
}

void StartEnd() {
  if (!g_bounded) return;
  int64_t notStarted = 0;
  g_startNs.compare_exchange_strong(notStarted, SteadyNs());
  // An end nobody asked for from outside (the close button, the script's own exit) is
  // bounded from here.
  NoteEndRequest();
}

bool EndStarted() {
  return g_startNs.load() != 0;
}

uint64_t EndStartNs() {
  return static_cast<uint64_t>(g_startNs.load());
}

int EndExitCode() {
  return g_exitCode.load();
}

EndSettingsWrite::EndSettingsWrite() {
  if (EndStarted()) fromNs_ = SteadyNs();
}

EndSettingsWrite::~EndSettingsWrite() {
  if (fromNs_ != 0) g_settingsNs += SteadyNs() - fromNs_;
}

void BeginEndJoins(int exitCode) {
  if (!g_bounded || g_begun.exchange(true)) return;
  g_exitCode = exitCode;
  StartEnd();
}

bool EndJoinsBegun() {
  return g_begun.load();
}

int32_t EndWaitMs() {
  const int64_t start = g_startNs.load();
  if (start == 0) return -1;
  const int64_t limitMs = EndJoinLimitMs();
  const int64_t left = start + limitMs * 1000000 + g_settingsNs.load() - SteadyNs();
  return static_cast<int32_t>(std::clamp<int64_t>((left + 999999) / 1000000, 0, limitMs));
}

int32_t EndJoinWaitMs() {
  return g_begun.load() ? EndWaitMs() : -1;
}

void EndLeftThread(const char* what) {
  std::fprintf(stderr,
               "zornarun: the end left a thread that had not ended within %d ms to end by "
               "itself: %s\n",
               EndJoinLimitMs(), what);
}

void EndLeavingThread(const char* what) {
  // A second thread's timeout (the first is still ending the process) only waits.
  if (g_leaving.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  EndLeftThread(what);
  std::fflush(nullptr);
#if defined(ZORNA_LEAK_CHECK)
  // What the left thread may still use stays allocated and reachable; the rest of the
  // run is checked as at any end.
  __lsan_do_leak_check();
#endif
  std::_Exit(g_exitCode.load());
}

void HoldJoinForTest([[maybe_unused]] HeldJoin kind) {
#ifdef ZORNA_TEST_HOOKS
  ReadHolds();
  const int32_t ms = g_heldMs[static_cast<size_t>(kind)].load();
  if (ms == 0) return;
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (ms < 0 || Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
#endif
}

void KeepEndBoundForTest() {
#ifdef ZORNA_TEST_HOOKS
  g_keepBound = true;
#endif
}

bool JoinHeldForTest([[maybe_unused]] HeldJoin kind) {
#ifdef ZORNA_TEST_HOOKS
  ReadHolds();
  return g_heldMs[static_cast<size_t>(kind)].load() != 0;
#else
  return false;
#endif
}

}  // namespace platform
