/*
 * Draws ambient occlusion from a Z map into a target, blurs it and lays the result over the view.
 * The free functions turn the stored parameter list and the projection into shader constants, a
 * guard band in pixels and a composite colour. The frame's methods run in order: Create makes the
 * shader, blur, quads and target, Render fills the target and hands it to the blur, and Composite
 * draws what the blur holds. Both the Z map and the target may reach past the view's edges, by the
 * band and the margin, so samples and blur taps near an edge still find data.
 */
#include "engine3d/core/ssao.h"

#include <algorithm>
#include <cmath>

#include "common/interface.h"
#include "engine3d/core/camera.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/core/screen_fog.h"
#include "engine3d/shader/shader_manager.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

namespace {

// Shared by ShadersMade and Create, so the check asks for the same blur variant that is later
// built.
constexpr int32_t kSsaoBlurTaps = 3;
constexpr int32_t kSsaoShaderModel = 30;
constexpr float kSsaoPi = 3.1415927f;

// A script may store anything: a value that is not finite counts as 0, like a
// missing one, so no NaN reaches the shader.
float SsaoParam(const std::vector<float>& params, size_t n) {
  // The size test comes first, so a short list is never read past its end.
  return n < params.size() && std::isfinite(params[n]) ? params[n] : 0.0f;
}

// a / b, 0 where b is 0 or the quotient is not finite.
float SsaoQuotient(float a, float b) {
  // A divisor that is tiny but not zero can still overflow: 1 / 1e-40 is infinite and also gives
  // 0.
  if (b == 0.0f) return 0.0f;
  const float q = a / b;
  return std::isfinite(q) ? q : 0.0f;
}

uint8_t SsaoColourByte(float value) {
  // 0.5 gives 127.5 and so 127. The negated test below sends NaN to 0 as well as negatives, before
  // the cast that could not represent them.
  const float scaled = value * 255.0f;
  // Truncated like a float-to-int cast; out-of-range values keep to the byte.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint8_t>(scaled);
}

}  // namespace

// Fills c0 to c2 and then one register per sample from c3 on. c1.zw stay 0 here; Render writes
// them once the Z map's size is known.
void MakeSsaoConstants(const std::vector<float>& q, const CProjection& projection,
                       float out[kSsaoConstantRegisters * 4]) {
  auto set = [out](int32_t reg, float x, float y, float z, float w) {
    out[reg * 4] = x, out[reg * 4 + 1] = y, out[reg * 4 + 2] = z, out[reg * 4 + 3] = w;
  };
  const float q3 = SsaoParam(q, 3), q4 = SsaoParam(q, 4), q5 = SsaoParam(q, 5),
              q6 = SsaoParam(q, 6), q7 = SsaoParam(q, 7), q8 = SsaoParam(q, 8);
  set(0, q3, q8 == q7 ? 0.0f : SsaoQuotient(1.0f, q8 - q7), q8, 0.0f);
  set(1, projection.nearZ, projection.farZ, 0.0f, 0.0f);
  const auto w = static_cast<float>(projection.width);
  const auto h = static_cast<float>(projection.height);
  // The field of view is in degrees and spans the width; the tangent down follows from the aspect.
  // At 90 degrees and 1600x900, c2 becomes about 1, 0.5625, 1, 1.778.
  const float t = std::tan(projection.fieldOfView * (kSsaoPi / 180.0f) / 2.0f);
  const float tAspect = SsaoQuotient(t * h, w);
  set(2, t, tAspect, SsaoQuotient(1.0f, t), SsaoQuotient(w, t * h));
  // Turns or radii too large for a float leave their samples at the centre.
  const auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  for (int32_t i = 0; i < kSsaoSampleCount; ++i) {
    const float step = static_cast<float>(i) / static_cast<float>(kSsaoSampleCount);
    // The samples form a spiral: q4 is the number of turns and the radius runs from q5 towards q6.
    // With q4 = 2, the sample halfway through the list has made one full turn at the mean radius.
    // The last one stops a step short of q6.
    const float a = q4 * step * 2.0f * kSsaoPi;
    const float r = q5 + static_cast<float>(i) * (q6 - q5) / static_cast<float>(kSsaoSampleCount);
    set(3 + i, finite(std::sin(a) * r), finite(std::cos(a) * r), 0.0f, 0.0f);
  }
}

// Widens the tangents in c2 to a map with `band` extra pixels on each side. For a width of 800 and
// a band of 40, the tangent across grows by 880 / 800 = 1.1 and its inverse shrinks by the same
// factor. Must run after MakeSsaoConstants, once per set of constants, since it scales in place.
void GrowSsaoFrustum(int32_t width, int32_t height, int32_t band,
                     float constants[kSsaoConstantRegisters * 4]) {
  if (width <= 0 || height <= 0 || band <= 0) return;
  // The grown map's tangents across and down, and their inverses.
  const float across = static_cast<float>(width + 2 * band) / static_cast<float>(width);
  const float down = static_cast<float>(height + 2 * band) / static_cast<float>(height);
  float* c2 = constants + 8;
  c2[0] *= across;
  c2[1] *= down;
  c2[2] /= across;
  c2[3] /= down;
}

// The band is the farthest a sample can reach on screen, in pixels, held between the blur's margin
// and a share of the view, then rounded to whole blocks.
int32_t SsaoGuardBand(const std::vector<float>& params, const CProjection& projection,
                      int32_t width, int32_t height, float nearest) {
  if (width <= 0 || height <= 0) return 0;
  const float q5 = SsaoParam(params, 5), q6 = SsaoParam(params, 6);
  // The radius of the last sample, which falls short of q6. As the radius changes linearly, the
  // largest magnitude is at one of the two ends.
  const float last = q5 + static_cast<float>(kSsaoSampleCount - 1) * (q6 - q5) /
                              static_cast<float>(kSsaoSampleCount);
  const float radius = std::max(std::fabs(q5), std::fabs(last));
  // Pixels a view-space unit spans at the nearest depth (an orthographic view: at
  // any depth).
  const common::Matrix4& m = projection.matrix;
  const float scale = std::max(static_cast<float>(width) * std::fabs(m.at(0, 0)),
                               static_cast<float>(height) * std::fabs(m.at(1, 1)));
  const float depth = m.at(2, 3) != 0.0f ? std::max(nearest, 1e-3f) : 1.0f;
  // A radius of 0.5 at depth 10 with a scale of 1000 reaches 0.5 * 1000 / 20 = 25 pixels.
  const float reach = radius * scale / (2.0f * depth);
  const int32_t bound = std::min(kSsaoMaxBand, std::max(width, height) / kSsaoBandShare);
  // Compared as floats before the cast, so an infinite or huge reach takes the bound and is never
  // converted to an integer.
  const int32_t band =
      reach < static_cast<float>(bound) ? static_cast<int32_t>(std::ceil(reach)) : bound;
  const int32_t least = std::max(band, kSsaoBlurMargin);
  const int32_t room = std::max(0, (kSsaoLargestTarget - std::max(width, height)) / 2);
  // Rounds up to a block, then cuts to the room left below the largest target, itself rounded down
  // so the result stays a multiple of the block. The room wins even over the blur's margin.
  return std::min((least + kSsaoBandBlock - 1) / kSsaoBandBlock * kSsaoBandBlock,
                  room / kSsaoBandBlock * kSsaoBandBlock);
}

// The matrix counterpart of GrowSsaoFrustum: scaling the clip x and y columns by view size over
// grown size keeps the original view, pixel for pixel, in the middle of the larger map.
common::Matrix4 GrownProjection(const common::Matrix4& projection, int32_t width, int32_t height,
                                int32_t band) {
  common::Matrix4 grown = projection;
  if (width <= 0 || height <= 0 || band <= 0) return grown;
  const float across = static_cast<float>(width) / static_cast<float>(width + 2 * band);
  const float down = static_cast<float>(height) / static_cast<float>(height + 2 * band);
  for (int row = 0; row < 4; ++row) {
    grown.at(row, 0) *= across;
    grown.at(row, 1) *= down;
  }
  return grown;
}

// Packs the first three parameters as 0x00RRGGBB: 1, 0.5, 0 gives 0x00FF7F00.
uint32_t SsaoCompositeColour(const std::vector<float>& params) {
  return static_cast<uint32_t>(SsaoColourByte(SsaoParam(params, 0))) << 16 |
         static_cast<uint32_t>(SsaoColourByte(SsaoParam(params, 1))) << 8 |
         SsaoColourByte(SsaoParam(params, 2));
}

bool CSSAOFrame::ShadersMade(CShaderManager* manager, int32_t precisionMode) {
  IPixelShader* shader = manager != nullptr
                             ? manager->GetPixelShader(MakeFilterShaderKey(
                                   precisionMode != 0, "ps_ssao.fx", kSsaoShaderModel))
                             : nullptr;
  if (shader == nullptr) return false;
  // Only whether the shader can be had matters here, so the reference goes straight back.
  shader->Release();
  return CBlurBuffer::ShaderMade(manager, kSsaoBlurTaps, precisionMode, true);
}

// Target and blur include the margin on every side, while the composite quad has the view's size
// and shows only the inner part: with a width of 800 and a margin of 8, u runs from 8/816 to
// 808/816. The first step that fails ends the chain, and what was made before it stays until
// Release.
bool CSSAOFrame::Create(int32_t width, int32_t height, int32_t precisionMode, IGraphEngine* engine,
                        int32_t marginPixels) {
  Release();
  margin = marginPixels;
  const int32_t targetWidth = width + 2 * margin;
  const int32_t targetHeight = height + 2 * margin;
  const auto w = static_cast<float>(width), h = static_cast<float>(height);
  const auto tw = static_cast<float>(targetWidth), th = static_cast<float>(targetHeight);
  const auto m = static_cast<float>(margin);
  if (shaderManager == nullptr) return false;
  // The shaders first: a view whose shader fails is built again every frame, and must
  // not make and drop its buffers each time.
  precision = precisionMode;
  const uint32_t key = MakeFilterShaderKey(precision != 0, "ps_ssao.fx", kSsaoShaderModel);
  pixelShader = shaderManager->GetPixelShader(key);
  if (pixelShader == nullptr) return false;
  blur.SetShaderManager(shaderManager);
  return blur.Create(targetWidth, targetHeight, kSsaoBlurTaps, precision, engine, true) &&
         quad.Create(engine, 0.0f, 0.0f, tw, th, 0xFFFFFFFFu, 1.0f, 1.0f) &&
         compositeQuad.Create(engine, 0.0f, 0.0f, w, h, 0xFFFFFFFFu, 1.0f, 1.0f) &&
         compositeQuad.SetTextureRect(m / tw, m / th, (m + w) / tw, (m + h) / th) &&
         occlusion.Create(targetWidth, targetHeight, graphengine::kFormatKindA8R8G8B8, false, 0,
                          engine);
}

bool CSSAOFrame::Render(IGraphEngine* engine, const SsaoInput& in) {
  if (pixelShader == nullptr || in.zMap == nullptr || in.projection == nullptr ||
      in.params == nullptr) {
    return false;
  }
  const int32_t zWidth = in.viewWidth + 2 * in.band, zHeight = in.viewHeight + 2 * in.band;
  // The target's offset inside the Z map. With a band of 32 and a margin of 8, target texel 0
  // reads map texel 24. A band smaller than the margin would need texels the map lacks, so it is
  // refused.
  const int32_t shift = in.band - margin;
  if (shift < 0 || zWidth <= 0 || zHeight <= 0) return false;
  // Each texel of the occlusion target reads the Z map's texel under it.
  const auto zw = static_cast<float>(zWidth), zh = static_cast<float>(zHeight);
  if (!quad.SetTextureRect(static_cast<float>(shift) / zw, static_cast<float>(shift) / zh,
                           static_cast<float>(shift + occlusion.width) / zw,
                           static_cast<float>(shift + occlusion.height) / zh)) {
    return false;
  }
  if (!engine->SetBaseStates() || !engine->SetZEnable(false) || !engine->SetZWriteEnable(false) ||
      !engine->SetLighting(false) || !engine->SetBlendMode(0) || !engine->SetColorOp(0, 1) ||
      !engine->SetAlphaOp(0, 0) || !engine->SetTextureFilter(0, 0, false) ||
      !engine->SetTextureClamp(0, true)) {
    return false;
  }
  float constants[kSsaoConstantRegisters * 4];
  MakeSsaoConstants(*in.params, *in.projection, constants);
  GrowSsaoFrustum(in.viewWidth, in.viewHeight, in.band, constants);
  // c1.zw: the Z map's texel, the pixel grid the shader turns its samples on.
  constants[6] = 1.0f / zw;
  constants[7] = 1.0f / zh;
  if (!pixelShader->Bind()) return false;
  bool drawn = occlusion.Begin();
  if (drawn) {
    // c0, c1 and c2 one by one, then the samples as one block.
    for (int32_t reg = 0; reg < 3 && drawn; ++reg) {
      drawn = pixelShader->SetFloatArray(reg, constants + reg * 4, 4);
    }
    drawn = drawn && pixelShader->SetFloatArray(3, constants + 12, kSsaoSampleCount * 4) &&
            in.zMap->SetToStage(0) && quad.Draw();
    // Ended and unbound whatever the draw did: the main pass must not draw into the
    // occlusion target, nor through its shader.
    drawn = occlusion.End() && drawn;
  }
  // Unbind stands first in the expression so that it runs even after a failed draw.
  drawn = pixelShader->Unbind() && drawn;
  return drawn && blur.Apply(engine, occlusion.renderTexture, occlusion.width, occlusion.height);
}

bool CSSAOFrame::Composite(IGraphEngine* engine, uint32_t colour, bool raw,
                           const ScreenFogPass* fog) {
  IRenderTexture* result = blur.Result();
  if (result == nullptr) return false;
  if (!engine->SetBaseStates() || !engine->SetZEnable(false) || !engine->SetZWriteEnable(false) ||
      !engine->SetLighting(false)) {
    return false;
  }
  // The raw view sets no texture factor, so `colour` has no effect on it.
  const bool blended =
      raw ? engine->SetBlendMode(0) && engine->SetColorOp(0, 1) && engine->SetAlphaOp(0, 0)
          : engine->SetBlendMode(1) && engine->SetColorOp(0, 3) &&
                engine->SetTextureFactor(colour) && engine->SetAlphaOp(0, 1);
  if (!blended || !engine->SetTextureFilter(0, 0, false) || !engine->SetTextureClamp(0, true) ||
      !result->SetToStage(0)) {
    return false;
  }
  // The colour as the fog's shader takes it: the texture factor's bytes.
  const auto byte = [colour](int shift) {
    return static_cast<float>((colour >> shift) & 0xFFu) / 255.0f;
  };
  // If the fog's Begin fails, the quad is still drawn, without fog, and End is skipped.
  const bool fogged = !raw && fog != nullptr && fog->fog != nullptr &&
                      fog->fog->Begin(engine, *fog, compositeQuad, {byte(16), byte(8), byte(0)});
  bool drawn = compositeQuad.Draw();
  if (fogged) drawn = fog->fog->End() && drawn;
  return drawn && engine->SetBlendMode(0);
}

// The margin and the shader manager are kept; Create needs the manager still set after its own
// call to Release.
void CSSAOFrame::Release() {
  blur.Release();
  quad.Release();
  compositeQuad.Release();
  common::SafeRelease(pixelShader);
  occlusion.Release();
  precision = 0;
}

}  // namespace harroengine
