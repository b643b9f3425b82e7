// zorna-tool libcall --audio: the recording output in the sound engine's place,
// rendered a script `wait` at a time, in step with the engine's threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio.h"

namespace tools {

class LibCallAudio final : public platform::audio::IAudioDevice {
 public:
  LibCallAudio();
  ~LibCallAudio() override;

  const platform::audio::WaveFormat& OutputFormat() const override;
  std::unique_ptr<platform::audio::IAudioBuffer> CreateBuffer(
      const platform::audio::WaveFormat& format, uint32_t bytes) override;

  // After a library call: what it asked of the engine's threads (a music's first
  // fills and start, a pause, a seek) is done before the next wait's mix.
  void Settle();
  // Mixes `ms` more milliseconds (44100 x ms / 1000 frames, the remainder carried),
  // in slices shorter than half a music buffer, each followed by a Settle: refills,
  // pass ends and a music's end land where real output would have them.
  void Render(uint32_t ms);
  // A thread of the engine kept the recording waiting past any load's delay: the
  // mix may not be what the engine would play.
  bool FellBehind() const { return fellBehind_; }
  // Everything rendered so far as a 44100 Hz 16-bit stereo WAV.
  bool WriteWav(const std::string& path) const;

 private:
  std::unique_ptr<platform::audio::IRecordingAudioDevice> recorder_;
  std::vector<int16_t> frames_;
  uint64_t renderedMs_ = 0;
  uint64_t renderedFrames_ = 0;
  bool fellBehind_ = false;
};

#ifdef ZORNA_TEST_HOOKS
// The recording's bound on a wait for the engine's threads, so a test can reach it
// with a thread woken late rather than a stuck one; 0 restores the real bound.
void SetCatchUpLimitForTest(int32_t ms);
#endif

}  // namespace tools
