// Screen-space ambient occlusion: "ps_ssao.fx" turns the Z map into an occlusion
// value per pixel (24 samples on a spiral), a 3-tap wide blur softens it, and the
// main pass blends the image toward the SSAO colour by the blurred value.
//
// The Z map reaches a guard band past the view on every side (its frustum grown at
// the view's pixel scale), so a sample beyond the view's edge reads what lies there:
// a model is shaded alike near the edge and in the middle. The occlusion is worked
// out a margin past the view too, so its blur reads its neighbours at the edge.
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
struct ScreenFogPass;

inline constexpr int32_t kSsaoSampleCount = 24;
// c0 to c26, four floats each.
inline constexpr int32_t kSsaoConstantRegisters = 3 + kSsaoSampleCount;
// How far the occlusion is worked out past the view: what the 3-tap wide blur reads
// of a pixel's neighbours, two texels either way.
inline constexpr int32_t kSsaoBlurMargin = 2;
// The guard band never exceeds this share of the view's larger side (a sample of a
// model nearer than the band reaches is left out at the edge): the Z map's pixels are
// SSAO's cost too...
inline constexpr int32_t kSsaoBandShare = 8;
// ...nor this many pixels.
inline constexpr int32_t kSsaoMaxBand = 256;
inline constexpr int32_t kSsaoBandBlock = 4;
// No target of the pass is larger than a view may be: a view near that size gets what
// band and margin fit (none at the largest, where the samples read the edge texel).
inline constexpr int32_t kSsaoLargestTarget = 16384;

// The blur margin a view gets with the Z map's `band`: what fits within it.
inline int32_t SsaoBlurMargin(int32_t band) {
  return band < kSsaoBlurMargin ? band : kSsaoBlurMargin;
}

// The guard band, in pixels, the Z map needs past a view of `width` x `height` for
// the samples of the SSAO parameters `params` to read real depth at the depths from
// `nearest` on: the widest sample's radius in pixels there, within the bounds above
// and at least the blur margin, in whole blocks of the shader's 4 x 4 turns; and no
// more than keeps the Z map within kSsaoLargestTarget.
int32_t SsaoGuardBand(const std::vector<float>& params, const CProjection& projection,
                      int32_t width, int32_t height, float nearest);

// `projection`'s matrix drawing a view of `width` x `height` into a target `band`
// pixels larger on every side at the same pixel scale.
common::Matrix4 GrownProjection(const common::Matrix4& projection, int32_t width, int32_t height,
                                int32_t band);

// The occlusion pass's pixel constants from the scene's SSAO parameters (missing
// ones count as 0) and the projection; terms that would divide by zero are 0.
void MakeSsaoConstants(const std::vector<float>& params, const CProjection& projection,
                       float out[kSsaoConstantRegisters * 4]);
// c2 of a Z map grown by `band` pixels past a view of `width` x `height` on every
// side: the grown frustum's tangents.
void GrowSsaoFrustum(int32_t width, int32_t height, int32_t band,
                     float constants[kSsaoConstantRegisters * 4]);
// Parameters 0, 1 and 2 as red, green and blue bytes (x 255, truncated), alpha 0.
uint32_t SsaoCompositeColour(const std::vector<float>& params);

// What the occlusion pass reads: the Z map (`band` pixels past the view of
// `viewWidth` x `viewHeight` on every side), the projection and the scene's
// parameters.
struct SsaoInput {
  IRenderTexture* zMap = nullptr;
  int32_t viewWidth = 0;
  int32_t viewHeight = 0;
  int32_t band = 0;
  const CProjection* projection = nullptr;
  const std::vector<float>* params = nullptr;
};

class CSSAOFrame {
 public:
  CSSAOFrame() = default;
  ~CSSAOFrame() { Release(); }
  CSSAOFrame(const CSSAOFrame&) = delete;
  CSSAOFrame& operator=(const CSSAOFrame&) = delete;

  // Set by the renderer before Create; borrowed, also given to the blur buffer.
  void SetShaderManager(CShaderManager* manager) { shaderManager = manager; }
  // For a view of `width` x `height`.
  // `margin`: how far the occlusion is worked out past the view (SsaoBlurMargin).
  bool Create(int32_t width, int32_t height, int32_t precisionMode, IGraphEngine* engine,
              int32_t margin = kSsaoBlurMargin);
  // Whether `manager` makes the shaders Create fetches, before any buffer is asked for
  // (a failure is reported).
  static bool ShadersMade(CShaderManager* manager, int32_t precisionMode);
  bool Render(IGraphEngine* engine, const SsaoInput& input);
  // Raw: the blurred occlusion replaces the image; otherwise the image is blended
  // toward `colour` by the occlusion, weighted with `fog` by what the fog leaves.
  bool Composite(IGraphEngine* engine, uint32_t colour, bool raw,
                 const ScreenFogPass* fog = nullptr);
  void Release();
  // Made for a view of this size.
  bool Fits(int32_t width, int32_t height, int32_t withMargin = kSsaoBlurMargin) const {
    return margin == withMargin && occlusion.width == width + 2 * margin &&
           occlusion.height == height + 2 * margin;
  }

  // The occlusion pass's quad covers its target (the view and the blur margin); the
  // composite's lies on the view and shows the blur without its margin.
  CScreenQuad quad;
  CScreenQuad compositeQuad;
  CRenderTarget occlusion;
  CBlurBuffer blur;
  int32_t precision = 0;
  int32_t margin = kSsaoBlurMargin;
  IPixelShader* pixelShader = nullptr;
  CShaderManager* shaderManager = nullptr;
};

}  // namespace harroengine
