// The "HarroEngine" functions that ask a model's ground: heights from its height
// detection meshes and its collision meshes, a circle's movement over them, and
// paths over the collision meshes, searched through what the plug-in's camera sees
// and handed to the script as points or arrays.
#pragma once

#include <cstdint>

#include "engine3d/script/harro_function_body.h"

class IVMArray;

namespace harroengine::script {

// The highest height-detection face over (x, z); false without one.
bool CalcInstanceHeightDetection(int32_t plugin, int32_t instance, float x, float z, RefFloat y);
// 0.0 where the collision grid has no face, or without a grid.
float CalcInstance2DDetectionHeight(int32_t plugin, int32_t instance, float x, float z);
// Where a circle of the radius gets from `from` towards `to`, at the ground's height
// there.
bool CalcInstance2DDetection(int32_t plugin, int32_t instance, float fromX, float fromY,
                             float fromZ, float toX, float toY, float toZ, RefFloat x, RefFloat y,
                             RefFloat z, float radius);
// The instance keeps the path found; a failed search leaves it empty.
bool FindInstancePath(int32_t plugin, int32_t instance, float startX, float startY, float startZ,
                      float goalX, float goalY, float goalZ);
// The eye ray through a viewport pixel on the walkable faces; the references are
// written only on a hit.
bool CalcPathFinderIntersectEyeVec(int32_t plugin, int32_t instance, int32_t screenX,
                                   int32_t screenY, RefFloat x, RefFloat y, RefFloat z);
bool OptimizeInstancePathLine(int32_t plugin, int32_t instance);
// The path's points into three arrays, one element each; no path frees them. A
// refused element stops the copy with the earlier ones written.
bool GetInstancePathLine(int32_t plugin, int32_t instance, IVMArray* x, IVMArray* y, IVMArray* z);

}  // namespace harroengine::script
