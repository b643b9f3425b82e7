#include "tools/writers/mot_writer.h"

#include "common/file_image.h"

namespace tools {

std::vector<uint8_t> WriteMot(const MotWriterImage& image) {
  fileimage::CFileImageMaker out;
  out.WriteCString("MOT");
  out.WriteInt32(image.version);
  const size_t firstKeys = image.bones.empty() ? 0 : image.bones.front().keys.size();
  out.WriteInt32(image.frame_count.value_or(static_cast<int32_t>(firstKeys)));
  out.WriteInt32(image.bone_count.value_or(static_cast<int32_t>(image.bones.size())));
  for (const MotWriterBone& bone : image.bones) {
    out.WriteCString(bone.name);
    out.WriteInt32(bone.number);
    out.WriteInt32(bone.parent);
    for (const MotWriterKey& key : bone.keys) {
      for (float value : {key.tx, key.ty, key.tz, key.qw, key.qx, key.qy, key.qz})
        out.WriteFloat(value);
      for (int reserved = 0; reserved < 4; ++reserved) out.WriteInt32(0);
    }
  }
  return out.bytes;
}

}  // namespace tools
