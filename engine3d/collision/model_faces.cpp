/*
 * Walks the selected meshes of a model and hands each triangle's corners to a callback, stopping
 * at the first bad entry.
 */
#include "engine3d/collision/model_faces.h"

namespace harroengine {

bool VisitModelFaces(const CPolyData& data, FaceSelection selection, const FaceVisitor& visit) {
  const std::vector<CPolyPosition>& positions = data.Positions();
  for (const std::unique_ptr<CPolyMesh>& mesh : data.Meshes()) {
    // An empty slot fails the visit whatever the selection, while corners of unselected meshes are
    // not checked.
    if (!mesh) return false;
    const bool selected =
        selection == FaceSelection::kCollision ? mesh->collision : mesh->height_detection;
    if (!selected) continue;
    for (const CPolyTriangle& triangle : mesh->triangles) {
      std::array<int32_t, 3> ids;
      for (int c = 0; c < 3; ++c) {
        ids[c] = triangle.corners[c].position_index;
        // All three indices are checked before visit runs, so a visitor never gets part of a face.
        if (ids[c] < 0 || static_cast<size_t>(ids[c]) >= positions.size()) return false;
      }
      visit(positions[ids[0]].position, positions[ids[1]].position, positions[ids[2]].position,
            ids);
    }
  }
  return true;
}

}  // namespace harroengine
