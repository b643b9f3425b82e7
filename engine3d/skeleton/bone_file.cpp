// The ".bone" file: "BON\0", version 0, the bone count, 40 bytes per bone (IK
// flag, Euler limits, air resistance, mass, restitution), then the shape count
// and the shapes, each 40 bytes plus its bone indices. Little-endian throughout.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "common/file_image.h"
#include "common/files.h"
#include "engine3d/load_stop.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/skeleton/skeleton.h"

namespace harroengine {

namespace {

constexpr const char* kTag = "BON";
constexpr int32_t kVersion = 0;

bool ReadVec3(common::FileImageCursor& cursor, common::Vec3& v) {
  return cursor.ReadFloat(v.x) && cursor.ReadFloat(v.y) && cursor.ReadFloat(v.z);
}

void WriteVec3(fileimage::CFileImageMaker& maker, const common::Vec3& v) {
  maker.WriteFloat(v.x);
  maker.WriteFloat(v.y);
  maker.WriteFloat(v.z);
}

// A record is stored whole or not at all.
bool ReadBone(common::FileImageCursor& cursor, CBone& bone) {
  int32_t ik = 0;
  common::Vec3 low{}, high{};
  float air = 0.0f, mass = 0.0f, restitution = 0.0f;
  if (!cursor.ReadInt32(ik) || !ReadVec3(cursor, low) || !ReadVec3(cursor, high) ||
      !cursor.ReadFloat(air) || !cursor.ReadFloat(mass) || !cursor.ReadFloat(restitution))
    return false;
  // Any nonzero value turns IK on; MakeBoneImage writes it back as 1.
  bone.ik = ik != 0;
  bone.min_euler = low;
  bone.max_euler = high;
  bone.air_resistance = air;
  bone.mass = mass;
  bone.restitution = restitution;
  return true;
}

// Fills the shape in place, so a failed read can leave it half set; ReadBoneImage drops such a
// shape instead of adding it.
bool ReadShape(common::FileImageCursor& cursor, CBoneCollisionShape& shape) {
  int32_t count = 0;
  if (!cursor.ReadInt32(shape.kind) || !ReadVec3(cursor, shape.point) ||
      !ReadVec3(cursor, shape.point2) || !cursor.ReadFloat(shape.radius) ||
      !cursor.ReadInt32(shape.linked_bone) || !cursor.ReadInt32(count))
    return false;
  // The whole list sorted once, as AddBone index by index would leave it: a list of
  // a million indices must not cost a million insertions.
  if (count > 0 && static_cast<uint64_t>(count) * 4 > cursor.Remaining()) return false;
  shape.bones.clear();
  // A negative count would turn into a huge size_t, so it reserves nothing and gives an empty
  // list. A positive one has already been held against the bytes left, which bounds the
  // reservation.
  shape.bones.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (int32_t k = 0; k < count; ++k) {
    int32_t bone = 0;
    if (LoadStopped() || !cursor.ReadInt32(bone)) return false;
    shape.bones.push_back(bone);
  }
  // unique removes only neighbouring equals, so the sort must come first: 5, 2, 5 becomes 2, 5, 5
  // and then 2, 5. AddBone's binary search relies on this order.
  std::sort(shape.bones.begin(), shape.bones.end());
  shape.bones.erase(std::unique(shape.bones.begin(), shape.bones.end()), shape.bones.end());
  return true;
}

}  // namespace

// True means nothing went wrong, not that a file was read; false comes only from an image that
// ReadBoneImage rejects.
bool CSkeleton::LoadBoneFile(CResourceManager* resources) {
  if (resources == nullptr) return true;
  // Kept before the load is tried, so SaveBoneFile has a folder to write to even when no file
  // exists yet.
  bone_file_folder = resources->GameFolder();
  CResourceData data;
  // A missing ".bone" file is the usual case; any message is the manager's.
  if (!resources->LoadData(bone_file_name, data) || data.Empty()) return true;
  return ReadBoneImage(data.Bytes());
}

// Records carry no bone names or indices: the nth record belongs to bone n, which is why the count
// must equal the skeleton's. After a failure part way, the bones already read keep their new
// values.
bool CSkeleton::ReadBoneImage(std::span<const uint8_t> bytes) {
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes.data(), bytes.size());
  std::string tag;
  int32_t version = 0;
  int32_t boneCount = 0;
  if (!cursor.ReadCString(tag) || tag != kTag || !cursor.ReadInt32(version) ||
      version != kVersion || !cursor.ReadInt32(boneCount) || boneCount != bone_list.Count())
    return false;
  for (CBone& bone : bone_list.bones)
    if (!ReadBone(cursor, bone)) return false;
  int32_t shapeCount = 0;
  if (!cursor.ReadInt32(shapeCount)) return false;
  collision_shapes.Clear();
  // Shapes are added one by one with nothing reserved from shapeCount, so a count larger than the
  // data fails at the first missing record without a large allocation. A negative count reads no
  // shapes.
  for (int32_t s = 0; s < shapeCount; ++s) {
    CBoneCollisionShape shape;
    if (LoadStopped() || !ReadShape(cursor, shape)) return false;
    collision_shapes.shapes.push_back(std::move(shape));
  }
  return true;
}

// The write order must match ReadBoneImage, ReadBone and ReadShape field by field. Two bones and
// one shape with three indices take 12 + 80 + 4 + 40 + 12 = 148 bytes.
std::vector<uint8_t> CSkeleton::MakeBoneImage() const {
  fileimage::CFileImageMaker maker;
  maker.WriteCString(kTag);
  maker.WriteInt32(kVersion);
  maker.WriteInt32(bone_list.Count());
  for (const CBone& bone : bone_list.bones) {
    maker.WriteInt32(bone.ik ? 1 : 0);
    WriteVec3(maker, bone.min_euler);
    WriteVec3(maker, bone.max_euler);
    maker.WriteFloat(bone.air_resistance);
    maker.WriteFloat(bone.mass);
    maker.WriteFloat(bone.restitution);
  }
  maker.WriteInt32(static_cast<int32_t>(collision_shapes.shapes.size()));
  for (const CBoneCollisionShape& shape : collision_shapes.shapes) {
    maker.WriteInt32(shape.kind);
    WriteVec3(maker, shape.point);
    WriteVec3(maker, shape.point2);
    maker.WriteFloat(shape.radius);
    maker.WriteInt32(shape.linked_bone);
    maker.WriteInt32(static_cast<int32_t>(shape.bones.size()));
    for (int bone : shape.bones) maker.WriteInt32(bone);
  }
  // An empty vector stands for failure; it cannot be confused with a real image, which holds at
  // least the tag, the version and the counts.
  if (maker.failed) return {};
  // bytes is a member of a local, which a plain return would copy, hence the explicit move.
  return std::move(maker.bytes);
}

bool CSkeleton::SaveBoneFile() const {
  const std::vector<uint8_t> image = MakeBoneImage();
  // Stops before the write, so a failed image does not replace an existing file with an empty one.
  if (image.empty()) return false;
  // The two are joined as they stand, so any separator between them must already be in one of
  // them.
  return common::WriteWholeFile(image, bone_file_folder + bone_file_name);
}

}  // namespace harroengine
