// Cuts what a loaded model draws: single textures of suitable meshes are packed onto
// shared atlas pages, with those meshes moved to one material per page; the mesh list
// is put in drawing order; meshes that agree in material and every drawing property
// are joined.
#pragma once

#include <cstdint>

#include "engine3d/model/mesh_build_records.h"
#include "engine3d/model/poly_mesh_build.h"

class IGraph;
class ISurface;
class ISurfaceFactory;

namespace harroengine {

// Atlas materials are filed from this index on, one per page.
inline constexpr int kFirstAtlasMaterial = 1000;
inline constexpr int32_t kAtlasPageSide = 1024;

// Any first-set u or v not strictly between 0.0 and 1.0 (NaN included).
bool HasUVWrap(const CPolyMesh& mesh);
bool CanUseAtlas(const CPolyMesh& mesh, const PolyMaterialMap& materials);
// The surface the mesh's texture would bring to the atlas, null when the mesh may not
// go there; `material` is the mesh's material then.
ISurface* AtlasSurfaceOf(const CPolyMesh& mesh, const PolyMaterialMap& materials,
                         const CPolyMaterial** material = nullptr);

// u = u * su + ou and v = v * sv + ov on the first UV pair of every corner.
void TransformTriangleUV(CPolyTriangle& triangle, float su, float ou, float sv, float ov);
void TransformUV(CPolyMesh& mesh, float su, float ou, float sv, float ov);

// Packs the textures of eligible meshes; pages that take fewer than two are dropped.
// Page J becomes the material "Combine(J) Numof(count)" at index kFirstAtlasMaterial
// + J; moved meshes draw with it, sub-material 0, their UVs mapped into their block,
// and materials no mesh draws with any more are removed. False when a page surface
// cannot be made or taken; the meshes moved so far stay moved.
bool CombineTextures(PolyMaterialMap& materials, PolyMeshList& meshes, ISurfaceFactory* factory,
                     IGraph* graph);

// Stable: by material index, sub-material index, alpha, then sprite (false first).
void SortMeshes(PolyMeshList& meshes);

bool CanMerge(const CPolyMesh& a, const CPolyMesh& b, int boneLimit);
// b's triangles after a's, the bone lists joined ascending; the rest stays a's.
void Merge(CPolyMesh& a, const CPolyMesh& b);
// Each mesh in turn takes every later mesh it can merge with, growing as it goes;
// merged meshes leave the list, the others keep their order.
void MergeMeshes(PolyMeshList& meshes, int boneLimit = kPolyMeshBoneLimit);

}  // namespace harroengine
