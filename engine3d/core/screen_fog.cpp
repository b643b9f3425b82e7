/*
 * Weakens a screen composite where fog hides the scene, by scaling the composite's alpha by what
 * the fog leaves at the pixel's depth. MakeScreenFogTerms gathers the fog and the projection's
 * inverse terms once, and PixelFogOf reshapes them for the shared sums, which ScreenFogLeave runs
 * on the CPU and Begin sends to the pixel shader as constants. Begin and End form a pair around
 * the composite's draw: bound_ and boundDepth_ record what Begin has put on the device, and End
 * takes off just that. The two shader variants are made on first use and kept until Release.
 */
#include "engine3d/core/screen_fog.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/interface.h"
#include "engine3d/draw_records.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/shader/material_shader_set.h"
#include "engine3d/shader/screen_quad.h"
#include "engine3d/shader/shader_source_compiler.h"
#include "graphics/device/graph_interfaces.h"
#include "platform/gpu/fog_sum.h"

namespace harroengine {

namespace {

// c0 the sums' terms (FogSumTerms), c1.x 1 / far clip, c2 the depth's coordinates of
// the view's (scale, offset), c3 the view's of the quad's, c4 the view's tangents, c5
// the colour, c6 the view depth of a depth value d, (x - d y) / (d z - w). kScattering
// comes in front. A pixel the main pass left at the far value (nothing drawn) is not
// fogged. The sums are the device's (fog_sum.h).
constexpr const char* kScreenFogSource = R"(
float4 g_fog : register(c0);
float4 g_far : register(c1);
float4 g_depthMap : register(c2);
float4 g_view : register(c3);
float4 g_ray : register(c4);
float4 g_colour : register(c5);
float4 g_toView : register(c6);
sampler g_source : register(s0);
sampler g_depth : register(s1);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float4 s = tex2D(g_source, uv);
  float2 view = uv * g_view.xy + g_view.zw;
  float d = tex2D(g_depth, view * g_depthMap.xy + g_depthMap.zw).r;
  float z = (g_toView.x - d * g_toView.y) / (d * g_toView.z - g_toView.w);
  float leave = 1.0;
  if (d < 1.0) {
    if (kScattering == 1) {
      float2 ray = (view * float2(2.0, -2.0) + float2(-1.0, 1.0)) * g_ray.xy;
      leave = )" ZORNA_FOG_TEXT(ZORNA_FOG_SCATTERING_LEAVE(g_fog.w, z, ray)) R"(;
    } else {
      float share = z * g_far.x;
      leave = )" ZORNA_FOG_TEXT(
    ZORNA_FOG_LEAVE(ZORNA_FOG_AMOUNT(g_fog.x, g_fog.y, share), g_fog.z)) R"(;
    }
  }
  return float4(g_colour.rgb, s.a * leave);
}
)";

// Has to agree with register(s1) of g_depth in the shader text. Point sampling keeps a depth from
// being averaged across an edge, which would give a depth that no surface has.
constexpr int32_t kDepthStage = 1;
constexpr int32_t kPoint = 0;

// The scale and offset taking [from0, from1] to [to0, to1].
void Mapping(float from0, float from1, float to0, float to1, float& scale, float& offset) {
  // From 0.25..0.75 to 0..1 the scale is 2 and the offset -0.5. An empty source range gives scale
  // 0, so every coordinate lands on to0 instead of dividing by zero.
  const float span = from1 - from0;
  scale = span != 0.0f ? (to1 - to0) / span : 0.0f;
  offset = to0 - from0 * scale;
}

}  // namespace

ScreenFogTerms MakeScreenFogTerms(const CDrawContext& context, const common::Matrix4& projection) {
  float constants[8];
  ScreenFogConstants(context, constants);
  ScreenFogTerms t;
  t.type = static_cast<int32_t>(constants[0]);
  t.linear = constants[1];
  t.square = constants[2];
  t.strength = constants[3];
  t.perUnit = constants[4];
  t.extinction = constants[5];
  // An infinite or NaN far clip is stored as 0, which PixelFogOf turns into a perFar of 0, so the
  // depth's share is then 0 everywhere.
  t.farClip = std::isfinite(context.farClip) ? context.farClip : 0.0f;
  // z = x m22 + m32 and w = z m23 + m33 of a point at view depth z.
  t.depthFromBuffer[0] = projection.at(3, 2);
  // Solving d = (z m22 + m32) / (z m23 + m33) for z gives (m32 - d m33) / (d m23 - m22), hence the
  // order m32, m33, m23, m22. With m22 = 1.01, m32 = -1.01, m23 = 1 and m33 = 0, d = 0 gives depth
  // 1 and d = 1 gives depth 101.
  t.depthFromBuffer[1] = projection.at(3, 3);
  t.depthFromBuffer[2] = projection.at(2, 3);
  t.depthFromBuffer[3] = projection.at(2, 2);
  const float zz = projection.at(2, 2), zw = projection.at(2, 3);
  // A perspective projection carries the depth in w, so z = (w - m33) / m23. The finite test also
  // rejects a divisor so small that its reciprocal overflows.
  if (zw != 0.0f && std::isfinite(1.0f / zw)) {
    t.depthFromClip[1] = 1.0f / zw;
    t.depthFromClip[2] = -projection.at(3, 3) / zw;
  } else if (zz != 0.0f && std::isfinite(1.0f / zz)) {
    // An orthographic projection has a constant w, so the depth comes from clip z as (zc - m32) /
    // m22. If neither column is usable, the terms stay 0 and the depth reads as 0.
    t.depthFromClip[0] = 1.0f / zz;
    t.depthFromClip[2] = -projection.at(3, 2) / zz;
  }
  const float px = projection.at(0, 0), py = projection.at(1, 1);
  // The reciprocal of the projection's scale is the tangent at the view's edge: a scale of 2 gives
  // 0.5. An unusable scale gives 0, which makes the ray run straight ahead on that axis.
  t.rayX = px != 0.0f && std::isfinite(1.0f / px) ? 1.0f / px : 0.0f;
  t.rayY = py != 0.0f && std::isfinite(1.0f / py) ? 1.0f / py : 0.0f;
  return t;
}

platform::gpu::PixelFog PixelFogOf(const ScreenFogTerms& t) {
  platform::gpu::PixelFog fog;
  // Type 0 also becomes 1 here, so the result cannot tell that there is no fog. ScreenFogLeave
  // tests the type before it asks for these terms.
  fog.type = t.type == 2 ? 2 : 1;
  fog.linear = t.linear;
  fog.square = t.square;
  fog.strength = t.strength;
  fog.perFar = t.farClip > 0.0f && std::isfinite(1.0f / t.farClip) ? 1.0f / t.farClip : 0.0f;
  fog.perUnit = t.perUnit;
  fog.extinction = t.extinction;
  std::copy(t.depthFromClip, t.depthFromClip + 3, fog.fromClip);
  fog.rayX = t.rayX;
  fog.rayY = t.rayY;
  return fog;
}

float ScreenFogLeave(const ScreenFogTerms& t, float depthShare, float x, float y) {
  if (t.type != 1 && t.type != 2 && t.type != 3) return 1.0f;
  const platform::gpu::FogSumTerms sum = platform::gpu::MakeFogSumTerms(PixelFogOf(t));
  if (t.type == 2) {
    // Scattering works on distance, so the share is turned back into view depth: 0.25 of a far
    // clip of 400 is 100. The tangents turn the view position into the same ray that the shader
    // builds from g_ray.
    return platform::gpu::fogsum::ScatteringLeave(sum, depthShare * t.farClip, x * t.rayX,
                                                  y * t.rayY);
  }
  return platform::gpu::fogsum::ShareLeave(sum, depthShare);
}

IPixelShader* CScreenFog::Shader(IGraphEngine* engine, bool scattering) {
  const size_t s = scattering ? 1 : 0;
  // A failure is remembered as well as a success, so a variant that cannot be made is neither
  // compiled nor reported again on later calls.
  if (shaders_[s] != nullptr || failed_[s]) return shaders_[s];
  const std::string header =
      std::string("static int kScattering = ") + (s == 1 ? "1" : "0") + ";\r\n";
  // The added zero counts in the string's length. The compile calls and ForgetCompiledShader have
  // to be given the same header and source, or the entry forgotten would not be the one that was
  // used.
  const std::string source = std::string(kScreenFogSource) + '\0';
  std::vector<uint8_t> code;
  std::string errors;
  CompiledCodeOrigin origin = CompiledCodeOrigin::kCompiler;
  bool compiled = CompileShaderSource(header, source, 0, "ps", "ps_2_0", 0, code, errors, &origin);
  IPixelShader* shader = compiled ? engine->CreatePixelShader() : nullptr;
  bool made = shader != nullptr && shader->Create(code.data(), static_cast<int32_t>(code.size()));
  // Code that came straight from the compiler gets no second try. The retry reuses the shader
  // object and asks for no origin, so a refusal there is final.
  if (shader != nullptr && !made && origin == CompiledCodeOrigin::kDiskCache) {
    // Code an earlier run kept that this device refuses: compiled again, once.
    ForgetCompiledShader(header, source, 0, "ps", "ps_2_0", 0);
    made = CompileShaderSource(header, source, 0, "ps", "ps_2_0", 0, code, errors) &&
           shader->Create(code.data(), static_cast<int32_t>(code.size()));
  }
  if (!made) {
    common::SafeRelease(shader);
    // Told once: the composites then go without the fog, and the view draws on.
    failed_[s] = true;
    ReportEngineError("%s", messages::engine3d::kPixelShaderCreateFailed);
    return nullptr;
  }
  shaders_[s] = shader;
  return shader;
}

// Picks the slot by the same rule as Begin's call to Shader. Reads false until a first attempt has
// failed, so it cannot foretell a failure.
bool CScreenFog::Unavailable(int32_t type) const {
  return failed_[type == 2 ? 1 : 0];
}

bool CScreenFog::Begin(IGraphEngine* engine, const ScreenFogPass& pass, const CScreenQuad& quad,
                       const common::Vec3& colour) {
  const SceneDepthPlace& place = pass.depth;
  IDepthSurface* depth = place.depth;
  if (depth == nullptr || place.viewWidth <= 0 || place.viewHeight <= 0 || depth->GetWidth() <= 0 ||
      depth->GetHeight() <= 0) {
    return false;
  }
  IPixelShader* shader = Shader(engine, pass.terms.type == 2);
  if (shader == nullptr) return false;
  // The quad's coordinates to the view's (0..1 across it), then to the depth's texels
  // under the same pixels.
  float constants[7 * 4] = {};
  const ScreenFogTerms& t = pass.terms;
  const platform::gpu::PixelFog fog = PixelFogOf(t);
  const platform::gpu::FogSumTerms sum = platform::gpu::MakeFogSumTerms(fog);
  // The first four values fill c0 and the fifth runs on into c1.x, where the shader reads 1 / far
  // clip.
  const float terms[5] = {sum.a, sum.b, sum.cap, sum.k, fog.perFar};
  std::copy(terms, terms + 5, constants);
  float viewScaleU = 0.0f, viewOffsetU = 0.0f, viewScaleV = 0.0f, viewOffsetV = 0.0f;
  // A quad showing u from 0 to 0.5 of its texture gives scale 2 and offset 0, so a u of 0.25 is
  // the middle of the view.
  Mapping(quad.u0, quad.u, 0.0f, 1.0f, viewScaleU, viewOffsetU);
  Mapping(quad.v0, quad.v, 0.0f, 1.0f, viewScaleV, viewOffsetV);
  const auto dw = static_cast<float>(depth->GetWidth());
  const auto dh = static_cast<float>(depth->GetHeight());
  // A view 800 wide at offset 100 in a depth 1000 wide gives scale 0.8 and offset 0.1: the view's
  // middle reads 0.5, which is texel 500.
  const float depthMap[4] = {
      static_cast<float>(place.viewWidth) / dw, static_cast<float>(place.viewHeight) / dh,
      static_cast<float>(place.offsetX) / dw, static_cast<float>(place.offsetY) / dh};
  const float view[4] = {viewScaleU, viewScaleV, viewOffsetU, viewOffsetV};
  std::copy(depthMap, depthMap + 4, constants + 8);
  std::copy(view, view + 4, constants + 12);
  // Four floats make a register, so 16 is c4, 20 is c5 and 24 is c6. Slots not written here keep
  // the zero from the array's initialiser.
  constants[16] = t.rayX;
  constants[17] = t.rayY;
  constants[20] = colour.x;
  constants[21] = colour.y;
  constants[22] = colour.z;
  std::copy(t.depthFromBuffer, t.depthFromBuffer + 4, constants + 24);
  if (!engine->SetTextureFilter(kDepthStage, kPoint, false) ||
      !engine->SetTextureClamp(kDepthStage, true) || !depth->SetToStage(kDepthStage)) {
    return false;
  }
  // Recorded as soon as the depth is on its stage, so that the failures below can go through End.
  // The returns above come before there is anything recorded to undo.
  boundDepth_ = depth;
  if (!shader->Bind()) {
    End();
    return false;
  }
  bound_ = shader;
  if (shader->SetFloatArray(0, constants, 7 * 4)) return true;
  End();
  return false;
}

bool CScreenFog::End() {
  // Both undo steps run before their results are joined, so a failed Unbind still lets the depth
  // leave its stage. Without a Begin before it, this does nothing and returns true.
  const bool unbound = bound_ == nullptr || bound_->Unbind();
  bound_ = nullptr;
  const bool unset = boundDepth_ == nullptr || boundDepth_->UnsetFromStage(kDepthStage);
  boundDepth_ = nullptr;
  return unset && unbound;
}

// Unbinds nothing, so End has to come first if a pass is open. failed_ is kept: a variant that
// failed is not tried again after a Release.
void CScreenFog::Release() {
  for (IPixelShader*& shader : shaders_) common::SafeRelease(shader);
  bound_ = nullptr;
  boundDepth_ = nullptr;
}

}  // namespace harroengine
