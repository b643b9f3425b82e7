// The "HarroEngine" functions of an instance's own values that no drawing reads yet
// (soft fog edge length, shadow volume bone radius, the shadow volume debug flag),
// its light parameters exchanged with its plug-in's scene, and its particle effect
// saved and measured.
#pragma once

#include <cstdint>

#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

float GetInstanceSoftFogEdgeLength(int32_t plugin, int32_t instance);
bool SetInstanceSoftFogEdgeLength(int32_t plugin, int32_t instance, float length);
float GetInstanceShadowVolumeBoneRadius(int32_t plugin, int32_t instance);
bool SetInstanceShadowVolumeBoneRadius(int32_t plugin, int32_t instance, float radius);
bool GetInstanceDebugDrawShadowVolume(int32_t plugin, int32_t instance);
bool SetInstanceDebugDrawShadowVolume(int32_t plugin, int32_t instance, bool on);

// The instance's list (made with its defaults when it has none) takes the scene's
// values; false when the lists differ in length.
bool LoadInstanceLightParam(int32_t plugin, int32_t instance);
// The scene's list takes the instance's values; false, and no list made, when the
// instance has none.
bool StoreInstanceLightParam(int32_t plugin, int32_t instance);

// Written back to the effect's own file.
bool SaveEffect(int32_t plugin, int32_t instance);
// The first start and the last end frame over the effect's emitters; nothing
// written without an effect.
bool GetEffectFrameRange(int32_t plugin, int32_t instance, RefInt begin, RefInt end);

}  // namespace harroengine::script
