// The headless backend of the graphics device: no GPU, answers like a capable
// Direct3D 9 device. Handles are checked as a device checks them; buffers, textures
// and render targets keep real bytes (what is written through a lock reads back,
// Clear fills the viewport, StretchRect copies nearest texels); draws are checked and
// dropped. Tests watch it through the recording device (recording_device.h).
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "platform/gpu/device.h"

namespace platform::gpu {

// How the null devices of one adapter answer; tests change the answers before (or
// between) calls.
struct NullAnswers {
  Caps caps;                              // shader model 3, anisotropy 16, every filter
  uint32_t multiSampleCounts = 0;         // bit n: n samples supported (0 always is)
  std::set<uint32_t> unsupportedFormats;  // refused by CheckDeviceFormat and creation
  uint32_t backBufferWidth = 640;         // when the parameters say 0
  uint32_t backBufferHeight = 480;

  NullAnswers();
};

std::unique_ptr<IAdapter> CreateNullAdapter(std::shared_ptr<const NullAnswers> answers);
std::unique_ptr<IDevice> CreateNullDevice(std::shared_ptr<const NullAnswers> answers,
                                          const PresentParameters& parameters = {});

}  // namespace platform::gpu
