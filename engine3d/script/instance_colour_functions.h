// The "HarroEngine" functions of an instance's colours, draw flags and draw
// parameters. They only store and read; the views use the values.
#pragma once

#include <cstdint>

#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

// Diffuse and globe diffuse become opaque (alpha 1), ambient gets alpha 0.
bool SetInstanceDiffuse(int32_t plugin, int32_t instance, float r, float g, float b);
bool GetInstanceDiffuse(int32_t plugin, int32_t instance, RefFloat r, RefFloat g, RefFloat b);
bool SetInstanceAmbient(int32_t plugin, int32_t instance, float r, float g, float b);
bool GetInstanceAmbient(int32_t plugin, int32_t instance, RefFloat r, RefFloat g, RefFloat b);
bool SetInstanceGlobeDiffuse(int32_t plugin, int32_t instance, float r, float g, float b);
bool SetInstanceSpecular(int32_t plugin, int32_t instance, float specular);
bool SetInstanceAlpha(int32_t plugin, int32_t instance, float alpha);
bool GetInstanceAlpha(int32_t plugin, int32_t instance, RefFloat alpha);
bool SetInstanceAttenuationNear(int32_t plugin, int32_t instance, float value);
bool SetInstanceAttenuationFar(int32_t plugin, int32_t instance, float value);
// The reflect rates read 0 for a bad plug-in or instance.
bool SetInstanceSpecularReflectRate(int32_t plugin, int32_t instance, float rate);
bool SetInstanceFresnelReflectRate(int32_t plugin, int32_t instance, float rate);
float GetInstanceSpecularReflectRate(int32_t plugin, int32_t instance);
float GetInstanceFresnelReflectRate(int32_t plugin, int32_t instance);

bool SetInstanceDraw(int32_t plugin, int32_t instance, bool on);
bool SetInstanceDrawShadow(int32_t plugin, int32_t instance, bool on);
bool SetInstanceDrawMakeShadow(int32_t plugin, int32_t instance, bool on);
bool SetInstanceDrawBump(int32_t plugin, int32_t instance, bool on);
bool GetInstanceDraw(int32_t plugin, int32_t instance);
bool GetInstanceDrawShadow(int32_t plugin, int32_t instance);
bool GetInstanceDrawMakeShadow(int32_t plugin, int32_t instance);
bool GetInstanceDrawBump(int32_t plugin, int32_t instance);
// Indices inside the instance's draw parameter list only.
bool SetInstanceDrawParam(int32_t plugin, int32_t instance, int32_t index, int32_t value);
bool GetInstanceDrawParam(int32_t plugin, int32_t instance, int32_t index, RefInt value);

}  // namespace harroengine::script
