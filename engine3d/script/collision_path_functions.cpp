/*
 * Answers a script's questions about the ground of one instance's model: it finds the instance by
 * plug-in and instance number, hands the work to that instance's height grid, 2D detection or path
 * finder, and writes the answer back. The instance is looked up afresh on each call, and a failed
 * lookup gives false, or 0.0 where the result is a height. The path stays in the instance's
 * pathFinder between calls, so FindInstancePath has to run before OptimizeInstancePathLine and
 * GetInstancePathLine have points to work on.
 */
#include "engine3d/script/collision_path_functions.h"

#include <array>
#include <vector>

#include "engine3d/collision/collision_grid.h"
#include "engine3d/core/camera.h"
#include "engine3d/model/poly_data.h"
#include "engine3d/script/instance_lookup.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace harroengine::script {

bool CalcInstanceHeightDetection(int32_t plugin, int32_t instance, float x, float z, RefFloat y) {
  const CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr || target->polyData == nullptr) return false;
  // The cast gives null both for a missing grid and for one of another type, so the single null
  // test below covers both.
  const auto* grid = dynamic_cast<const CHeightGrid*>(target->polyData->HeightGrid());
  float height = 0.0f;
  if (grid == nullptr || !grid->GetHeight(x, z, height)) return false;
  y.Set(height);
  return true;
}

// A missing instance also gives 0.0, so the result alone can't tell it from ground at height 0.
float CalcInstance2DDetectionHeight(int32_t plugin, int32_t instance, float x, float z) {
  CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr ? target->Calc2DDetectionHeight(x, z) : 0.0f;
}

bool CalcInstance2DDetection(int32_t plugin, int32_t instance, float fromX, float fromY,
                             float fromZ, float toX, float toY, float toZ, RefFloat x, RefFloat y,
                             RefFloat z, float radius) {
  CInstance* target = InstanceOf(plugin, instance);
  common::Vec3 reached{};
  // The result goes to a local first, so a failed detection leaves the script's three variables as
  // they were.
  if (target == nullptr ||
      !target->Calc2DDetection({fromX, fromY, fromZ}, {toX, toY, toZ}, radius, reached)) {
    return false;
  }
  WriteVec3(reached, x, y, z);
  return true;
}

bool FindInstancePath(int32_t plugin, int32_t instance, float startX, float startY, float startZ,
                      float goalX, float goalY, float goalZ) {
  const CScene* scene = SceneOf(plugin);
  CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr) return false;
  // A model unloaded since the last search keeps its finder, which would not run.
  target->pathFinder.ClearPath();
  // The scene is dereferenced only here, after the instance was found; keep that order.
  return target->FindPath({startX, startY, startZ}, {goalX, goalY, goalZ},
                          BuildViewFrustum(scene->camera, scene->projection));
}

bool CalcPathFinderIntersectEyeVec(int32_t plugin, int32_t instance, int32_t screenX,
                                   int32_t screenY, RefFloat x, RefFloat y, RefFloat z) {
  const CScene* scene = SceneOf(plugin);
  CInstance* target = InstanceOf(plugin, instance);
  CPickRay ray;
  if (target == nullptr ||
      !ScreenToRay(scene->camera, scene->projection, scene->viewport, screenX, screenY, ray)) {
    return false;
  }
  common::Vec3 hit{};
  if (!target->IntersectEyeVec(ray.nearPoint, ray.farPoint, BuildCameraViewMatrix(scene->camera),
                               hit)) {
    return false;
  }
  WriteVec3(hit, x, y, z);
  return true;
}

bool OptimizeInstancePathLine(int32_t plugin, int32_t instance) {
  CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr) return false;
  // True means that the instance exists, not that the path changed.
  target->pathFinder.OptimizePath();
  return true;
}

bool GetInstancePathLine(int32_t plugin, int32_t instance, IVMArray* x, IVMArray* y, IVMArray* z) {
  const CInstance* target = InstanceOf(plugin, instance);
  const std::array<IVMArray*, 3> arrays{x, y, z};
  if (target == nullptr || x == nullptr || y == nullptr || z == nullptr) return false;
  const std::vector<common::Vec3>& path = target->pathFinder.Path();
  // An empty path still answers true, so a script has to look at the arrays to learn that there is
  // none.
  if (path.empty()) {
    for (IVMArray* a : arrays) a->Free();
    return true;
  }
  const int32_t count = static_cast<int32_t>(path.size());
  // Each array gets one dimension of count elements: 4 points make three arrays of 4, with point i
  // at index i in each. If y is refused, x stays allocated.
  for (IVMArray* a : arrays)
    if (!a->Alloc(&count, 1)) return false;
  for (int32_t i = 0; i < count; ++i) {
    const common::Vec3& p = path[static_cast<size_t>(i)];
    if (!x->SetAt(i, &p.x) || !y->SetAt(i, &p.y) || !z->SetAt(i, &p.z)) return false;
  }
  return true;
}

}  // namespace harroengine::script
