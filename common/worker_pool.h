// Jobs run on a few long-lived worker threads instead of a thread each. A fresh
// thread starts on cold memory (its own malloc arena, trimmed again when it ends),
// which costs a load more than the thread start; workers that stay keep theirs warm.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/threads.h"

namespace common {

// One job at a time. The owner starts it, polls Done and joins it; the worker
// only runs the procedure.
class CPooledJob {
 public:
  // `what` names the job when the end leaves it (see JoinWait).
  explicit CPooledJob(const char* what = "a pooled job") : what_(what) {}
  ~CPooledJob() { Join(); }
  CPooledJob(const CPooledJob&) = delete;
  CPooledJob& operator=(const CPooledJob&) = delete;

  // Joins the previous run, then queues `procedure(argument)`. False, with nothing
  // queued, when there is no procedure or no worker can be started.
  bool Start(ThreadProc procedure, void* argument);
  // True when nothing is queued or running; never waits.
  bool Done() const { return !busy_.load(std::memory_order_acquire); }
  // Waits for a queued or running procedure to return (a join: see JoinWait).
  void Join();

 private:
  friend class CWorkerPool;
  const char* what_;
  ThreadProc procedure_ = nullptr;
  void* argument_ = nullptr;
  CPooledJob* next_ = nullptr;  // the queue, guarded by the pool's lock
  std::atomic<bool> busy_{false};
};

// The most workers the pool keeps; a job waits in the queue while all are busy.
inline constexpr int kMaxPoolWorkers = 4;

}  // namespace common
