// Reading and rewriting the GLSL that compiled shaders carry: the varyings between
// the stages, a pixel shader with Direct3D 9's alpha test behind it, and what a
// vertex shader hands the fixed-function fragment stage. Text only, no GL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/ffp_program.h"

namespace platform::gpu {

struct Token {
  std::string text;
  size_t at = 0;
};

// Words and single punctuation marks of GLSL text, in order.
std::vector<Token> Tokens(const std::string& glsl);

struct Varying {
  std::string qualifiers;  // interpolation, which both stages must declare alike
  std::string type;
  std::string name;
};

// The float varyings between the stages ("in" or "out" TYPE zv_NAME ";").
std::vector<Varying> Varyings(const std::string& glsl, std::string_view direction);

// The varyings a pixel program reads.
std::vector<Varying> PixelInputs(const std::string& glsl);

// Whether the text defines the stage's main function: without it no program can link
// the stage, however well it compiles.
bool DefinesMain(const std::string& glsl);

// The fog a program lays over its pixel shader's colour (PixelFog), by fog_sum.h's
// sums. The vertex stage hands on v = dot(kFogDepthUniform.xy, gl_Position.zw) +
// kFogDepthUniform.z, the view depth (scattering) or its share of the far clip (type
// 1), or without a square term the amount itself; the pixel stage's kPixelFogUniform
// is vec4 [0] the sums' terms (FogSumTerms: a, b, cap, k), [1] the ray's (x, y) as
// gl_FragCoord.xy x [1].xy + [1].zw.
inline constexpr const char* kPixelFogUniform = "zorna_fog";
inline constexpr int kPixelFogRegisters = 2;
inline constexpr const char* kFogDepthUniform = "zorna_fog_depth";

// The fog's sums.
inline constexpr uint32_t kFogAffine = 1;      // type 1 without a square term
inline constexpr uint32_t kFogQuadratic = 2;   // type 1
inline constexpr uint32_t kFogScattering = 3;  // type 2

// A pixel shader's GLSL with, after its own main, the fog (`fog` one of the sums above,
// 0 none) over its colour output (location 0) and then the alpha test on it; empty when
// there is no such output.
std::string WithPixelEpilogue(const std::string& glsl, bool alphaTest, int fog);
// The alpha test alone.
inline std::string WithAlphaTest(const std::string& glsl) {
  return WithPixelEpilogue(glsl, true, 0);
}
// A vertex stage's GLSL that also hands the fog's pixel stage its view depth; empty
// without a main.
std::string WithFogDepth(const std::string& vertexGlsl);

// The fixed-function fragment stage's inputs taken from a vertex shader's outputs.
FfpFragmentInputs FragmentInputsFromVertexShader(const std::string& vertexGlsl);

}  // namespace platform::gpu
