/*
 * Turns a MOT image into per-bone key tracks and samples them into poses at a fractional frame.
 * LoadFromMemory moves one cursor through the header and then the bones, so the reads must keep
 * the file's order. It fills a local track list, links parents by bone number and hands the list
 * to the object last, followed by the optional MPR text. GetPose then picks two neighbouring keys,
 * stores the blend in a track's currentPose and copies it out. The motion and the holder that
 * shares it are reference counted and delete themselves when their count runs out.
 */
#include "engine3d/motion/motion_data.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/file_image.h"
#include "engine3d/engine_error.h"
#include "engine3d/load_stop.h"
#include "engine3d/message_texts.h"

namespace harroengine {
namespace {

// Compared with a C string read from the image, so the letters must be followed by a NUL there.
constexpr char kMagic[] = "MOT";
constexpr int32_t kVersion = 0;
// Must equal what ReadKey consumes, 7 floats x 4 + 16 skipped bytes, because ReadBone sizes its
// check with it.
constexpr size_t kKeySize = 44;  // 28 bytes of pose, 16 reserved

bool ReadKey(common::FileImageCursor& cursor, CSQT& key) {
  float tx = 0, ty = 0, tz = 0, qw = 0, qx = 0, qy = 0, qz = 0;
  if (!cursor.ReadFloat(tx) || !cursor.ReadFloat(ty) || !cursor.ReadFloat(tz) ||
      !cursor.ReadFloat(qw) || !cursor.ReadFloat(qx) || !cursor.ReadFloat(qy) ||
      !cursor.ReadFloat(qz) || !cursor.Skip(16))
    return false;
  // The file gives w before x, y and z; the quaternion takes it last.
  key.rotation = {qx, qy, qz, qw};  // stored as given, never normalised
  // A stored 100 becomes 2.54.
  key.translation = {tx * kMotionTranslationScale, ty * kMotionTranslationScale,
                     tz * kMotionTranslationScale};
  return true;
}

// The frame count must not be negative, since the cast to unsigned would turn it into a huge
// number; LoadFromMemory refuses that before the first bone. With 0 frames a bone has a name and
// numbers but no keys.
bool ReadBone(common::FileImageCursor& cursor, int32_t frameCount, MotionBoneTrack& track) {
  if (!cursor.ReadCString(track.name)) return common::Refuse("MOT: a bone name has no end");
  if (!cursor.ReadInt32(track.boneNumber) || !cursor.ReadInt32(track.parentNumber))
    return common::Refuse("MOT: the file ends in a bone's numbers");
  // In 64 bits: F x 44 must not wrap before it is compared with what is left.
  if (static_cast<uint64_t>(frameCount) * kKeySize > cursor.Remaining())
    return common::Refuse("MOT: the file ends before a bone's last key");
  // Allocated after the size check, so the file's own length bounds the memory a stored frame
  // count can ask for.
  track.keys.resize(static_cast<size_t>(frameCount));
  for (CSQT& key : track.keys)
    if (!ReadKey(cursor, key)) return common::Refuse("MOT: the file ends in a key");
  return true;
}

// A parent link that closes a cycle is cut where the walk from the lowest track
// first meets it, so every parent chain ends at a root.
void CutParentCycles(std::vector<MotionBoneTrack>& tracks) {
  enum : uint8_t { kUnseen, kOnPath, kDone };
  std::vector<uint8_t> state(tracks.size(), kUnseen);
  std::vector<size_t> path;
  for (size_t start = 0; start < tracks.size(); ++start) {
    path.clear();
    size_t at = start;
    // The walk also ends at a done track: an earlier walk has already made that chain end at a
    // root.
    while (state[at] == kUnseen) {
      state[at] = kOnPath;
      path.push_back(at);
      const int32_t parent = tracks[at].parentIndex;
      if (parent < 0) break;
      // Meeting a track of the current walk means a cycle. With links 0 to 1, 1 to 2 and 2 to 0,
      // the walk from 0 reaches 2, finds 0 on the path and makes 2 a root.
      if (state[static_cast<size_t>(parent)] == kOnPath) {
        tracks[at].parentIndex = -1;
        break;
      }
      at = static_cast<size_t>(parent);
    }
    for (size_t index : path) state[index] = kDone;
  }
}

// Each parent number to the first track of that bone number, through an index
// sorted by (number, track).
void LinkParents(std::vector<MotionBoneTrack>& tracks) {
  std::vector<std::pair<int32_t, int32_t>> byNumber(tracks.size());
  for (size_t i = 0; i < tracks.size(); ++i)
    byNumber[i] = {tracks[i].boneNumber, static_cast<int32_t>(i)};
  // Tracks that share a bone number end up in track order, which puts the first of them in front.
  std::sort(byNumber.begin(), byNumber.end());
  for (MotionBoneTrack& track : tracks) {
    if (track.parentNumber == -1) continue;
    // Index -1 sorts below every real index, so the search lands on the first entry of the number.
    // Bone numbers 5, 2, 5 sort to (2,1), (5,0), (5,2), and a parent number of 5 finds track 0.
    const auto at = std::lower_bound(byNumber.begin(), byNumber.end(),
                                     std::pair<int32_t, int32_t>{track.parentNumber, -1});
    // A number that no track has leaves parentIndex at -1, which makes the bone a root. A bone
    // that finds itself is cut below as a cycle of one.
    if (at != byNumber.end() && at->first == track.parentNumber) track.parentIndex = at->second;
  }
  CutParentCycles(tracks);
}

}  // namespace

CMotionDataBase* MakeMotionData() {
  return new CMotionData();
}

int32_t CMotionData::AddRef() {
  return count_.Increment();
}

int32_t CMotionData::Release() {
  const int32_t left = count_.Decrement();
  // The count was copied to a local first, because the member is gone after the delete.
  if (left <= 0) delete this;
  return left;
}

void CMotionData::Clear() {
  frameCount_ = 0;
  tracks_.clear();
  material_.Clear();
}

bool CMotionData::LoadFromMemory(std::span<const uint8_t> mot, std::span<const uint8_t> mpr) {
  Clear();
  auto cursor = common::FileImageCursor::Over(mot.data(), mot.size());
  std::string magic;
  if (!cursor.ReadCString(magic) || magic != kMagic)
    return common::Refuse("MOT: not a motion file");
  int32_t version = 0;
  if (!cursor.ReadInt32(version)) return common::Refuse("MOT: the file ends in its header");
  if (version != kVersion) {
    ReportEngineError(messages::engine3d::kMotVersionUnsupported, version);
    return common::Refuse("MOT: unknown version");
  }
  int32_t frameCount = 0;
  int32_t boneCount = 0;
  if (!cursor.ReadInt32(frameCount) || !cursor.ReadInt32(boneCount))
    return common::Refuse("MOT: the file ends in its header");
  if (frameCount < 0) return common::Refuse("MOT: negative frame count");
  if (boneCount > kMaxBoneTracks) {
    ReportEngineError(messages::engine3d::kMotTooManyBones, kMaxBoneTracks);
    return common::Refuse("MOT: more than " + std::to_string(kMaxBoneTracks) + " bones");
  }
  // Read into a local list so a refused file leaves the object empty. The list
  // grows per bone read, never by the stored count.
  std::vector<MotionBoneTrack> tracks;
  for (int32_t bone = 0; bone < boneCount; ++bone) {
    MotionBoneTrack track;
    if (LoadStopped() || !ReadBone(cursor, frameCount, track)) return false;
    tracks.push_back(std::move(track));
  }
  // Needs the whole list, as a parent may stand after its child in the file.
  LinkParents(tracks);
  frameCount_ = frameCount;
  tracks_ = std::move(tracks);
  // ParseMPR appends to the tracks it is given, so it relies on the Clear at the top.
  if (!mpr.empty()) ParseMPR({reinterpret_cast<const char*>(mpr.data()), mpr.size()}, material_);
  return true;
}

void CMotionData::GetPose(float frame, std::vector<CSQT>& out) {
  // "Not above 0" also takes NaN, which must never reach the integer conversion.
  if (!(frame > 0.0f)) {
    for (MotionBoneTrack& track : tracks_)
      track.currentPose = track.keys.empty() ? CSQT() : track.keys.front();
  } else if (frameCount_ > 0) {
    const int32_t last = frameCount_ - 1;
    // Compared as floats before the conversion, so a huge frame cannot overflow the integer. With
    // 10 frames, 3.25 gives i = 3, j = 4 and t = 0.25, while 12 gives i = j = 9.
    const int32_t i = frame >= static_cast<float>(last) ? last : static_cast<int32_t>(frame);
    const int32_t j = i < last ? i + 1 : last;
    const float t = frame - static_cast<float>(i);
    for (MotionBoneTrack& track : tracks_) {
      if (track.keys.size() <= static_cast<size_t>(j)) {
        track.currentPose = CSQT();
      } else if (i == j) {
        // Past the end t grows without bound; the last key is the answer.
        track.currentPose = track.keys[static_cast<size_t>(i)];
      } else {
        track.currentPose = CSQT::Interpolate(track.keys[static_cast<size_t>(i)],
                                              track.keys[static_cast<size_t>(j)], t);
      }
    }
  } else {
    // Reached for a frame above 0 in a motion without frames.
    for (MotionBoneTrack& track : tracks_) track.currentPose = CSQT();
  }
  if (out.size() != tracks_.size()) out.resize(tracks_.size());
  for (size_t k = 0; k < tracks_.size(); ++k) out[k] = tracks_[k].currentPose;
}

CMotionDataRef::~CMotionDataRef() {
  if (motion_ != nullptr) motion_->Release();
}

int32_t CMotionDataRef::Release() {
  const int32_t left = count_.Decrement();
  if (left <= 0) delete this;
  return left;
}

int32_t CMotionDataRef::GetBoneTrackCount() const {
  return motion_ == nullptr ? 0 : static_cast<int32_t>(motion_->BoneTracks().size());
}

}  // namespace harroengine
