// Cuts what a loaded model draws (CPolyData::CombineTextures, OrderMeshes and
// MergeMeshes): single textures of suitable meshes are packed onto shared atlas
// pages, with those meshes moved to one material per page; the mesh list is put in
// drawing order; meshes that agree in material and every drawing property are
// joined.
#pragma once

#include <cstdint>

#include "engine3d/model/poly_data.h"
#include "engine3d/model/poly_mesh.h"

class ISurface;

namespace harroengine {

inline constexpr int32_t kAtlasPageSide = 1024;

// The surface the mesh's texture would bring to the atlas, null when the mesh may not
// go there; `material` is then the material the mesh draws with.
ISurface* AtlasSurfaceOf(const CPolyMesh& mesh, const CPolyData& data,
                         const CPolyMaterial** material = nullptr);

}  // namespace harroengine
