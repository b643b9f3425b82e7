// The recording backend: a device that logs every call (name and arguments) and
// answers like a capable Direct3D 9 device, so the rules about which calls are made
// can be tested without a GPU. Buffers, textures and render targets keep real bytes:
// what is written through a lock reads back, and Clear fills the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/device.h"

namespace platform::gpu {

struct RecordedCall {
  std::string name;     // "SetRenderState"
  std::string args;     // "27, 1": numbers in decimal, handles as their ids, 0 = none
  uint32_t result = 0;  // the id a creation answered
  std::string Line() const { return name + "(" + args + ")"; }
};

// What the devices of one adapter log, and how they answer. Tests change the answers
// before (or between) calls.
struct RecordingLog {
  std::vector<RecordedCall> calls;

  Caps caps;                              // shader model 3, anisotropy 16, every filter
  uint32_t multiSampleCounts = 0;         // bit n: n samples supported (0 always is)
  std::set<uint32_t> unsupportedFormats;  // refused by CheckDeviceFormat
  std::set<std::string> failing;          // call names that answer failure
  uint32_t createDeviceFailures = 0;      // the next this many CreateDevice fail
  uint32_t backBufferWidth = 640;         // when the parameters say 0
  uint32_t backBufferHeight = 480;

  RecordingLog();
  void Clear() { calls.clear(); }
  size_t Count(std::string_view name) const;
  // Every call's Line(), in order; with a name, only that call's.
  std::vector<std::string> Lines(std::string_view name = {}) const;
  bool Fails(std::string_view name) const { return failing.count(std::string(name)) != 0; }
};

// The log that CreateRecordingAdapter's devices share; tests reset it per test.
RecordingLog& SharedRecordingLog();
void ResetSharedRecordingLog();

// A recording adapter over the shared log (fits SetAdapterFactory).
std::unique_ptr<IAdapter> CreateRecordingAdapter();
std::unique_ptr<IAdapter> CreateRecordingAdapter(std::shared_ptr<RecordingLog> log);

// A device of its own (back buffer from `parameters`), logging into `log`.
std::unique_ptr<IDevice> CreateRecordingDevice(std::shared_ptr<RecordingLog> log,
                                               const PresentParameters& parameters = {});

}  // namespace platform::gpu
