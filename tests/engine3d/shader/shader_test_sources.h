// Small shader sources of our own under "Data\Shader" that branch on the generated
// header's names as a game's do. Register use is free here: they only have to
// compile and tell variants apart.
#pragma once

#include <string>

#include "tests/support/test_support.h"

namespace shadertest {

// The VS_OUTPUT that the material and shadow sources use without declaring. It has to be pasted in
// ahead of them, or they don't compile.
inline constexpr char kVsOutput[] =
    "struct VS_OUTPUT {\r\n  float4 pos : POSITION;\r\n  float4 color : COLOR0;\r\n};\r\n";
// nShadowMode, nBumpMode and nEnvMapping are not declared here, so this compiles only behind a
// header that defines them. Each value feeds a colour channel: nShadowMode 1 gives red 1/3 and 2
// gives 2/3, so variants differ in their code. SHADOW is tested by the preprocessor and turns
// alpha from 1 to 0.5.
inline constexpr char kMaterialVs[] =
    "float4x4 mWorldViewProj : register(c0);\r\n"
    "VS_OUTPUT vs(float4 p : POSITION) {\r\n"
    "  VS_OUTPUT o;\r\n  o.pos = mul(p, mWorldViewProj);\r\n"
    "  o.color = float4(nShadowMode / 3.0, nBumpMode / 3.0, nEnvMapping, 1);\r\n"
    "#ifdef SHADOW\r\n  o.color.a = 0.5;\r\n#endif\r\n  return o;\r\n}\r\n";
inline constexpr char kMaterialPs[] =
    "float4 vTint : register(c0);\r\n"
    "float4 ps(VS_OUTPUT i) : COLOR0 {\r\n"
    "  return nTexture == 1 ? i.color * vTint : i.color;\r\n}\r\n";
inline constexpr char kShadowVs[] =
    "float4x4 mLightViewProj : register(c0);\r\n"
    "VS_OUTPUT vs(float4 p : POSITION) {\r\n"
    "  VS_OUTPUT o;\r\n  o.pos = mul(p, mLightViewProj);\r\n"
    "  o.color = o.pos.zzzw;\r\n  return o;\r\n}\r\n";
// Takes a second vertex input, BLENDWEIGHT, which kShadowVs lacks, so the two can't be mistaken
// for each other.
inline constexpr char kShadowBlendVs[] =
    "float4x4 mLightViewProj : register(c0);\r\n"
    "VS_OUTPUT vs(float4 p : POSITION, float4 w : BLENDWEIGHT) {\r\n"
    "  VS_OUTPUT o;\r\n  o.pos = mul(p * w.x, mLightViewProj);\r\n"
    "  o.color = o.pos.zzzw;\r\n  return o;\r\n}\r\n";
inline constexpr char kShadowPs[] =
    "float4 ps(VS_OUTPUT i) : COLOR0 { return i.color.z / i.color.w; }\r\n";
// Uses no VS_OUTPUT, which is why the Filter folder below gets no shader_vs_output.fx.
inline constexpr char kFilterPs[] =
    "sampler2D tSource : register(s0);\r\n"
    "float4 vTexel : register(c0);\r\n"
    "float4 ps(float2 uv : TEXCOORD0) : COLOR0 {\r\n"
    "  return (tex2D(tSource, uv - vTexel.xy) + tex2D(tSource, uv)"
    " + tex2D(tSource, uv + vTexel.xy)) / 3;\r\n}\r\n";

// Both shader folders get their own copy of the struct file. The five filter names share one
// source, so they can be told apart by name but not by content.
inline void WriteTestSources(const testsupport::TempFolder& game) {
  game.Write("Data/Shader/Renderer/shader_vs_output.fx", kVsOutput);
  game.Write("Data/Shader/Renderer/shader_vs.fx", kMaterialVs);
  game.Write("Data/Shader/Renderer/shader_ps.fx", kMaterialPs);
  game.Write("Data/Shader/ShadowMap/shader_vs_output.fx", kVsOutput);
  game.Write("Data/Shader/ShadowMap/vs_shadowmap.fx", kShadowVs);
  game.Write("Data/Shader/ShadowMap/vs_shadowmap_blend.fx", kShadowBlendVs);
  game.Write("Data/Shader/ShadowMap/ps_shadowmap.fx", kShadowPs);
  for (const char* name :
       {"ps_shadeoff3.fx", "ps_shadeoff3w.fx", "ps_shadeoff11w.fx", "ps_ssao.fx", "ps_dof.fx"})
    game.Write(std::string("Data/Shader/Filter/") + name, kFilterPs);
}

}  // namespace shadertest
