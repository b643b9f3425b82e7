#include "engine3d/skeleton/skinning_pool.h"

#include <algorithm>

#include "engine3d/resource/shared_objects.h"
#include "engine3d/skeleton/vertex_table.h"
#include "platform/end_joins.h"

namespace harroengine {

bool SkinWorker::Start() {
  Stop();
  if (!common::CreateAutoResetEvent(quit) || !common::CreateAutoResetEvent(jobEvent) ||
      !common::CreateAutoResetEvent(done)) {
    return false;
  }
  running.store(true, std::memory_order_relaxed);
  if (StartLoaderThread(thread, &SkinWorker::Run, this)) return true;
  running.store(false, std::memory_order_relaxed);
  return false;
}

void SkinWorker::Stop() {
  // A job still out writes into its caller's buffer; it must end first.
  if (busy && done && running.load(std::memory_order_acquire))
    common::JoinWait([this](int32_t ms) { return done->Wait(ms); }, "a skinning worker");
  if (quit) {
    quit->Set();
    // The thread waits on the job event alone: a wake-up without a job makes it
    // look at quit.
    job = SkinJob{};
    if (jobEvent) jobEvent->Set();
  }
  if (thread)
    common::JoinWait([this](int32_t ms) { return thread->Wait(ms); }, "a skinning worker");
  common::CloseEventHandle(done);
  common::CloseEventHandle(jobEvent);
  common::CloseEventHandle(quit);
  busy = false;
}

bool SkinWorker::Dispatch(const SkinJob& next) {
  // Not a zero-time wait on the thread: a timed wait costs tens of microseconds a
  // call, more than the job of a small model.
  if (!thread || !running.load(std::memory_order_acquire)) return false;
  job = next;
  if (!done || !jobEvent) return false;
  done->Reset();
  busy = true;
  jobEvent->Set();
  return true;
}

void SkinWorker::Destroy() {
  Stop();
  CloseThreadHandle(thread);
}

uint32_t SkinWorker::Run(void* argument) {
  SkinWorker& worker = *static_cast<SkinWorker*>(argument);
  for (;;) {
    if (!worker.jobEvent->Wait(common::kInfinite)) continue;
    const SkinJob& job = worker.job;
    if (!job.table) {
      if (!worker.quit->Wait(0)) continue;
      platform::HoldJoinForTest(platform::HeldJoin::kSkinning);
      worker.running.store(false, std::memory_order_release);
      return 0;
    }
    job.table->SkinKeys(job.output, job.first, job.count, job.source, job.matrices, job.secondUV);
    worker.done->Set();
  }
}

bool CVertexTable::StartWorkers() {
  DestroyWorkers();
  if (workerCount_ <= 1) return false;
  const int count = std::min(workerCount_, kMaxSkinWorkers);
  for (int i = 0; i < count; ++i) {
    workers_.push_back(std::make_unique<SkinWorker>());
    if (!workers_.back()->Start()) return false;
  }
  return true;
}

bool CVertexTable::SkinThreaded(uint8_t* output, const SkinSource& source,
                                std::span<const common::Matrix4> matrices, bool secondUV) {
  if (workers_.empty() && workerCount_ <= 1) {
    // One processor: a pool of one would only add a hand-over; this thread skins
    // the whole range as that worker would.
    SkinKeys(output, 0, static_cast<int>(keys_.size()), source, matrices, secondUV);
    return true;
  }
  if (workers_.empty() && !StartWorkers()) return false;
  const size_t stride = secondUV ? kSkinnedVertexSizeUV1 : kSkinnedVertexSize;
  const std::vector<SkinRange> ranges =
      SplitSkinKeys(static_cast<int>(keys_.size()), static_cast<int>(workers_.size()));
  for (size_t i = 0; i < workers_.size(); ++i) {
    const SkinRange& range = ranges[i];
    if (range.count == 0) continue;
    const SkinJob job{output + static_cast<size_t>(range.first) * stride,
                      range.first,
                      range.count,
                      source,
                      matrices,
                      secondUV,
                      this};
    if (!workers_[i]->Dispatch(job)) {
      // The caller releases the buffer on false; the jobs already out still write it.
      WaitForJobs();
      return false;
    }
  }
  return WaitForJobs();
}

bool CVertexTable::WaitForJobs() {
  bool ok = true;
  for (const auto& worker : workers_) {
    if (!worker->busy) continue;
    if (!worker->done || !worker->done->Wait(common::kInfinite)) ok = false;
    worker->busy = false;
  }
  return ok;
}

void CVertexTable::DestroyWorkers() {
  for (const auto& worker : workers_) worker->Destroy();
  workers_.clear();
}

}  // namespace harroengine
