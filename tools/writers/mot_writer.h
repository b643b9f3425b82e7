// Writer of MOT motions for fixtures, fuzz seeds and the sample game. It writes
// the file's own values: translations in inches, quaternions as given, and the
// header counts as set, so tests can also write what a reader must refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct MotWriterKey {
  float tx = 0.0f, ty = 0.0f, tz = 0.0f;
  float qx = 0.0f, qy = 0.0f, qz = 0.0f, qw = 1.0f;
};

struct MotWriterBone {
  std::string name;  // Shift-JIS
  int32_t number = 0;
  int32_t parent = -1;
  std::vector<MotWriterKey> keys;  // written as they are, whatever the frame count
};

struct MotWriterImage {
  int32_t version = 0;
  // The header's counts; unset means the frame count of the first bone's keys
  // and the number of bones.
  std::optional<int32_t> frame_count;
  std::optional<int32_t> bone_count;
  std::vector<MotWriterBone> bones;
};

std::vector<uint8_t> WriteMot(const MotWriterImage& image);

}  // namespace tools
