#include "tools/libcall_audio.h"

#include <algorithm>
#include <atomic>

#include "common/file_image.h"
#include "platform/files/host_files.h"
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

}  // namespace

#ifdef ZORNA_TEST_HOOKS
void SetCatchUpLimitForTest(int32_t ms) {
  g_catchUpLimitForTest = ms;
}
#endif

LibCallAudio::LibCallAudio() : recorder_(audio::CreateRecordingAudioDevice()) {}

LibCallAudio::~LibCallAudio() = default;

const audio::WaveFormat& LibCallAudio::OutputFormat() const {
  return recorder_->OutputFormat();
}

std::unique_ptr<audio::IAudioBuffer> LibCallAudio::CreateBuffer(const audio::WaveFormat& format,
                                                                uint32_t bytes) {
  return recorder_->CreateBuffer(format, bytes);
}

void LibCallAudio::Settle() {
  // Once missed, the mix no longer follows the engine: the run fails at its end.
  if (!fellBehind_ && !pirra::WaitForSoundThreads(CatchUpLimitMs())) fellBehind_ = true;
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
