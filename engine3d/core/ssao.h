// Screen-space ambient occlusion: "ps_ssao.fx" turns the Z map into an occlusion
// value per pixel (24 samples on a spiral), a 3-tap wide blur softens it, and the
// main pass blends the image toward the SSAO colour by the blurred value.
#pragma once

#include <cstdint>
#include <vector>

#include "engine3d/draw_records.h"
#include "engine3d/shader/screen_quad.h"

class IGraphEngine;
class IPixelShader;
class IRenderTexture;

namespace harroengine {

class CProjection;
class CScene;
class CShaderManager;

inline constexpr int32_t kSsaoSampleCount = 24;
// c0 to c26, four floats each.
inline constexpr int32_t kSsaoConstantRegisters = 3 + kSsaoSampleCount;

// The occlusion pass's pixel constants from the scene's SSAO parameters (missing
// ones count as 0) and the projection; terms that would divide by zero are 0.
void MakeSsaoConstants(const std::vector<float>& params, const CProjection& projection,
                       float out[kSsaoConstantRegisters * 4]);
// Parameters 0, 1 and 2 as red, green and blue bytes (x 255, truncated), alpha 0.
uint32_t SsaoCompositeColour(const std::vector<float>& params);

class CSSAOFrame {
 public:
  CSSAOFrame() = default;
  ~CSSAOFrame() { Release(); }
  CSSAOFrame(const CSSAOFrame&) = delete;
  CSSAOFrame& operator=(const CSSAOFrame&) = delete;

  // Set by the renderer before Create; borrowed, also given to the blur buffer.
  void SetShaderManager(CShaderManager* manager) { shaderManager = manager; }
  bool Create(int32_t width, int32_t height, int32_t precisionMode, IGraphEngine* engine);
  bool Render(IGraphEngine* engine, IRenderTexture* zMap, int32_t width, int32_t height,
              const CProjection& projection, const CScene& scene);
  // Raw: the blurred occlusion replaces the image; otherwise the image is blended
  // toward `colour` by the occlusion.
  bool Composite(IGraphEngine* engine, uint32_t colour, bool raw);
  void Release();
  // Made for a view of this size.
  bool Fits(int32_t width, int32_t height) const {
    return occlusion.width == width && occlusion.height == height;
  }

  // The occlusion pass's quad covers its target; the composite's lies on the view.
  CScreenQuad quad;
  CScreenQuad compositeQuad;
  CRenderTarget occlusion;
  CBlurBuffer blur;
  int32_t precision = 0;
  IPixelShader* pixelShader = nullptr;
  CShaderManager* shaderManager = nullptr;
};

}  // namespace harroengine
