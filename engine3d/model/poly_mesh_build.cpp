// The mesh build of a model load: until it is written, a model with meshes cannot
// be built.
#include "engine3d/model/pol_data.h"
#include "engine3d/model/poly_data.h"

namespace harroengine {

bool CPolyData::BuildMeshes(const CPOLData& pol) {
  Meshes().clear();
  return pol.Meshes().empty();
}

void CPolyMesh::CollectBones(const std::vector<CPolyPosition>&) {}

void CPolyMesh::AppendBones(const std::set<int>&) {}

}  // namespace harroengine
