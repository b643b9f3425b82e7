#include "common/threads.h"

#include <chrono>
#include <new>
#include <string>
#include <system_error>

#include "platform/debug_output.h"
#include "platform/end_joins.h"

namespace common {

void RunWorkerProcedure(ThreadProc procedure, void* argument) {
  // Past a worker's own checks (an address-space limit reached): its work ends as if it
  // had returned, and its owner finds it done, rather than the process ending.
  const char* lack = nullptr;
  try {
    procedure(argument);
    return;
  } catch (const std::bad_alloc&) {
    lack = "memory";
  } catch (const std::system_error& error) {
    if (!IsNoThreadError(error)) throw;
    lack = "thread";
  }
  try {
    platform::DebugOutputOnce(std::string("worker lacks ") + lack,
                              std::string("a worker thread's work ended: no ") + lack + " for it");
  } catch (const std::bad_alloc&) {
  }
}

bool IsNoThreadError(const std::system_error& error) {
  return error.code() == std::errc::resource_unavailable_try_again;
}

CCriticalSection* CreateCriticalSection() {
  return new (std::nothrow) CCriticalSection();
}

void DestroyCriticalSection(CCriticalSection* section) {
  delete section;
}

CScopedLock::CScopedLock(CCriticalSection* section) : section_(section) {
  if (section_ != nullptr) {
    section_->Enter();
    held_ = true;
  }
}

CScopedLock::CScopedLock(CCriticalSection** place)
    : CScopedLock(place != nullptr ? *place : nullptr) {}

void CScopedLock::Unlock() {
  if (!held_) return;
  held_ = false;
  section_->Leave();
}

void CAutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_one();
}

void CAutoResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

bool CAutoResetEvent::Wait(int32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!WaitUntil(changed_, lock, timeoutMs, [this] { return signalled_; })) return false;
  signalled_ = false;
  return true;
}

int32_t JoinWaitMs() {
  return platform::EndJoinWaitMs();
}

void LeaveThreadAtEnd(const char* what) {
  platform::EndLeavingThread(what);
}

CThread::~CThread() {
  if (!thread_.joinable()) return;
  // A procedure that empties its own slot cannot wait for itself; it keeps the
  // shared state alive and ends on its own.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    JoinWait([this](int32_t ms) { return Wait(ms); }, "a worker thread");
    thread_.join();
  }
}

bool CThread::Wait(int32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return WaitUntil(state_->ended, lock, timeoutMs, [this] { return state_->done; });
}

bool StartThread(ThreadSlot& slot, ThreadProc procedure, void* argument) {
  slot.reset();  // waits for the previous thread
  if (procedure == nullptr) return false;
  std::unique_ptr<CThread> started(new (std::nothrow) CThread());
  if (!started) return false;
  try {
    auto state = std::make_shared<CThread::State>();
    started->state_ = state;
    started->thread_ = std::thread([state, procedure, argument] {
      RunWorkerProcedure(procedure, argument);
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
      }
      state->ended.notify_all();
    });
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::system_error&) {
    return false;
  }
  slot = std::move(started);
  return true;
}

void JoinThread(ThreadSlot& slot) {
  slot.reset();
}

bool CreateAutoResetEvent(EventSlot& slot) {
  CloseEventHandle(slot);
  slot.reset(new (std::nothrow) CAutoResetEvent());
  return slot != nullptr;
}

bool CloseEventHandle(EventSlot& slot) {
  if (!slot) return false;
  slot->Reset();
  slot.reset();
  return true;
}

}  // namespace common
