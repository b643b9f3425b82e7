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

// A pixel shader's GLSL with the alpha test on its colour output (location 0);
// empty when there is no such output.
std::string WithAlphaTest(const std::string& glsl);

// The fixed-function fragment stage's inputs taken from a vertex shader's outputs.
FfpFragmentInputs FragmentInputsFromVertexShader(const std::string& vertexGlsl);

}  // namespace platform::gpu
