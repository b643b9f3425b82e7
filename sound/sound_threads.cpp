#include "sound/sound_threads.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "common/messages.h"
#include "platform/end_joins.h"

#ifdef ZORNA_TEST_HOOKS
#include <array>
#include <string>
#include <string_view>

#include "platform/backend.h"
#endif

namespace pirra {

#ifdef ZORNA_TEST_HOOKS
namespace {

constexpr std::array<std::string_view, 4> kWorkerNames = {"music-play", "music-fade", "sound-fade",
                                                          "pass-end"};
std::array<std::atomic<WorkerHold>, 4> g_holds{};
std::array<std::atomic<bool>, 4> g_starved{};
std::array<std::atomic<int32_t>, 4> g_live{};
constexpr int32_t kTestStopLimitMs = 300000;

size_t Index(WorkerKind kind) {
  return static_cast<size_t>(kind);
}

// The holds a test gave the game it started, read once. A worker held off its stop is
// a join the test holds: the game's end keeps its real bound (platform/end_joins.h).
void ReadEnvironmentHolds() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::ForEachTestHookItem(
        "ZORNA_TEST_HOLD_WORKERS", [](std::string_view key, std::string_view value) {
          WorkerHold hold = WorkerHold::kNone;
          if (value == "given-up") {
            hold = WorkerHold::kUntilGivenUp;
          } else if (value == "for-ever" || value == "-1") {
            hold = WorkerHold::kForEver;
          } else if (value == "late") {
            hold = WorkerHold::kLate;
          }
          if (hold == WorkerHold::kUntilGivenUp || hold == WorkerHold::kForEver)
            platform::KeepEndBoundForTest();
          for (size_t k = 0; k < kWorkerNames.size(); ++k) {
            if (key == kWorkerNames[k]) g_holds[k] = hold;
          }
        });
  });
}

WorkerHold HoldOf(WorkerKind kind) {
  ReadEnvironmentHolds();
  return g_holds[Index(kind)].load();
}

// Kept off its stop (a late one is not).
bool IsHeld(WorkerKind kind) {
  const WorkerHold hold = HoldOf(kind);
  return hold == WorkerHold::kUntilGivenUp || hold == WorkerHold::kForEver;
}

}  // namespace

void HoldWorkersForTest(WorkerKind kind, WorkerHold hold) {
  ReadEnvironmentHolds();
  g_holds[Index(kind)] = hold;
}

void SleepIfLateForTest(WorkerKind kind, int32_t ms) {
  if (HoldOf(kind) == WorkerHold::kLate) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void StarveWorkersForTest(WorkerKind kind, bool starved) {
  g_starved[Index(kind)] = starved;
}

int32_t LiveWorkersForTest(WorkerKind kind) {
  return g_live[Index(kind)].load();
}

void CWorkerSlot::HoldOffForTest() {
  if (g_starved[Index(kind_)]) throw std::bad_alloc();
  while (IsHeld(kind_)) {
    if (HoldOf(kind_) == WorkerHold::kUntilGivenUp && leftToEnd_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
#endif

namespace {

// What the end's line on stderr calls a worker it left.
const char* EndName(WorkerKind kind) {
  switch (kind) {
    case WorkerKind::kMusicPlay:
      return "a music's play worker";
    case WorkerKind::kMusicFade:
      return "a music's fade worker";
    case WorkerKind::kSoundFade:
      return "a sound's fade worker";
    case WorkerKind::kPassEnd:
      break;
  }
  return "a sound worker";
}

std::atomic<IWorkerWatch*> g_watch{nullptr};

}  // namespace

void SetWorkerWatch(IWorkerWatch* watch) {
  g_watch = watch;
}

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
  return thread_ == nullptr || !active_;
}

bool CWorkerSlot::StartLocked(const WorkerProcedures& procedures, void* owner) {
  if (stopEvent_ == nullptr || !IsIdleLocked()) return false;
  common::JoinThread(thread_);  // past its end: at most its release is left
  leftToEnd_ = false;
  stopEvent_->Reset();
  {
    std::lock_guard<std::mutex> act(actLock_);
    givenUp_ = false;
    ended_ = false;
  }
  procedures_ = procedures;
  owner_ = owner;
  active_ = true;
#ifdef ZORNA_TEST_HOOKS
  ++g_live[Index(kind_)];
#endif
  IWorkerWatch* watch = g_watch.load();
  if (watch != nullptr) watch->Started(this);
  if (common::StartThread(thread_, &CWorkerSlot::Run, this)) return true;
  if (watch != nullptr) watch->LetGo(this);
  active_ = false;
#ifdef ZORNA_TEST_HOOKS
  --g_live[Index(kind_)];
#endif
  return false;
}

uint32_t CWorkerSlot::Run(void* argument) {
  auto* slot = static_cast<CWorkerSlot*>(argument);
  // Last on every way out, a throw included: the release may free the slot with its
  // owner.
  struct Leave {
    CWorkerSlot* slot;
    WorkerProcedures procedures;
    void* owner;
    ~Leave() {
#ifdef ZORNA_TEST_HOOKS
      const size_t kind = Index(slot->kind_);
      SleepIfLateForTest(slot->kind_, kLateMs);
#endif
      slot->active_ = false;
      // Before the release, which may free the slot.
      if (IWorkerWatch* watch = g_watch.load(); watch != nullptr) watch->LetGo(slot);
      procedures.release(owner);
#ifdef ZORNA_TEST_HOOKS
      --g_live[kind];  // after the release: a test that sees 0 finds its buffer let go
#endif
    }
  } leave{slot, slot->procedures_, slot->owner_};
#ifdef ZORNA_TEST_HOOKS
  SleepIfLateForTest(slot->kind_, kLateMs);
#endif
  try {
    leave.procedures.body(leave.owner);
  } catch (...) {
    // A stream read that found no memory: the output must not go on looping.
    std::lock_guard<std::mutex> act(slot->actLock_);
    slot->EndLocked();
    throw;
  }
  std::lock_guard<std::mutex> act(slot->actLock_);
  slot->EndLocked();
  return 0;
}

void CWorkerSlot::EndLocked() {
  if (givenUp_ || ended_) return;
  ended_ = true;
  procedures_.end(owner_);
}

CWorkerSlot::CAct CWorkerSlot::Act() {
  std::unique_lock<std::mutex> act(actLock_);
  if (givenUp_) act.unlock();
  return CAct(std::move(act));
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
  // Never reset by the stopper: the thread takes it whenever it looks.
  stopEvent_->Set();
  if (!WaitForEnd()) {
    std::lock_guard<std::mutex> act(actLock_);
    if (!ended_) {
      // Given up: the end is ours now, and the thread acts on nothing from here on.
      givenUp_ = true;
      ended_ = true;
      leftToEnd_ = true;
      common::PrintLog("%s", timeoutText);
      if (platform::EndStarted()) platform::EndLeftThread(EndName(kind_));
      procedures_.end(owner_);
      return false;
    }
  }
  common::JoinThread(thread_);  // past its end: at most its release is left
  return true;
}

bool CWorkerSlot::WaitForEnd() {
  // At the game's end, only what is left of the bound that every wait of the end shares.
  const int32_t endLeftMs = platform::EndWaitMs();
  const int32_t firstMs =
      endLeftMs < 0 ? kThreadStopWaitMs : std::min(endLeftMs, kThreadStopWaitMs);
  if (thread_->Wait(firstMs)) return true;
#ifdef ZORNA_TEST_HOOKS
  // Only a worker the test holds is given up at the stop's wait: any other is late only
  // because the machine is loaded, which must fail no test. It is given up past a bound
  // that only a broken run reaches.
  for (int32_t waited = firstMs; !IsHeld(kind_) && waited < kTestStopLimitMs;
       waited += kThreadStopWaitMs) {
    if (thread_->Wait(kThreadStopWaitMs)) return true;
  }
#endif
  return false;
}

bool CWorkerSlot::StopAsked(int32_t ms) {
#ifdef ZORNA_TEST_HOOKS
  HoldOffForTest();
  SleepIfLateForTest(kind_, kLateTurnMs);
#endif
  if (IWorkerWatch* watch = g_watch.load(); watch != nullptr) watch->Looked(this);
  return stopEvent_->Wait(ms);
}

}  // namespace pirra
