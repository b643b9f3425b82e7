// The fixed-function texture stages as GLSL 330 programs. The GL backend reads its
// Direct3D-numbered states into FfpInputs, reduces them to a key (equal keys mean
// equal programs, so the key indexes its program cache) and compiles the source
// made from that key. Pure functions: no GL, no device.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace platform::gpu {

inline constexpr int kFfpStageCount = 8;

// Vertex attribute locations of the generated vertex program. Diffuse is the
// A8R8G8B8 colour read as normalised BGRA bytes, so it arrives as rgba.
inline constexpr int kFfpAttribPosition = 0;  // x, y, z and rhw (pre-transformed) or 1
inline constexpr int kFfpAttribDiffuse = 1;
inline constexpr int kFfpAttribTexCoord0 = 2;  // set i at kFfpAttribTexCoord0 + i

// Uniforms the backend feeds. Samplers: "uTexture0".."uTexture7", unit = stage.
inline constexpr const char* kFfpUniformViewport = "uViewport";  // x, y, width, height in pixels
inline constexpr const char* kFfpUniformTextureFactor = "uTextureFactor";  // rgba 0..1
inline constexpr const char* kFfpUniformAlphaRef = "uAlphaRef";            // 0..255
// Int: the test FfpAlphaTestFunc chose, for FfpAlphaTestFunction's programs.
inline constexpr const char* kFfpUniformAlphaFunc = "uAlphaFunc";

// What the vertices carry.
struct FfpVertexFormat {
  bool pretransformed = false;  // x, y, z, rhw in render-target pixels
  bool diffuse = false;
  int texCoordSets = 0;  // 0..8 sets of u, v
};

// The format that a fixed-function vertex format code describes.
FfpVertexFormat FfpVertexFormatFromFvf(uint32_t fvf);

// The states the programs depend on, in Direct3D 9 numbers. Made with Direct3D 9's
// defaults: stage 0 modulates texture and current colour and selects texture alpha;
// every other stage is disabled.
struct FfpInputs {
  struct Stage {
    uint32_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, texCoordIndex;
  };
  std::array<Stage, kFfpStageCount> stages;
  bool alphaTestEnable = false;
  uint32_t alphaFunc;
  bool lighting = true;
  FfpVertexFormat vertex;

  FfpInputs();
};

// Compact and normalised: what a program cannot tell apart is zero (arguments an
// operation ignores, stages after the first disabled one, the function of a test
// that is off), so states that draw alike share one program. Values that change
// often (texture factor, alpha reference, viewport) are uniforms, not key fields.
struct FfpKey {
  struct Stage {
    uint8_t colorOp = 0, colorArg1 = 0, colorArg2 = 0;
    uint8_t alphaOp = 0, alphaArg1 = 0, alphaArg2 = 0;
    uint8_t texCoordIndex = 0;  // kept only when the stage samples its texture
    auto operator<=>(const Stage&) const = default;
  };
  std::array<Stage, kFfpStageCount> stages{};
  uint8_t stageCount = 0;  // stages before the first disabled colour operation
  uint8_t alphaFunc = 0;   // 0 when the alpha test is off
  bool pretransformed = false;
  bool diffuse = false;
  bool lighting = false;  // only for untransformed vertices
  uint8_t texCoordSets = 0;
  auto operator<=>(const FfpKey&) const = default;
};

FfpKey MakeFfpKey(const FfpInputs& inputs);

// The alpha test in force as FfpKey::alphaFunc holds it: the comparison, or 0 when
// the test is off or always passes.
uint8_t FfpAlphaTestFunc(bool enable, uint32_t func);

// Whether the stage's texture is sampled by the key's program (the backend binds a
// texture, or a fallback, to that unit only then).
bool FfpStageSamplesTexture(const FfpKey& key, int stage);

struct FfpProgram {
  std::string vertex;
  std::string fragment;
};

FfpProgram GenerateFfpProgram(const FfpKey& key);

// Where a fragment stage made on its own reads its inputs, for a vertex stage other
// than the generated one: GLSL declarations, then one expression per value.
struct FfpFragmentInputs {
  std::string declarations;
  std::string diffuse = "vec4(1.0)";                  // vec4
  std::array<std::string, kFfpStageCount> texCoords;  // vec2; empty: not delivered, reads 0
};

// The key's texture stages and alpha test alone (GenerateFfpProgram's fragment,
// apart from its inputs).
std::string GenerateFfpFragment(const FfpKey& key, const FfpFragmentInputs& inputs);

// GLSL defining `void zorna_alpha_test(float alpha)` and the uniforms it reads: the
// fixed-function alpha test chosen at draw time, for fragment stages whose code is
// not generated. kFfpUniformAlphaFunc selects the test (0: none), kFfpUniformAlphaRef
// is the reference; alpha is 0..1.
std::string FfpAlphaTestFunction();

// A fixed-function vertex stage feeding a pixel shader (its GLSL): positions as the
// fixed-function stage takes them, colours and coordinates by semantic.
std::string VertexStageForPixelShader(const FfpVertexFormat& format, const std::string& pixelGlsl);

// Compiles and links the program with the reference GLSL front end (glslang; no GL
// context needed). False with the compiler's messages in *log.
bool ValidateFfpProgram(const FfpProgram& program, std::string* log = nullptr);

}  // namespace platform::gpu
