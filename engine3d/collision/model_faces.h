// The faces the grids take from a loaded model: every triangle of the selected
// meshes, with its corners' positions and position-pool indices (the vertex
// identity that decides shared edges).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "common/vecmath.h"
#include "engine3d/model/poly_data.h"

namespace harroengine {

enum class FaceSelection {
  kCollision,        // meshes named exactly "collision"
  kHeightDetection,  // meshes whose HeightDetection property is true
};

using FaceVisitor = std::function<void(const common::Vec3&, const common::Vec3&,
                                       const common::Vec3&, const std::array<int32_t, 3>&)>;

// In mesh and triangle order. False at an empty mesh slot or a corner outside the
// position pool (the faces before it have been visited).
bool VisitModelFaces(const CPolyData& data, FaceSelection selection, const FaceVisitor& visit);

}  // namespace harroengine
