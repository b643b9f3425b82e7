// The "HarroEngine" functions of a view's camera, depth of field, viewport and
// projection, and the two questions that need the camera: the world point under a
// viewport pixel and the pixel that shows a world point. A bad plug-in index gives
// false and writes nothing.
#pragma once

#include <cstdint>

#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

bool SetCameraPos(int32_t plugin, float x, float y, float z);
// Both angles are kept in [0, 360).
bool SetCameraAngle(int32_t plugin, float heading);
bool SetCameraAngleP(int32_t plugin, float pitch);
// The camera has no bank: accepted and dropped.
bool SetCameraAngleB(int32_t plugin, float bank);
bool GetCameraPos(int32_t plugin, RefFloat x, RefFloat y, RefFloat z);
bool GetCameraAngle(int32_t plugin, RefFloat heading);
bool GetCameraAngleP(int32_t plugin, RefFloat pitch);
// Always 0.
bool GetCameraAngleB(int32_t plugin, RefFloat bank);
// The camera's right, up and forward axes in the world.
bool GetCameraXVector(int32_t plugin, RefFloat x, RefFloat y, RefFloat z);
bool GetCameraYVector(int32_t plugin, RefFloat x, RefFloat y, RefFloat z);
bool GetCameraZVector(int32_t plugin, RefFloat x, RefFloat y, RefFloat z);

bool SetDrawDOF(int32_t plugin, bool on);
bool SetDOF_L(int32_t plugin, float value);
bool SetDOF_F(int32_t plugin, float value);
bool SetDOF_f(int32_t plugin, float value);
// 1 or 0.
bool GetDrawDOF(int32_t plugin, RefInt on);
bool GetDOF_L(int32_t plugin, RefFloat value);
bool GetDOF_F(int32_t plugin, RefFloat value);
bool GetDOF_f(int32_t plugin, RefFloat value);

// The projection keeps its own size: the viewport does not change the aspect.
bool SetViewport(int32_t plugin, int32_t x, int32_t y, int32_t width, int32_t height);
// The size is truncated to whole pixels.
bool SetProjection(int32_t plugin, float width, float height, float nearClip, float farClip,
                   float fov);

// The height-detection surface of an instance's model under pixel (x, y) of the
// viewport; false, writing nothing, outside the viewport, for an empty or bad
// instance slot, without a model or without a hit.
bool CalcIntersectEyeVec(int32_t plugin, int32_t instance, int32_t x, int32_t y, RefFloat wx,
                         RefFloat wy, RefFloat wz);
// The viewport pixel of a world point; false, writing nothing, outside the view.
bool TransformPosToViewPos(int32_t plugin, float x, float y, float z, RefInt px, RefInt py);

}  // namespace harroengine::script
