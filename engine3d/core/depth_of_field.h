// The depth-of-field composite: an 11-tap wide blur of a copy of the scene drawn over
// nothing and the Z map go through "ps_dof.fx", which lays the blur over the view on
// the host's target as far as each pixel lies from the focus distance; in focus, and
// where the scene holds nothing, the view stays as drawn.
#pragma once

#include <cstdint>

#include "engine3d/shader/screen_quad.h"

class IGraphEngine;
class IPixelShader;
class IRenderTexture;

namespace harroengine {

class CShaderManager;

// The spread factor g of the shader's c0: (width / 0.036) x f'^2 / (L x F), with f'
// the focal length in metres; 0 when L x F is 0 or the result is not finite.
float DofSpreadFactor(int32_t frameWidth, float focusDistance, float aperture, float focalMetres);

class CDOFFrame {
 public:
  CDOFFrame() = default;
  virtual ~CDOFFrame();
  CDOFFrame(const CDOFFrame&) = delete;
  CDOFFrame& operator=(const CDOFFrame&) = delete;

  bool Create(int32_t width, int32_t height, CShaderManager* manager, IGraphEngine* engine);
  // Into the bound DOF target, after the scene: alpha 1 wherever the Z map holds a
  // depth (what the opaque meshes cover, whatever their texture alpha and whatever
  // the shadow and occlusion composites did to the copy's); the colour stays.
  bool MarkCover(IGraphEngine* engine, IRenderTexture* zMap);
  // `focalMetres` is the scene's DOF f times 0.001; `scene` the copy drawn over
  // nothing, which is blurred. Blends the blur onto the bound target by the shader's
  // alpha.
  bool Draw(IGraphEngine* engine, IRenderTexture* scene, IRenderTexture* zMap, float farClip,
            float focusDistance, float aperture, float focalMetres);
  void Release();
  // Made for a view of this size.
  bool Fits(int32_t width, int32_t height) const {
    return blur.targetB.width == width && blur.targetB.height == height;
  }

  CBlurBuffer blur;
  // The composite's quad lies on the view; the cover quad on the DOF target.
  CScreenQuad quad;
  CScreenQuad coverQuad;
  IPixelShader* pixelShader = nullptr;
};

}  // namespace harroengine
