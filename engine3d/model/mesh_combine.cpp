// The combining steps of a model load: until they are written, meshes stay as
// built.
#include "engine3d/model/poly_data.h"

namespace harroengine {

bool CPolyData::CombineTextures(ISurfaceFactory*, IGraph*) {
  return true;
}

void CPolyData::OrderMeshes() {}

void CPolyData::MergeMeshes() {}

bool CPolyMesh::HasUVWrap() const {
  return false;
}

bool CPolyMesh::CanUseAtlas(const CPolyData&) const {
  return false;
}

void CPolyMesh::TransformUV(float, float, float, float) {}

bool CPolyMesh::CanMerge(const CPolyMesh&, int) const {
  return false;
}

void CPolyMesh::Merge(const CPolyMesh&) {}

void TransformTriangleUV(CPolyTriangle&, float, float, float, float) {}

}  // namespace harroengine
