// zorna-tool libcall --audio: the recording output in the sound engine's place,
// rendered a script `wait` at a time, in step with the engine's play threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"

namespace tools {

class LibCallAudio final : public platform::audio::IAudioDevice {
 public:
  struct Watch;  // one voice's use by the engine

  LibCallAudio();
  ~LibCallAudio() override;

  const platform::audio::WaveFormat& OutputFormat() const override;
  std::unique_ptr<platform::audio::IAudioBuffer> CreateBuffer(
      const platform::audio::WaveFormat& format, uint32_t bytes) override;

  // After a library call: a play thread it started writes and starts its voice
  // within moments, and that start must come before the next wait's mix.
  void Settle();
  // Mixes `ms` more milliseconds (44100 x ms / 1000 frames, the remainder carried).
  void Render(uint32_t ms);
  // Everything rendered so far as a 44100 Hz 16-bit stereo WAV.
  bool WriteWav(const std::string& path) const;

 private:
  // Renders in slices shorter than half a music buffer; after each, every playing
  // voice's thread must have looked at it twice, so refills and pass ends are
  // handled where real output would have them.
  void RenderFrames(uint32_t frames);

  std::unique_ptr<platform::audio::IRecordingAudioDevice> recorder_;
  std::mutex mutex_;  // the watches
  std::vector<std::shared_ptr<Watch>> watches_;
  std::shared_ptr<Watch> shared_;  // counts writes and starts of every voice
  std::thread::id script_;         // the thread that makes the library calls
  std::vector<int16_t> frames_;
  uint64_t renderedMs_ = 0;
  uint64_t renderedFrames_ = 0;
};

}  // namespace tools
