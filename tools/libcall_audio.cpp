#include "tools/libcall_audio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "common/file_image.h"
#include "platform/files/host_files.h"
#include "sound/pass_end_waiter.h"
#include "sound/sound_threads.h"

namespace tools {

namespace audio = platform::audio;

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSliceFrames = 2048;
// Real time: only a thread that is stuck, not one a loaded machine wakes late, misses it.
constexpr int32_t kCatchUpLimitMs = 30000;

#ifdef ZORNA_TEST_HOOKS
std::atomic<int32_t> g_catchUpLimitForTest{0};
#endif

int32_t CatchUpLimitMs() {
#ifdef ZORNA_TEST_HOOKS
  if (const int32_t ms = g_catchUpLimitForTest.load(); ms > 0) return ms;
#endif
  return kCatchUpLimitMs;
}

// The sound engine's running play and fade workers, and their looks for their stop.
// Never destroyed: a worker may let go during the process's exit.
class WorkerRegistry final : public pirra::IWorkerWatch {
 public:
  void Started(const pirra::CWorkerSlot* slot) override {
    std::lock_guard<std::mutex> lock(lock_);
    running_[slot] = {++starts_, 0};
  }
  void Looked(const pirra::CWorkerSlot* slot) override {
    std::lock_guard<std::mutex> lock(lock_);
    if (const auto it = running_.find(slot); it != running_.end()) ++it->second.turns;
  }
  void LetGo(const pirra::CWorkerSlot* slot) override {
    std::lock_guard<std::mutex> lock(lock_);
    running_.erase(slot);
  }

  // Waits until every pass end posted so far has been stepped, and every worker
  // running at the call has let go or looked for its stop twice since (so it has acted
  // on what it was asked before the call, and on the output as it then stood). False
  // when `limitMs` came first.
  bool CatchUp(int32_t limitMs) {
    std::map<const pirra::CWorkerSlot*, Run> seen;
    {
      std::lock_guard<std::mutex> lock(lock_);
      seen = running_;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      bool caughtUp = pirra::CPassEndWaiter::Unstepped() == 0;
      if (caughtUp) {
        std::lock_guard<std::mutex> lock(lock_);
        caughtUp = std::all_of(seen.begin(), seen.end(), [&](const auto& s) {
          const auto now = running_.find(s.first);
          // Let go, or a later start of the same slot.
          if (now == running_.end() || now->second.start != s.second.start) return true;
          return now->second.turns >= s.second.turns + 2;
        });
      }
      if (caughtUp) return true;
      if (std::chrono::steady_clock::now() >= limit) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

 private:
  struct Run {
    uint64_t start = 0;  // which start of its slot
    uint64_t turns = 0;
  };
  std::mutex lock_;
  std::map<const pirra::CWorkerSlot*, Run> running_;
  uint64_t starts_ = 0;
};

WorkerRegistry& Workers() {
  static auto* registry = new WorkerRegistry;
  return *registry;
}

}  // namespace

#ifdef ZORNA_TEST_HOOKS
void SetCatchUpLimitForTest(int32_t ms) {
  g_catchUpLimitForTest = ms;
}
#endif

LibCallAudio::LibCallAudio() : recorder_(audio::CreateRecordingAudioDevice()) {
  // Before the engine starts a worker: every one it runs is watched.
  pirra::SetWorkerWatch(&Workers());
}

LibCallAudio::~LibCallAudio() {
  pirra::SetWorkerWatch(nullptr);
}

const audio::WaveFormat& LibCallAudio::OutputFormat() const {
  return recorder_->OutputFormat();
}

std::unique_ptr<audio::IAudioBuffer> LibCallAudio::CreateBuffer(const audio::WaveFormat& format,
                                                                uint32_t bytes) {
  return recorder_->CreateBuffer(format, bytes);
}

void LibCallAudio::Settle() {
  // Once missed, the mix no longer follows the engine: the run fails at its end.
  if (!fellBehind_ && !Workers().CatchUp(CatchUpLimitMs())) fellBehind_ = true;
}

void LibCallAudio::Render(uint32_t ms) {
  renderedMs_ += ms;
  const uint64_t due = renderedMs_ * kRate / 1000;
  while (renderedFrames_ < due) {
    const auto frames =
        static_cast<uint32_t>(std::min<uint64_t>(due - renderedFrames_, kSliceFrames));
    const size_t at = frames_.size();
    frames_.resize(at + size_t{frames} * 2);
    recorder_->Render(frames_.data() + at, frames);
    renderedFrames_ += frames;
    Settle();
  }
}

bool LibCallAudio::WriteWav(const std::string& path) const {
  fileimage::CFileImageMaker out;
  const auto size = static_cast<int32_t>(frames_.size() * 2);
  out.WriteString("RIFF");
  out.WriteInt32(36 + size);
  out.WriteString("WAVEfmt ");
  out.WriteInt32(16);
  out.WriteInt16(1);
  out.WriteInt16(2);
  out.WriteInt32(kRate);
  out.WriteInt32(kRate * 4);
  out.WriteInt16(4);
  out.WriteInt16(16);
  out.WriteString("data");
  out.WriteInt32(size);
  out.WriteBytes(frames_.data(), frames_.size() * 2);
  return !out.failed && platform::WriteHostFileAtomic(path, out.bytes.data(), out.bytes.size());
}

}  // namespace tools
