/*
 * Moves camera, depth of field, viewport and projection values between script calls and a
 * plug-in's CScene, and answers two geometric questions from them. Small helpers share the plug-in
 * check, so a failed lookup returns false before any output is written. The stored camera,
 * projection and viewport are the inputs of PickHeightGrid and WorldToViewport, so set them before
 * asking those questions. Results leave through the RefFloat and RefInt arguments, and the return
 * value tells only success or failure.
 */
#include "engine3d/script/view_functions_camera.h"

#include <cstdint>

#include "engine3d/core/camera.h"
#include "engine3d/scene/instance.h"
#include "engine3d/script/plugin_lookup.h"

namespace harroengine::script {
namespace {

// Truncated toward zero; NaN and values outside the int range give INT32_MIN, the
// processor's own answer for them.
int32_t TruncateToInt(float value) {
  // The lower bound is the next float below -2147483648, so that value itself still passes; the
  // upper bound is one more than INT32_MAX and is excluded. The test is negated so that NaN, which
  // fails both comparisons, is caught too. Without it the cast would be undefined for such inputs.
  // For example, 640.9 gives 640 and 3e9 gives INT32_MIN.
  if (!(value > -2147483904.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Scene instances carry no model here, so no instance has a surface to pick on.
const CPolyData* ModelOf(const CInstance*) {
  return nullptr;
}

CCamera* CameraOf(int32_t plugin) {
  CScene* scene = SceneOf(plugin);
  // Points at the camera inside the scene, so the result is null only when the scene is.
  return scene != nullptr ? &scene->camera : nullptr;
}

bool WriteAxis(int32_t plugin, int row, RefFloat x, RefFloat y, RefFloat z) {
  const CCamera* camera = CameraOf(plugin);
  if (camera == nullptr) return false;
  // Built afresh from the camera on each call, so the axes follow the latest angles. One row of
  // the matrix is one axis: row 0 for X, 1 for Y and 2 for Z.
  const common::Matrix4 r = BuildCameraRotationMatrix(*camera);
  x.Set(r.at(row, 0));
  y.Set(r.at(row, 1));
  z.Set(r.at(row, 2));
  return true;
}

bool WriteFloat(int32_t plugin, float value, RefFloat out) {
  if (SceneOf(plugin) == nullptr) return false;
  out.Set(value);
  return true;
}

bool WriteDOF(int32_t plugin, float CScene::*field, RefFloat out) {
  const CScene* scene = SceneOf(plugin);
  // The && order matters: scene->*field is read only once the scene is known to exist.
  return scene != nullptr && WriteFloat(plugin, scene->*field, out);
}

}  // namespace

bool SetCameraPos(int32_t plugin, float x, float y, float z) {
  CCamera* camera = CameraOf(plugin);
  if (camera == nullptr) return false;
  camera->position = {x, y, z};
  return true;
}

bool SetCameraAngle(int32_t plugin, float heading) {
  CCamera* camera = CameraOf(plugin);
  if (camera == nullptr) return false;
  // The wrapped angle is what is stored, so after setting 370 GetCameraAngle gives 10, and after
  // -90 it gives 270.
  camera->heading = WrapAngle360(heading);
  return true;
}

bool SetCameraAngleP(int32_t plugin, float pitch) {
  CCamera* camera = CameraOf(plugin);
  if (camera == nullptr) return false;
  camera->pitch = WrapAngle360(pitch);
  return true;
}

bool SetCameraAngleB(int32_t plugin, float) {
  return CameraOf(plugin) != nullptr;
}

bool GetCameraPos(int32_t plugin, RefFloat x, RefFloat y, RefFloat z) {
  const CCamera* camera = CameraOf(plugin);
  if (camera == nullptr) return false;
  x.Set(camera->position.x);
  y.Set(camera->position.y);
  z.Set(camera->position.z);
  return true;
}

bool GetCameraAngle(int32_t plugin, RefFloat heading) {
  const CCamera* camera = CameraOf(plugin);
  return camera != nullptr && WriteFloat(plugin, camera->heading, heading);
}

bool GetCameraAngleP(int32_t plugin, RefFloat pitch) {
  const CCamera* camera = CameraOf(plugin);
  return camera != nullptr && WriteFloat(plugin, camera->pitch, pitch);
}

bool GetCameraAngleB(int32_t plugin, RefFloat bank) {
  return WriteFloat(plugin, 0.0f, bank);
}

bool GetCameraXVector(int32_t plugin, RefFloat x, RefFloat y, RefFloat z) {
  return WriteAxis(plugin, 0, x, y, z);
}

bool GetCameraYVector(int32_t plugin, RefFloat x, RefFloat y, RefFloat z) {
  return WriteAxis(plugin, 1, x, y, z);
}

bool GetCameraZVector(int32_t plugin, RefFloat x, RefFloat y, RefFloat z) {
  return WriteAxis(plugin, 2, x, y, z);
}

bool SetDrawDOF(int32_t plugin, bool on) {
  return StoreInScene(plugin, &CScene::dofEnabled, on);
}

bool SetDOF_L(int32_t plugin, float value) {
  return StoreInScene(plugin, &CScene::dofL, value);
}

bool SetDOF_F(int32_t plugin, float value) {
  return StoreInScene(plugin, &CScene::dofF, value);
}

bool SetDOF_f(int32_t plugin, float value) {
  return StoreInScene(plugin, &CScene::dofSmallF, value);
}

bool GetDrawDOF(int32_t plugin, RefInt on) {
  const CScene* scene = SceneOf(plugin);
  if (scene == nullptr) return false;
  on.Set(scene->dofEnabled ? 1 : 0);
  return true;
}

bool GetDOF_L(int32_t plugin, RefFloat value) {
  return WriteDOF(plugin, &CScene::dofL, value);
}

bool GetDOF_F(int32_t plugin, RefFloat value) {
  return WriteDOF(plugin, &CScene::dofF, value);
}

bool GetDOF_f(int32_t plugin, RefFloat value) {
  return WriteDOF(plugin, &CScene::dofSmallF, value);
}

bool SetViewport(int32_t plugin, int32_t x, int32_t y, int32_t width, int32_t height) {
  return StoreInScene(plugin, &CScene::viewport, CViewportRect{x, y, width, height});
}

bool SetProjection(int32_t plugin, float width, float height, float nearClip, float farClip,
                   float fov) {
  CScene* scene = SceneOf(plugin);
  if (scene == nullptr) return false;
  // Only the size is truncated, so a width of 1279.9 becomes 1279; the clip distances and fov are
  // passed on as given.
  scene->projection.Set(TruncateToInt(width), TruncateToInt(height), nearClip, farClip, fov);
  return true;
}

bool CalcIntersectEyeVec(int32_t plugin, int32_t instance, int32_t x, int32_t y, RefFloat wx,
                         RefFloat wy, RefFloat wz) {
  const CScene* scene = SceneOf(plugin);
  if (scene == nullptr) return false;
  // The order is needed: the slot may be read only once the index is known to be in range, and a
  // slot in range can still be null.
  if (instance < 0 || static_cast<size_t>(instance) >= scene->instances.size() ||
      scene->instances[instance] == nullptr) {
    return false;
  }
  // The pick fills a local, so the caller's wx, wy and wz keep their values when it fails.
  common::Vec3 hit{};
  if (!PickHeightGrid(scene->camera, scene->projection, scene->viewport,
                      ModelOf(scene->instances[instance]), x, y, hit)) {
    return false;
  }
  wx.Set(hit.x);
  wy.Set(hit.y);
  wz.Set(hit.z);
  return true;
}

bool TransformPosToViewPos(int32_t plugin, float x, float y, float z, RefInt px, RefInt py) {
  const CScene* scene = SceneOf(plugin);
  if (scene == nullptr) return false;
  // WorldToViewport also writes to locals first, and px and py are set together only after it
  // succeeds.
  int32_t pixelX = 0, pixelY = 0;
  if (!WorldToViewport(scene->camera, scene->projection, scene->viewport, {x, y, z}, pixelX,
                       pixelY)) {
    return false;
  }
  px.Set(pixelX);
  py.Set(pixelY);
  return true;
}

}  // namespace harroengine::script
