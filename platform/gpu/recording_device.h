// The recording device: wraps a device (or an adapter) and logs every call made
// through it (name and arguments) before forwarding it, so the rules about which
// calls are made can be tested. Over the null device (null_device.h) it needs no
// GPU; over the OpenGL one the same calls reach real GL. A call named in the log's
// failing set answers failure without reaching the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/null_device.h"

namespace platform::gpu {

struct RecordedCall {
  std::string name;     // "SetRenderState"
  std::string args;     // "27, 1": numbers in decimal, handles as their ids, 0 = none
  uint32_t result = 0;  // the id a creation answered
  std::string Line() const { return name + "(" + args + ")"; }
};

// What the devices of one adapter log, and how they answer: the null devices under
// them read their answers from here too. Tests change the answers before (or
// between) calls.
struct RecordingLog : NullAnswers {
  std::vector<RecordedCall> calls;

  std::set<std::string> failing;      // call names that answer failure
  uint32_t createDeviceFailures = 0;  // the next this many CreateDevice fail
  // A call this answers true for (asked once it is logged) answers failure without
  // reaching the device: a device that refuses one allocation among its kind.
  std::function<bool(const RecordedCall& call)> refuses;
  // Shader code this answers true for makes a shader whose draws fail, as one whose
  // program the driver cannot link: the shader is made, and every draw while it is
  // bound answers failure. The shaders so made, by id, until a test forgets them.
  std::function<bool(const void* code, size_t size)> failsWhenDrawn;
  std::set<uint32_t> vertexShadersFailingDraws;
  std::set<uint32_t> pixelShadersFailingDraws;

  void Clear() { calls.clear(); }
  size_t Count(std::string_view name) const;
  // Every call's Line(), in order; with a name, only that call's.
  std::vector<std::string> Lines(std::string_view name = {}) const;
  bool Fails(std::string_view name) const { return failing.count(std::string(name)) != 0; }
};

// The log that CreateRecordingAdapter's devices share; tests reset it per test.
RecordingLog& SharedRecordingLog();
void ResetSharedRecordingLog();

// A recording adapter over the shared log and the null adapter (fits
// SetAdapterFactory).
std::unique_ptr<IAdapter> CreateRecordingAdapter();
// Over `inner`; null: the null adapter answering from `log`.
std::unique_ptr<IAdapter> CreateRecordingAdapter(std::shared_ptr<RecordingLog> log,
                                                 std::unique_ptr<IAdapter> inner = nullptr);

// A null device of its own (back buffer from `parameters`), logging into `log`.
std::unique_ptr<IDevice> CreateRecordingDevice(std::shared_ptr<RecordingLog> log,
                                               const PresentParameters& parameters = {});
// Any device, logging into `log`.
std::unique_ptr<IDevice> CreateRecordingDevice(std::shared_ptr<RecordingLog> log,
                                               std::unique_ptr<IDevice> inner);

}  // namespace platform::gpu
