// What the sound buffer and device tests share: held interface objects, the
// sound clock on a virtual clock, the captured log, frames of recorded sound,
// music entries as files of the game folder and a bounded wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/interface.h"
#include "common/main_system.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "sound/sound_device.h"
#include "tests/sound/fake_archive.h"
#include "tests/sound/sound_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

namespace soundtest {

struct Releaser {
  void operator()(IInterface* object) const { object->Release(); }
};
template <class T>
using Held = std::unique_ptr<T, Releaser>;

using Frames = std::vector<int16_t>;  // interleaved stereo

class ClockTimer final : public ITimer {
 public:
  explicit ClockTimer(platform::VirtualClock* clock) : clock_(clock) {}
  void Nop() override {}
  uint32_t GetTime() override { return static_cast<uint32_t>(clock_->NowMs()); }

 private:
  platform::VirtualClock* clock_;
};

// Keeps the frames that are not silent.
// How many references `object` holds now.
inline int32_t References(IInterface* object) {
  object->AddRef();
  return object->Release();
}

inline void KeepSound(const int16_t* block, uint32_t frames, Frames* sound) {
  for (uint32_t i = 0; i < frames; ++i) {
    if (block[2 * i] != 0 || block[2 * i + 1] != 0) {
      sound->push_back(block[2 * i]);
      sound->push_back(block[2 * i + 1]);
    }
  }
}

inline Frames AsFrames(const Bytes& pcm16) {
  Frames frames(pcm16.size() / 2);
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i] = static_cast<int16_t>(pcm16[2 * i] | (pcm16[2 * i + 1] << 8));
  }
  return frames;
}

// Yields until `done` holds; false when the bound passes first.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds bound = testsupport::kEventLimit) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A game folder with the sound clock on a virtual clock and the log captured.
class SoundClockTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetDebugOutputObserver([this](std::string_view line) {
      std::lock_guard<std::mutex> guard(logLock_);
      log_.emplace_back(line);
    });
    pirra::SetSoundTimer(&timer_);
  }
  void TearDown() override {
    pirra::SetSoundTimer(nullptr);
    platform::SetDebugOutputObserver(nullptr);
    GameFolderTest::TearDown();
  }

  std::vector<std::string> TakeLog() {
    std::lock_guard<std::mutex> guard(logLock_);
    return std::move(log_);
  }

  // Music entry n streams `block`, 8 bytes into a file of its own; `claimed` > 0
  // says the entry is that many bytes although the file ends with the block.
  void AddMusicFile(FakeArchive& archive, int32_t n, const Bytes& block, int32_t claimed = 0) {
    const std::string name = "m" + std::to_string(n) + ".dat";
    Bytes file(8, 0xEE);
    file.insert(file.end(), block.begin(), block.end());
    WriteFile(game_.path() / name, file);
    archive.music[n] = {name, claimed > 0 ? claimed : static_cast<int32_t>(block.size())};
  }

  platform::VirtualClock clock_{1000};
  ClockTimer timer_{&clock_};

 private:
  std::mutex logLock_;
  std::vector<std::string> log_;
};

}  // namespace soundtest
