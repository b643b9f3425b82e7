// A skeletal motion: one pose per bone for every frame, read from a MOT image.
// Made empty by the resource manager, filled once by LoadFromMemory, then read
// only, apart from the current poses GetPose writes (main thread, owning instance).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/threads.h"
#include "engine3d/motion/mpr_tracks.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/skeleton/pose.h"

namespace harroengine {

// Lengths in MOT files are in inches; the engine works in metres.
inline constexpr float kMotionTranslationScale = 0.0254f;

struct MotionBoneTrack {
  std::string name;  // Shift-JIS, as stored
  int32_t boneNumber = -1;
  int32_t parentNumber = -1;
  // Index of the parent's track, -1 for none; a link that would close a cycle is
  // cut at load, so walking parents always ends.
  int32_t parentIndex = -1;
  std::vector<CSQT> keys;  // key i is frame i
  CSQT currentPose;
};

class CMotionData final : public CMotionDataBase {
 public:
  // The format counts bones in 32 bits; a motion poses a model's bones, and a
  // model has at most this many (CPOLData::kMaxBones).
  static constexpr int32_t kMaxBoneTracks = 65536;

  CMotionData() = default;

  int32_t AddRef() override;
  // The remaining count; deletes the object at 0.
  int32_t Release() override;

  // Clears, then reads the MOT image; the MPR text may be empty. A refused image
  // leaves the object empty; its reason is common::LastRefusal(), and a version
  // other than 0 or more than kMaxBoneTracks bones are also reported through the
  // engine error queue. A faulty MPR
  // text keeps the keys read before its fault and never fails the motion.
  bool LoadFromMemory(std::span<const uint8_t> mot, std::span<const uint8_t> mpr) override;

  // Every track's pose at a fractional frame, in track order. Frames at or below 0
  // give key 0; frames past the end give the last key; a track without keys gives
  // the identity.
  void GetPose(float frame, std::vector<CSQT>& out);

  int32_t FrameCount() const { return frameCount_; }
  const std::vector<MotionBoneTrack>& BoneTracks() const { return tracks_; }
  const MprTracks& Material() const { return material_; }

 private:
  ~CMotionData() override = default;
  void Clear();

  thread::CRefCounter count_;
  int32_t frameCount_ = 0;
  std::vector<MotionBoneTrack> tracks_;
  MprTracks material_;
};

// The shared holder through which scene instances keep a motion; it may hold none
// (a load of an empty motion name).
class CMotionDataRef {
 public:
  // Takes over the caller's reference to the motion; the manager is borrowed.
  CMotionDataRef(CMotionData* motion, CResourceManager* manager)
      : motion_(motion), manager_(manager) {}
  CMotionDataRef(const CMotionDataRef&) = delete;
  CMotionDataRef& operator=(const CMotionDataRef&) = delete;

  int32_t AddRef() { return count_.Increment(); }
  // The remaining count; at 0 releases the motion and deletes the holder.
  int32_t Release();

  // 0 without a motion.
  int32_t GetBoneTrackCount() const;
  CMotionData* Motion() const { return motion_; }
  CResourceManager* Manager() const { return manager_; }

 private:
  ~CMotionDataRef();

  thread::CRefCounter count_;
  CMotionData* motion_;
  CResourceManager* manager_;
};

// The maker the engine core hands its resource manager (SetMotionDataMaker).
CMotionDataBase* MakeMotionData();

}  // namespace harroengine
