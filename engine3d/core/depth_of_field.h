// The depth-of-field composite: the main pass's image, an 11-tap wide blur of it
// and the Z map go through "ps_dof.fx", which mixes sharp and blurred by how far
// each pixel lies from the focus distance.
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
  // `focalMetres` is the scene's DOF f times 0.001.
  bool Draw(IGraphEngine* engine, IRenderTexture* scene, IRenderTexture* zMap, float farClip,
            float focusDistance, float aperture, float focalMetres);
  void Release();
  // Made for a view of this size.
  bool Fits(int32_t width, int32_t height) const {
    return blur.targetB.width == width && blur.targetB.height == height;
  }

  CBlurBuffer blur;
  CScreenQuad quad;
  IPixelShader* pixelShader = nullptr;
};

}  // namespace harroengine
