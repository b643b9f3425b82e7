/*
 * Sets up a mesh from its material numbers and derives its drawing flags from tags in its name.
 */
#include "engine3d/model/poly_mesh.h"

#include <utility>

namespace harroengine {

void SwapPolyVertex(CPolyVertex& a, CPolyVertex& b) {
  std::swap(a, b);
}

CPolyMesh::CPolyMesh(int material, int subMaterial, bool secondUV, bool thirdUV, bool isSprite)
    : material_index(material),
      sub_material_index(subMaterial),
      has_second_uv(secondUV),
      has_third_uv(thirdUV),
      sprite(isSprite) {}

// Tags combine, so "pond(water)(alpha)" sets both flags. Each flag is assigned either way,
// replacing what an earlier name set; lighting stays on unless its tag turns it off.
void CPolyMesh::SetNameFlags(std::string_view meshName) {
  name = meshName;
  const auto contains = [&](std::string_view text) {
    return meshName.find(text) != std::string_view::npos;
  };
  // Only the exact name: "collision2" and "wall(collision)" are drawn meshes.
  collision = meshName == "collision";
  water = contains("(water)");
  lighting = !contains("(nolighting)");
  no_make_shadow = contains("(nomakeshadow)");
  alpha = contains("(alpha)");
  environment = contains("(env)");
}

}  // namespace harroengine
