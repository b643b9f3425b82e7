// POL models over arbitrary bytes. A model that reads holds only indices its lists
// can answer: the mesh build relies on them without looking again.
#include <cstddef>
#include <cstdint>

#include "engine3d/model/pol_data.h"

namespace pol_read_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPOLData pol;
  if (!pol.Read(data, size)) return 0;
  const auto bones = static_cast<int>(pol.Bones().size());
  for (const CPOLMesh& mesh : pol.Meshes()) {
    for (const CPOLVertex& vertex : mesh.vertices) {
      if (vertex.links.size() > 4) __builtin_trap();
      for (const CPOLBoneLink& link : vertex.links)
        if (link.bone_index < -1 || link.bone_index >= bones) __builtin_trap();
    }
    float previous = -__builtin_inff();
    for (const CPOLPolygon& polygon : mesh.polygons) {
      for (int k = 0; k < 3; ++k) {
        if (polygon.vertex[k] >= mesh.vertices.size()) __builtin_trap();
        if (polygon.uv[0][k] >= mesh.uvs.size()) __builtin_trap();
        if (mesh.has_second_uv && polygon.uv[1][k] >= mesh.uvs.size()) __builtin_trap();
      }
      // NaN heights have no order; the rest ascend.
      if (polygon.lowest_y == polygon.lowest_y) {
        if (polygon.lowest_y < previous) __builtin_trap();
        previous = polygon.lowest_y;
      }
    }
  }
  return 0;
}

}  // namespace pol_read_fuzz
