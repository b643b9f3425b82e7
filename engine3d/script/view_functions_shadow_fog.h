// The "HarroEngine" functions of a view's shadow and fog settings. The per-split
// lists (biases, target distances, split depths) have four entries. A bad plug-in
// index gives false, 0 or 0.0; GetFogColor then writes white.
#pragma once

#include <cstdint>

#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

// 0.0 for an index outside the list.
float GetShadowBias(int32_t plugin, int32_t index);
float GetShadowTargetDistance(int32_t plugin, int32_t index);
int32_t GetShadowMapResolutionLevel(int32_t plugin);
// An index before the list reads its first entry, one past it the last.
float GetShadowSplitDepth(int32_t plugin, int32_t index);
// 1 gives three splits, any other value one.
bool SetShadowMapType(int32_t plugin, int32_t type);
bool SetShadowMapLightLookPos(int32_t plugin, float x, float y, float z);
// Kept as given; normalised where it is used.
bool SetShadowMapLightDir(int32_t plugin, float x, float y, float z);
bool SetShadowBox(int32_t plugin, float x1, float y1, float z1, float x2, float y2, float z2);
// True also for an index outside the list, which stores nothing.
bool SetShadowBias(int32_t plugin, int32_t index, float value);
bool SetShadowSlopeBias(int32_t plugin, float value);
bool SetShadowFilterMag(int32_t plugin, float value);
bool SetShadowTargetDistance(int32_t plugin, int32_t index, float value);
bool SetShadowMapResolutionLevel(int32_t plugin, int32_t level);
// False for an index outside the list.
bool SetShadowSplitDepth(int32_t plugin, int32_t index, float value);

bool SetFogType(int32_t plugin, int32_t type);
bool SetFogNear(int32_t plugin, float value);
bool SetFogFar(int32_t plugin, float value);
// Alpha 1.
bool SetFogColor(int32_t plugin, float r, float g, float b);
int32_t GetFogType(int32_t plugin);
float GetFogNear(int32_t plugin);
float GetFogFar(int32_t plugin);
void GetFogColor(int32_t plugin, RefFloat r, RefFloat g, RefFloat b);
bool SetDrawTextureFog(int32_t plugin, bool on);
bool GetDrawTextureFog(int32_t plugin);

}  // namespace harroengine::script
