// The "HarroEngine" functions that fill a line-list instance: lines one by one, a
// found path, and debug displays of a model's bones and bone collision shapes.
// The instance number names the instance whose lines are written; a debug display
// shows another instance of the same plug-in.
#pragma once

#include <cstdint>

#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

// The lines become the path instance's last path, one white line per two points.
bool CreateInstancePathLineList(int32_t plugin, int32_t instance, int32_t pathInstance);
bool ClearLineList(int32_t plugin, int32_t instance);
bool AddLineList(int32_t plugin, int32_t instance, float x1, float y1, float z1, int32_t colour1,
                 float x2, float y2, float z2, int32_t colour2);
// Twelve lines a bone: a thin double pyramid from the bone's origin towards its
// child (0.1 long without one), widest a quarter of the way. Bone A is drawn in
// blue, else bone B in red, the rest in grey; the model needs its poly data.
bool CreateInstanceDebugBoneList(int32_t plugin, int32_t instance, int32_t modelInstance,
                                 int32_t boneA, int32_t boneB);
// Three circles round every bone collision shape of the model's skeleton.
bool CreateInstanceDebugBoneCollision(int32_t plugin, int32_t instance, int32_t modelInstance,
                                      int32_t shapeA, int32_t shapeB);

}  // namespace harroengine::script
