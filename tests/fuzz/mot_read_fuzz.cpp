// MOT motions over arbitrary bytes, the first byte choosing how much of the rest is
// an MPR text. A motion that loads has F keys per bone, parent chains that end and
// poses at every frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine3d/motion/motion_data.h"
#include "tests/fuzz/engine_errors_quiet.h"

namespace mot_read_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietEngineErrors();
  if (size == 0) return 0;
  const size_t mprSize = (size - 1) * data[0] / 256;
  const std::span<const uint8_t> mot(data + 1 + mprSize, size - 1 - mprSize);
  const std::span<const uint8_t> mpr(data + 1, mprSize);
  auto* motion = new harroengine::CMotionData();
  if (motion->LoadFromMemory(mot, mpr)) {
    const auto& tracks = motion->BoneTracks();
    for (size_t start = 0; start < tracks.size(); ++start) {
      if (tracks[start].keys.size() != static_cast<size_t>(motion->FrameCount())) __builtin_trap();
      size_t steps = 0;
      for (int32_t at = static_cast<int32_t>(start); at >= 0;
           at = tracks[static_cast<size_t>(at)].parentIndex)
        if (++steps > tracks.size()) __builtin_trap();
    }
    std::vector<harroengine::CSQT> pose;
    for (float frame : {-1.0f, 0.0f, 0.5f, 2.25f, 1e9f, __builtin_inff(), __builtin_nanf("")}) {
      motion->GetPose(frame, pose);
      if (pose.size() != tracks.size()) __builtin_trap();
    }
  }
  motion->Release();
  platform::TakeTranscript();
  return 0;
}

}  // namespace mot_read_fuzz
