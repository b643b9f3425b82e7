// zorna-tool mot info|pose: a MOT motion as the 3D engine reads it, and the pose it
// gives each bone at a frame.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "engine3d/motion/motion_data.h"
#include "platform/files/host_files.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tools/tool.h"

namespace tools {

namespace {

// The motion deletes itself through Release.
struct MotionHolder {
  MotionHolder() : motion(new harroengine::CMotionData()) {}
  ~MotionHolder() { motion->Release(); }
  // Two holders of one motion would each release it.
  MotionHolder(const MotionHolder&) = delete;
  MotionHolder& operator=(const MotionHolder&) = delete;
  harroengine::CMotionData* motion;
};

// 0 when loaded; else the failure's exit code, its line already printed. A
// material text loads beside it, as the engine loads it; its faults fail nothing.
int Load(const std::string& path, MotionHolder& holder, const char* mprPath = nullptr) {
  // Both files are read before the motion sees either. With no mprPath the text stays an empty
  // buffer and is passed all the same; a path that cannot be read is a failure, unlike faults
  // inside the text.
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(path, bytes)) return ReadFailure("mot", path);
  std::vector<uint8_t> mpr;
  if (mprPath != nullptr && !platform::ReadHostFile(mprPath, mpr))
    return ReadFailure("mot", mprPath);
  // Refusals and messages left from earlier are dropped, so the failure line below speaks of this
  // load.
  common::ClearRefusal();
  platform::TakeTranscript();
  if (!holder.motion->LoadFromMemory(bytes, mpr))
    return Failure("mot", path, WithEngineMessage(common::LastRefusal()));
  return 0;
}

// Loads without a material text, which only "pose" accepts.
int Info(const std::string& path) {
  MotionHolder holder;
  if (const int rc = Load(path, holder); rc != 0) return rc;
  std::printf("frames %d\n", holder.motion->FrameCount());
  const auto& tracks = holder.motion->BoneTracks();
  // The name last: it may hold blanks.
  for (size_t i = 0; i < tracks.size(); ++i)
    std::printf("bone %zu number %d parent %d parent-index %d %s\n", i, tracks[i].boneNumber,
                tracks[i].parentNumber, tracks[i].parentIndex,
                platform::TerminalText(tracks[i].name).c_str());
  return 0;
}

// Prints one line per bone: its name, the translation x y z, then the rotation x y z w. The pose
// and the tracks are matched by index, so the pose must not hold more entries than there are
// tracks.
int Pose(const std::string& path, float frame, const char* mprPath) {
  MotionHolder holder;
  if (const int rc = Load(path, holder, mprPath); rc != 0) return rc;
  std::vector<harroengine::CSQT> pose;
  holder.motion->GetPose(frame, pose);
  const auto& tracks = holder.motion->BoneTracks();
  for (size_t i = 0; i < pose.size(); ++i) {
    const harroengine::CSQT& p = pose[i];
    std::printf("%s %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n",
                platform::TerminalText(tracks[i].name).c_str(),
                static_cast<double>(p.translation.x), static_cast<double>(p.translation.y),
                static_cast<double>(p.translation.z), static_cast<double>(p.rotation.x),
                static_cast<double>(p.rotation.y), static_cast<double>(p.rotation.z),
                static_cast<double>(p.rotation.w));
  }
  return 0;
}

// Accepts the text only if all of it is one finite number. No digits leaves end at text, "12x"
// leaves end on the "x", "1e99" sets errno for its range, and "inf" or "nan", which strtof reads
// without complaint, fail the last test. errno is zeroed first because strtof does not clear it on
// success.
bool ParseFrame(const char* text, float& frame) {
  char* end = nullptr;
  errno = 0;
  frame = std::strtof(text, &end);
  return end != text && *end == '\0' && errno == 0 && std::isfinite(frame);
}

}  // namespace

int Mot(int argc, char** argv) {
  if (argc < 2) return UsageError("mot");
  const std::string action = argv[1];
  if (action == "info") {
    if (argc < 3) return UsageError("mot");
    if (argc > 3) return BadArgument("mot", argv[3]);
    return Info(argv[2]);
  }
  if (action == "pose") {
    const char* mprPath = nullptr;
    std::vector<const char*> operands;
    // --mpr and its value may stand before, between or after the two operands. A word led by a
    // dash is still an operand when a digit or a dot follows, so "-5" and "-.5" pass as frames
    // while "-x" is refused. A third operand is refused as well, because the list is then full.
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--mpr") == 0) {
        if (i + 1 >= argc) return BadArgument("mot", argv[i]);
        mprPath = argv[++i];
      } else if (operands.size() < 2 &&
                 (argv[i][0] != '-' || (argv[i][1] >= '0' && argv[i][1] <= '9') ||
                  argv[i][1] == '.')) {
        operands.push_back(argv[i]);  // FRAME may be negative
      } else {
        return BadArgument("mot", argv[i]);
      }
    }
    // Counted after the loop, so an unknown word is reported ahead of a missing operand.
    if (operands.size() < 2) return UsageError("mot");
    float frame = 0.0f;
    // The second operand is the frame and the first the file; the frame is checked before the file
    // is opened.
    if (!ParseFrame(operands[1], frame))
      return UsageError("mot", "FRAME '" + std::string(operands[1]) + "' is not a number");
    return Pose(operands[0], frame, mprPath);
  }
  return UsageError("mot", "unknown action '" + action + "'");
}

}  // namespace tools
