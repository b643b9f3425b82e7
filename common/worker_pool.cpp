#include "common/worker_pool.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace common {

class CWorkerPool {
 public:
  // Never destroyed: jobs may still be joined while the process exits.
  static CWorkerPool& Get() {
    static CWorkerPool* pool = new CWorkerPool();
    return *pool;
  }

  bool Queue(CPooledJob& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every queued job gets a worker of its own while the pool may grow, so a job
    // that blocks holds up no other.
    if (queued_count_ >= idle_ && workers_ < kMaxPoolWorkers) {
      try {
        std::thread(&CWorkerPool::Work, this).detach();
        ++workers_;
        ++idle_;
      } catch (const std::system_error&) {
        if (workers_ == 0) return false;
      }
    }
    job.busy_.store(true, std::memory_order_relaxed);
    job.next_ = nullptr;
    (tail_ != nullptr ? tail_->next_ : head_) = &job;
    tail_ = &job;
    ++queued_count_;
    queued_.notify_one();
    return true;
  }

  void Join(CPooledJob& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    JoinWait([&](int32_t ms) { return WaitUntil(ended_, lock, ms, [&job] { return job.Done(); }); },
             job.what_);
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      queued_.wait(lock, [this] { return head_ != nullptr; });
      CPooledJob& job = *head_;
      head_ = job.next_;
      if (head_ == nullptr) tail_ = nullptr;
      --queued_count_;
      --idle_;
      lock.unlock();
      RunWorkerProcedure(job.procedure_, job.argument_);
      lock.lock();
      ++idle_;
      // Under the lock, so a joiner cannot miss the wake-up between its test and its wait.
      job.busy_.store(false, std::memory_order_release);
      ended_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable ended_;
  CPooledJob* head_ = nullptr;
  CPooledJob* tail_ = nullptr;
  int queued_count_ = 0;
  int workers_ = 0;
  int idle_ = 0;
};

bool CPooledJob::Start(ThreadProc procedure, void* argument) {
  Join();
  if (procedure == nullptr) return false;
  procedure_ = procedure;
  argument_ = argument;
  return CWorkerPool::Get().Queue(*this);
}

void CPooledJob::Join() {
  if (!Done()) CWorkerPool::Get().Join(*this);
}

}  // namespace common
