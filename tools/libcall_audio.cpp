#include "tools/libcall_audio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "common/file_image.h"
#include "platform/files/host_files.h"

namespace tools {

namespace audio = platform::audio;
using Steady = std::chrono::steady_clock;

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSliceFrames = 2048;
// Real time, not the script's clock: the engine's threads wait on real time.
constexpr auto kQuiet = std::chrono::milliseconds(20);
constexpr auto kSettleLimit = std::chrono::seconds(2);
constexpr auto kPollLimit = std::chrono::seconds(2);

// Set when the calling thread has ended, its thread-local objects destroyed: after
// everything its start routine did, so after the sound worker let go of its slot.
std::shared_ptr<std::atomic<bool>> ThisThreadsEnd() {
  struct End {
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    ~End() { *ended = true; }
  };
  thread_local End end;
  return end.ended;
}

}  // namespace

struct LibCallAudio::Watch {
  // Status and cursor reads: a play thread looking. A voice never read has no
  // thread to wait for.
  std::atomic<uint64_t> polls{0};
  std::atomic<uint64_t> activity{0};  // writes, starts, stops and seeks
  std::atomic<bool> unpolled{false};  // playing while no thread looks at it
  std::mutex mutex;                   // guards `voice` and `stopper`
  audio::IAudioBuffer* voice = nullptr;
  // The end of the engine thread that last stopped the voice: a play thread stops
  // its output at the music's end, and the engine reports the music playing until
  // that thread is gone.
  std::shared_ptr<std::atomic<bool>> stopper;

  bool Playing() {
    std::lock_guard lock(mutex);
    uint32_t status = 0;
    return voice != nullptr && voice->GetStatus(&status) && (status & audio::kStatusPlaying) != 0;
  }
};

namespace {

class WatchedVoice final : public audio::IAudioBuffer {
 public:
  WatchedVoice(std::unique_ptr<audio::IAudioBuffer> voice,
               std::shared_ptr<LibCallAudio::Watch> watch,
               std::shared_ptr<LibCallAudio::Watch> shared, std::thread::id script)
      : voice_(std::move(voice)),
        watch_(std::move(watch)),
        shared_(std::move(shared)),
        script_(script) {
    std::lock_guard lock(watch_->mutex);
    watch_->voice = voice_.get();
  }
  ~WatchedVoice() override {
    std::lock_guard lock(watch_->mutex);
    watch_->voice = nullptr;
  }

  bool Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1, void** region2,
            uint32_t* size2, bool entire) override {
    Touch();
    return voice_->Lock(offset, bytes, region1, size1, region2, size2, entire);
  }
  bool Unlock(void* region1, uint32_t size1, void* region2, uint32_t size2) override {
    Touch();
    return voice_->Unlock(region1, size1, region2, size2);
  }
  bool Play(bool looping) override {
    Touch();
    return voice_->Play(looping);
  }
  bool Stop() override {
    Touch();
    if (std::this_thread::get_id() != script_) {
      std::lock_guard lock(watch_->mutex);
      watch_->stopper = ThisThreadsEnd();  // before the stop is seen
    }
    return voice_->Stop();
  }
  bool SetCurrentPosition(uint32_t byteOffset) override {
    Touch();
    return voice_->SetCurrentPosition(byteOffset);
  }
  bool GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) override {
    Poll();
    return voice_->GetCurrentPosition(playCursor, writeCursor);
  }
  bool GetStatus(uint32_t* status) override {
    Poll();
    return voice_->GetStatus(status);
  }
  // Fades step the level all along: not a start to wait for.
  bool SetVolume(int32_t level) override { return voice_->SetVolume(level); }
  bool GetVolume(int32_t* level) override { return voice_->GetVolume(level); }
  bool SetStopCallback(audio::StopCallback callback) override {
    return voice_->SetStopCallback(std::move(callback));
  }
  uint32_t Size() const override { return voice_->Size(); }
  const audio::WaveFormat& Format() const override { return voice_->Format(); }

 private:
  void Touch() { ++shared_->activity; }
  void Poll() {
    watch_->unpolled = false;
    ++watch_->polls;
  }

  std::unique_ptr<audio::IAudioBuffer> voice_;
  std::shared_ptr<LibCallAudio::Watch> watch_;
  std::shared_ptr<LibCallAudio::Watch> shared_;
  const std::thread::id script_;  // never ends while the script runs
};

}  // namespace

LibCallAudio::LibCallAudio()
    : recorder_(audio::CreateRecordingAudioDevice()),
      shared_(std::make_shared<Watch>()),
      script_(std::this_thread::get_id()) {}

LibCallAudio::~LibCallAudio() = default;

const audio::WaveFormat& LibCallAudio::OutputFormat() const {
  return recorder_->OutputFormat();
}

std::unique_ptr<audio::IAudioBuffer> LibCallAudio::CreateBuffer(const audio::WaveFormat& format,
                                                                uint32_t bytes) {
  auto voice = recorder_->CreateBuffer(format, bytes);
  if (voice == nullptr) return nullptr;
  auto watch = std::make_shared<Watch>();
  std::lock_guard lock(mutex_);
  // Watches of voices already gone are dropped here.
  std::erase_if(watches_, [](const std::shared_ptr<Watch>& w) { return w.use_count() == 1; });
  watches_.push_back(watch);
  ++shared_->activity;
  return std::make_unique<WatchedVoice>(std::move(voice), std::move(watch), shared_, script_);
}

void LibCallAudio::Settle() {
  const auto limit = Steady::now() + kSettleLimit;
  for (uint64_t seen = shared_->activity; Steady::now() < limit;) {
    std::this_thread::sleep_for(kQuiet);
    const uint64_t now = shared_->activity;
    if (now == seen) break;
    seen = now;
  }
}

void LibCallAudio::Render(uint32_t ms) {
  renderedMs_ += ms;
  const uint64_t due = renderedMs_ * kRate / 1000;
  while (renderedFrames_ < due) {
    const auto frames =
        static_cast<uint32_t>(std::min<uint64_t>(due - renderedFrames_, kSliceFrames));
    RenderFrames(frames);
    renderedFrames_ += frames;
  }
}

void LibCallAudio::RenderFrames(uint32_t frames) {
  std::vector<std::pair<std::shared_ptr<Watch>, uint64_t>> playing;
  {
    std::lock_guard lock(mutex_);
    for (const auto& watch : watches_)
      if (watch->polls > 0 && !watch->unpolled && watch->Playing())
        playing.emplace_back(watch, watch->polls.load());
  }
  const size_t at = frames_.size();
  frames_.resize(at + size_t{frames} * 2);
  recorder_->Render(frames_.data() + at, frames);
  const auto limit = Steady::now() + kPollLimit;
  for (auto& [watch, before] : playing) {
    while (watch->polls < before + 2 && watch->Playing()) {
      if (Steady::now() > limit) {
        watch->unpolled = true;  // not waited for again until a thread reads it
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Stopped by its own thread: the music is over once that thread has ended.
    std::shared_ptr<std::atomic<bool>> stopper;
    {
      std::lock_guard lock(watch->mutex);
      stopper = std::exchange(watch->stopper, nullptr);
    }
    if (stopper == nullptr || watch->Playing()) continue;
    while (!*stopper && Steady::now() <= limit)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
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
