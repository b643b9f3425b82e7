#include "sound/sound_threads.h"

#include "common/messages.h"

#ifdef ZORNA_TEST_HOOKS
#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "platform/backend.h"
#include "platform/clock.h"
#endif

namespace pirra {

#ifdef ZORNA_TEST_HOOKS
namespace {

constexpr std::array<std::string_view, 3> kWorkerNames = {"music-play", "music-fade", "sound-fade"};
std::array<std::atomic<int32_t>, 3> g_holdMs{};

// The holds a test gave the game it started, read once.
void ReadEnvironmentHolds() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string text = platform::TestHookSetting("ZORNA_TEST_HOLD_WORKERS");
    for (std::string_view rest = text; !rest.empty();) {
      const size_t comma = rest.find(',');
      const std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      const size_t equals = item.find('=');
      if (equals == std::string_view::npos) continue;
      for (size_t k = 0; k < kWorkerNames.size(); ++k) {
        if (item.substr(0, equals) == kWorkerNames[k])
          g_holdMs[k] = std::atoi(std::string(item.substr(equals + 1)).c_str());
      }
    }
  });
}

int32_t HoldMs(WorkerKind kind) {
  ReadEnvironmentHolds();
  return g_holdMs[static_cast<size_t>(kind)].load();
}

}  // namespace

void HoldWorkersForTest(WorkerKind kind, int32_t ms) {
  ReadEnvironmentHolds();
  g_holdMs[static_cast<size_t>(kind)] = ms;
}

void CWorkerSlot::HoldOffForTest() {
  for (int32_t held = HoldMs(kind_); held != 0; held = HoldMs(kind_)) {
    const uint64_t asked = stopAskedAtMs_.load();
    if (held > 0 && asked != 0 && platform::NowMs() + 1 - asked >= static_cast<uint64_t>(held))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
#endif

void MakeAutoResetEvent(common::EventSlot& slot, const char* failure) {
  if (!common::CreateAutoResetEvent(slot)) common::PrintLog("%s", failure);
}

CWorkerSlot::CWorkerSlot(WorkerKind kind, const char* eventFailed) : kind_(kind) {
  MakeAutoResetEvent(stopEvent_, eventFailed);
}

bool CWorkerSlot::IsRunning() {
  std::lock_guard<std::mutex> lock(lock_);
  return IsRunningLocked();
}

bool CWorkerSlot::IsRunningLocked() const {
  return !leftToEnd_ && !IsIdleLocked();
}

bool CWorkerSlot::IsIdleLocked() const {
  return thread_ == nullptr || thread_->Wait(0);
}

bool CWorkerSlot::StartLocked(common::ThreadProc procedure, void* argument) {
  if (stopEvent_ == nullptr || !IsIdleLocked()) return false;
  common::JoinThread(thread_);  // it has ended: no wait
  leftToEnd_ = false;
  stopEvent_->Reset();
#ifdef ZORNA_TEST_HOOKS
  stopAskedAtMs_ = 0;
#endif
  return common::StartThread(thread_, procedure, argument);
}

bool CWorkerSlot::Stop(const char* timeoutText) {
  std::lock_guard<std::mutex> lock(lock_);
  return StopLocked(timeoutText);
}

bool CWorkerSlot::StopLocked(const char* timeoutText) {
  if (IsIdleLocked()) {
    common::JoinThread(thread_);
    leftToEnd_ = false;
    return true;
  }
  if (leftToEnd_) return false;
#ifdef ZORNA_TEST_HOOKS
  stopAskedAtMs_ = platform::NowMs() + 1;  // 0 stands for "not asked"
#endif
  // Never reset by the stopper: the thread takes it whenever it looks.
  stopEvent_->Set();
  if (!thread_->Wait(kThreadStopWaitMs)) {
    common::PrintLog("%s", timeoutText);
    leftToEnd_ = true;
    return false;
  }
  common::JoinThread(thread_);
  return true;
}

bool CWorkerSlot::StopAsked(int32_t ms) {
#ifdef ZORNA_TEST_HOOKS
  HoldOffForTest();
#endif
  return stopEvent_->Wait(ms);
}

}  // namespace pirra
