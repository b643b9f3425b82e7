// Fog over the screen passes' darkening. The shadow frame and the occlusion darken
// what the colour passes drew, fogged or not: the engine lays the fog over them
// itself, from the fog the colour passes give a lit surface, so whatever shader set a
// game brings, what fog hides keeps no shadow and no occlusion. The shadow frame's
// receivers are weighted by the device at their own depth as they draw (the renderer's
// shadow projection); the occlusion's composite here, by the depth the main pass
// wrote. The game's Z map is not read: what it holds is the game's own. Without fog
// the composite is the fixed-function one. The pixel shader is the engine's own text,
// compiled once per variant through the shader compiler's cache.
#pragma once

#include <cstdint>

#include "common/vecmath.h"
#include "platform/gpu/device.h"

class IDepthSurface;
class IGraphEngine;
class IPixelShader;

namespace harroengine {

class CScreenQuad;
class CDrawContext;

// The fog the colour passes lay over a lit surface: type 1 and 3 over the depth's
// share of the far clip, 2 by scattering over the distance to the camera.
struct ScreenFogTerms {
  int32_t type = 0;  // 0: no fog
  float linear = 0.0f;
  float square = 0.0f;
  float strength = 0.0f;
  float perUnit = 0.0f;     // 1 / the scattering's distance unit
  float extinction = 0.0f;  // -(Rayleigh + Mie)
  float farClip = 0.0f;
  // The view depth of a depth-buffer value d: (x - d y) / (d z - w), from the
  // projection's z and w columns.
  float depthFromBuffer[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // The view depth of a clip position, a zc + b wc + c: from w where the projection
  // gives w by depth, else from z.
  float depthFromClip[3] = {0.0f, 0.0f, 0.0f};
  // The view's tangents at its right and top edges.
  float rayX = 0.0f;
  float rayY = 0.0f;
};

// The frame's terms: the context's fog (ColourPassFog), its light values and far
// clip, and `projection`'s tangents.
ScreenFogTerms MakeScreenFogTerms(const CDrawContext& context, const common::Matrix4& projection);

// The fog the device lays over the shadow receivers' draws: the frame's terms, type 3
// as type 1. The occlusion's composite weighs by the same (fog_sum.h's sums over
// MakeFogSumTerms of it).
platform::gpu::PixelFog PixelFogOf(const ScreenFogTerms& terms);

// What the fog leaves of a pixel's colour at `depthShare` (view depth over the far
// clip) seen along (x, y) of the view (-1..1 left to right, bottom to top): 1 without
// fog, 0 where it lays its colour whole. The shaders' sums, in C++.
float ScreenFogLeave(const ScreenFogTerms& terms, float depthShare, float x, float y);

// Where the main pass's depth lies under a view: the view's pixel (x, y) is the
// depth's texel (x + offsetX, y + offsetY).
struct SceneDepthPlace {
  IDepthSurface* depth = nullptr;
  int32_t viewWidth = 0;
  int32_t viewHeight = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
};

// The occlusion composite's fog: the terms, the scene's depth, and the fog's shaders.
class CScreenFog;
struct ScreenFogPass {
  CScreenFog* fog = nullptr;
  ScreenFogTerms terms;
  SceneDepthPlace depth;
};

class CScreenFog {
 public:
  CScreenFog() = default;
  ~CScreenFog() { Release(); }
  CScreenFog(const CScreenFog&) = delete;
  CScreenFog& operator=(const CScreenFog&) = delete;

  // Binds the shader with the pass's constants, the scene's depth on stage 1 (point
  // sampled, clamped) and the occlusion's `colour`, for `quad`, whose texture shows the
  // view's part of its stage 0: the occlusion blends by its alpha. False when the
  // shader cannot be had (told once) or a step fails.
  bool Begin(IGraphEngine* engine, const ScreenFogPass& pass, const CScreenQuad& quad,
             const common::Vec3& colour);
  // Unbinds the shader and takes the depth off stage 1.
  bool End();
  // Whether the shader for fog `type` failed to be made this run: the composite then
  // lays no fog.
  bool Unavailable(int32_t type) const;
  void Release();

 private:
  IPixelShader* Shader(IGraphEngine* engine, bool scattering);

  IPixelShader* shaders_[2] = {};  // by scattering
  bool failed_[2] = {};
  IPixelShader* bound_ = nullptr;
  IDepthSurface* boundDepth_ = nullptr;
};

}  // namespace harroengine
