// The OpenGL adapter: what the GPU offers, probed once per process, and the
// adapter object that makes devices. Internal to the OpenGL backend.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gpu/device.h"

namespace platform::gpu::gl {

inline constexpr uint32_t kConstRegisters = 256;  // float4 shader constants per stage

// What the adapter knows; one GPU per process, so probed once and shared.
struct AdapterInfo {
  std::mutex lock;
  bool known = false;
  bool glWorks = false;
  std::string kind;
  Caps caps;
  std::vector<uint32_t> sampleCounts;  // supported counts above 0
};

AdapterInfo& Info();
// Fills the info from the current context (caller holds the lock).
void LearnFromCurrentContext(AdapterInfo& info, const std::string& kind);
void EnsureProbed();

// The device over a new context (gl_device.cpp); null when it cannot start.
std::unique_ptr<IDevice> CreateGlDevice(const PresentParameters& parameters);

}  // namespace platform::gpu::gl
