// The "HarroEngine" functions of a view's render mode, draw options, integer modes,
// debug modes and texture settings. Mode setters keep any value; the renderer decides
// what each means. Most getters fail with 0; the shadow, bump, render and texture
// filter modes fail with -1.
#pragma once

#include <cstdint>

#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

float GetBrightness(int32_t plugin);
bool SetBrightness(int32_t plugin, float value);
// True also when the device cannot be made for it (reported).
bool SetRenderMode(int32_t plugin, int32_t mode);
// The mode as set, not the one the renderer draws with.
int32_t GetRenderMode(int32_t plugin);
// Keys 0 to 2 only.
bool SetDrawOption(int32_t plugin, int32_t key, int32_t value);
int32_t GetDrawOption(int32_t plugin, int32_t key);

bool SetShadowMode(int32_t plugin, int32_t mode);
bool SetBumpMode(int32_t plugin, int32_t mode);
bool SetHDRMode(int32_t plugin, int32_t mode);
bool SetVertexBlendMode(int32_t plugin, int32_t mode);
bool SetFogMode(int32_t plugin, int32_t mode);
bool SetSpecularMode(int32_t plugin, int32_t mode);
bool SetLightMapMode(int32_t plugin, int32_t mode);
bool SetSoftFogEdgeMode(int32_t plugin, int32_t mode);
bool SetSSAOMode(int32_t plugin, int32_t mode);
bool SetShaderPrecisionMode(int32_t plugin, int32_t mode);
bool SetShaderDebugMode(int32_t plugin, int32_t mode);
int32_t GetShadowMode(int32_t plugin);
int32_t GetBumpMode(int32_t plugin);
int32_t GetHDRMode(int32_t plugin);
int32_t GetVertexBlendMode(int32_t plugin);
int32_t GetFogMode(int32_t plugin);
int32_t GetSpecularMode(int32_t plugin);
int32_t GetLightMapMode(int32_t plugin);
int32_t GetSoftFogEdgeMode(int32_t plugin);
int32_t GetSSAOMode(int32_t plugin);
int32_t GetShaderPrecisionMode(int32_t plugin);
int32_t GetShaderDebugMode(int32_t plugin);

// Indices 0 to 3 only.
bool SetDebugMode(int32_t plugin, int32_t index, int32_t value);
int32_t GetDebugMode(int32_t plugin, int32_t index);

int32_t GetTextureResolutionLevel(int32_t plugin);
int32_t GetTextureFilterMode(int32_t plugin);
bool SetTextureResolutionLevel(int32_t plugin, int32_t level);
bool SetTextureFilterMode(int32_t plugin, int32_t mode);
bool GetUsePower2Texture(int32_t plugin);
bool SetUsePower2Texture(int32_t plugin, bool on);
// A bad plug-in still answers true, with black.
bool GetGlobalAmbient(int32_t plugin, RefFloat r, RefFloat g, RefFloat b);
bool SetGlobalAmbient(int32_t plugin, float r, float g, float b);

}  // namespace harroengine::script
