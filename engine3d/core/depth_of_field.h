// Depth of field. The view is drawn into the DOF target over a copy of what the host's
// target holds under it, so that target holds the view as it would show without the
// effect. The game's "ps_dof.fx" then gets what its contract gives it, in one draw:
// c0 = (far clip, L, g, 0), the scene on stage 0, its 11-tap wide blur on stage 1 and
// the Z map on stage 2, blending off, into a target of the frame's own. The engine
// lays that picture over whatever the view itself drew: its background layers (each
// shown layer's rectangle) and its scene (where the scene's opaque draws wrote
// depth); the host's pixels stay only where the view drew nothing. Coverage never
// comes from a texture's alpha.
#pragma once

#include <cstdint>
#include <functional>

#include "engine3d/core/camera.h"
#include "engine3d/draw_records.h"
#include "engine3d/shader/screen_quad.h"

class IGraphEngine;
class IPixelShader;
class IRenderTexture;

namespace harroengine {

class CShaderManager;

// The spread factor g of the shader's c0: (width / 0.036) x f'^2 / (L x F), with f'
// the focal length in metres; 0 when L x F is 0 or the result is not finite.
float DofSpreadFactor(int32_t frameWidth, float focusDistance, float aperture, float focalMetres);

// The scene's camera values the shader's c0 comes from; what is not finite counts
// as no depth of field.
struct DofLens {
  float farClip = 0.0f;
  float focusDistance = 0.0f;
  float aperture = 0.0f;
  float focalMetres = 0.0f;  // the scene's DOF f times 0.001
};

class CDOFFrame {
 public:
  CDOFFrame() = default;
  virtual ~CDOFFrame();
  CDOFFrame(const CDOFFrame&) = delete;
  CDOFFrame& operator=(const CDOFFrame&) = delete;

  bool Create(int32_t width, int32_t height, CShaderManager* manager, IGraphEngine* engine);
  // Whether `manager` makes the shaders Create fetches, before any buffer is asked for
  // (a failure is reported).
  static bool ShadersMade(CShaderManager* manager);
  // Before the DOF target is bound: the pixels of render target 0 under the view at
  // (x, y), as far as the target reaches, go into the frame's own target.
  bool CopyHost(IGraphEngine* engine, int32_t x, int32_t y);
  // Into the bound DOF target, cleared: the copied pixels at their places, and past
  // the host target's edges its edge pixels drawn on.
  bool LayHost(IGraphEngine* engine);
  // Into the bound DOF target after the scene: alpha 1 where its depth was written
  // and where `shapes` draws (the background layers' quads, drawn as the states are
  // set), 0 elsewhere; the colour stays.
  bool MarkCover(IGraphEngine* engine, const std::function<bool()>& shapes = {});
  // The blur of `scene` and the game's shader into the frame's own target. `zMap`
  // reaches `band` pixels past the view on every side.
  bool Draw(IGraphEngine* engine, IRenderTexture* scene, IRenderTexture* zMap, int32_t band,
            const DofLens& lens);
  // Onto the bound target at (x, y): the shader's picture where `scene` is covered,
  // `scene` elsewhere.
  bool Composite(IGraphEngine* engine, IRenderTexture* scene, int32_t x, int32_t y);
  void Release();
  // Made for a view of this size.
  bool Fits(int32_t width, int32_t height) const {
    return result.width == width && result.height == height;
  }
  // Refills the quads a device reset emptied.
  bool Restore();

  CBlurBuffer blur;
  // The shader's picture (and, before it, the host's pixels under the view).
  CRenderTarget result;
  // A banded Z map's part under the view, for the shader's stage 2.
  CRenderTarget viewZ;
  // The shader's quad covers the frame's target; the host's quad lies where the copy
  // reached; the cover quad covers the DOF target; the composite lies on the view.
  CScreenQuad quad;
  CScreenQuad hostQuad;
  CScreenQuad coverQuad;
  CScreenQuad compositeQuad;
  IPixelShader* pixelShader = nullptr;
  // Where the host's pixels went in the frame's target.
  bool hostCopied = false;
  CViewportRect copied;
};

}  // namespace harroengine
