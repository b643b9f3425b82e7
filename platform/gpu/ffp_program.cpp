/*
 * Turns Direct3D fixed-function state into GLSL 3.30 source text. MakeFfpKey reduces the raw state
 * to a key, clearing arguments no operation reads, so states that differ only there give equal
 * keys; the program text is then built from the key alone. In the fragment shader the stages run
 * in order and hand their result on in the variable current, which starts as the diffuse colour.
 * The two shaders meet by variable name, so those names must match. Either half can also be
 * written to fit a shader from elsewhere.
 */
#include "platform/gpu/ffp_program.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/glsl_rewrite.h"
#include "platform/shader/shader_compiler.h"

namespace platform::gpu {

namespace {

constexpr uint32_t kArgSourceMask = ta::kSelectMask;
// Bits outside this mask are dropped from the key, so they cannot make two otherwise equal states
// differ.
constexpr uint32_t kArgKeptBits = kArgSourceMask | ta::kComplement | ta::kAlphaReplicate;

enum class Uses { kNone, kArg1, kArg2, kBoth };

// An operation missing here is stored as 0 by KeepArguments and passes the current value on, even
// if Operation can write it: a new one has to be added in both places.
Uses ArgumentsOf(uint32_t op) {
  switch (op) {
    case top::kSelectArg1:
      return Uses::kArg1;
    case top::kSelectArg2:
      return Uses::kArg2;
    case top::kModulate:
    case top::kModulate2x:
    case top::kModulate4x:
    case top::kAdd:
    case top::kAddSigned:
    case top::kAddSigned2x:
    case top::kSubtract:
    case top::kAddSmooth:
    case top::kBlendDiffuseAlpha:
    case top::kBlendTextureAlpha:
    case top::kBlendFactorAlpha:
    case top::kBlendTextureAlphaPm:
    case top::kBlendCurrentAlpha:
    case top::kModulateAlphaAddColor:
    case top::kModulateColorAddAlpha:
    case top::kModulateInvAlphaAddColor:
    case top::kModulateInvColorAddAlpha:
    case top::kDotProduct3:
      return Uses::kBoth;
    default:
      // Disabled, or not emulated: the stage passes the current value on.
      return Uses::kNone;
  }
}

bool UsesArg1(Uses u) {
  return u == Uses::kArg1 || u == Uses::kBoth;
}
bool UsesArg2(Uses u) {
  return u == Uses::kArg2 || u == Uses::kBoth;
}

// These blends read the stage's texture alpha without naming the texture as an argument. With
// diffuse and current as arguments, texN would otherwise be used in the shader but never declared.
bool OpReadsTexture(uint8_t op) {
  return op == top::kBlendTextureAlpha || op == top::kBlendTextureAlphaPm;
}

bool IsTexture(uint8_t arg) {
  return (arg & kArgSourceMask) == ta::kTexture;
}

// Keeps only what the operation reads; the rest becomes 0.
void KeepArguments(uint32_t op, uint32_t arg1, uint32_t arg2, uint8_t& opOut, uint8_t& arg1Out,
                   uint8_t& arg2Out) {
  const Uses uses = ArgumentsOf(op);
  opOut = uses == Uses::kNone ? 0 : static_cast<uint8_t>(op);
  arg1Out = UsesArg1(uses) ? static_cast<uint8_t>(arg1 & kArgKeptBits) : 0;
  arg2Out = UsesArg2(uses) ? static_cast<uint8_t>(arg2 & kArgKeptBits) : 0;
}

// Expects a stage already trimmed by KeepArguments, since raw state may name the texture in an
// argument that is never read. The sampler declaration, the fetch and the choice of coordinate
// sets all follow this one answer and so stay in step.
bool StageSamples(const FfpKey::Stage& s) {
  return IsTexture(s.colorArg1) || IsTexture(s.colorArg2) || IsTexture(s.alphaArg1) ||
         IsTexture(s.alphaArg2) || OpReadsTexture(s.colorOp) || OpReadsTexture(s.alphaOp);
}

// Direct3D numbers diffuse as 0, so an argument that KeepArguments cleared comes out as the
// variable diffuse, which the fragment shader declares whatever the key.
std::string Argument(uint8_t arg, int stage) {
  std::string value;
  switch (arg & kArgSourceMask) {
    case ta::kDiffuse:
      value = "diffuse";
      break;
    case ta::kCurrent:
      value = "current";
      break;
    case ta::kTexture:
      value = "tex" + std::to_string(stage);
      break;
    case ta::kTFactor:
      value = "uTextureFactor";
      break;
    default:
      // Specular, temporary and per-stage constants are never written here: black.
      value = "vec4(0.0)";
      break;
  }
  // Complement and alpha replication commute, so their order does not matter.
  if (arg & ta::kComplement) value = "(vec4(1.0) - " + value + ")";
  // The suffix binds to the whole value because that is a plain name, a constructor call or the
  // parenthesised complement: a complemented tex0 gives vec4((vec4(1.0) - tex0).a).
  if (arg & ta::kAlphaReplicate) value = "vec4(" + value + ".a)";
  return value;
}

// One operation on the channels `part` ("rgb" or "a") of x1 and x2.
std::string Operation(uint8_t op, std::string_view part, int stage) {
  // x1 and x2 are the locals FragmentSource declares around this text. The result is neither
  // parenthesised nor clamped, so it fits only as a complete right-hand side.
  const std::string p(part);
  const std::string a = "x1." + p;
  const std::string b = "x2." + p;
  const bool rgb = part == "rgb";
  switch (op) {
    case top::kSelectArg1:
      return a;
    case top::kSelectArg2:
      return b;
    case top::kModulate:
      return a + " * " + b;
    case top::kModulate2x:
      return a + " * " + b + " * 2.0";
    case top::kModulate4x:
      return a + " * " + b + " * 4.0";
    case top::kAdd:
      return a + " + " + b;
    case top::kAddSigned:
      return a + " + " + b + " - 0.5";
    case top::kAddSigned2x:
      return "(" + a + " + " + b + " - 0.5) * 2.0";
    case top::kSubtract:
      return a + " - " + b;
    case top::kAddSmooth:
      // For inputs in 0..1 this sum never passes 1: 0.5 and 0.5 give 0.5 + 0.5 - 0.25 = 0.75.
      return a + " + " + b + " - " + a + " * " + b;
    case top::kBlendDiffuseAlpha:
      // GLSL's mix weights its second value by the third, hence argument 2 comes first: a diffuse
      // alpha of 0.25 gives a quarter of argument 1 and three quarters of argument 2.
      return "mix(" + b + ", " + a + ", diffuse.a)";
    case top::kBlendTextureAlpha:
      return "mix(" + b + ", " + a + ", tex" + std::to_string(stage) + ".a)";
    case top::kBlendFactorAlpha:
      return "mix(" + b + ", " + a + ", uTextureFactor.a)";
    case top::kBlendTextureAlphaPm:
      // Argument 1 is added unscaled because its colour is taken as already multiplied by the
      // texture's alpha.
      return a + " + " + b + " * (1.0 - tex" + std::to_string(stage) + ".a)";
    case top::kBlendCurrentAlpha:
      return "mix(" + b + ", " + a + ", current.a)";
    case top::kDotProduct3:
      // Subtracting 0.5 from both sides halves each vector's range, and the factor 4 restores it:
      // (1, 0.5, 0.5) with itself gives 4 * 0.25 = 1. Opposite vectors give -1, which the stage's
      // clamp turns into 0.
      return (rgb ? "vec3" : "float") + std::string("(4.0 * dot(x1.rgb - 0.5, x2.rgb - 0.5))");
    // The four below are colour operations; as alpha operations they pass alpha on.
    case top::kModulateAlphaAddColor:
      if (rgb) return "x1.rgb + x1.a * x2.rgb";
      break;
    case top::kModulateColorAddAlpha:
      if (rgb) return "x1.rgb * x2.rgb + x1.a";
      break;
    case top::kModulateInvAlphaAddColor:
      if (rgb) return "(1.0 - x1.a) * x2.rgb + x1.rgb";
      break;
    case top::kModulateInvColorAddAlpha:
      if (rgb) return "(vec3(1.0) - x1.rgb) * x2.rgb + x1.a";
      break;
    default:
      break;
  }
  return "current." + p;
}

// An empty result means there is nothing to compare, which covers never, always and unknown values
// alike; callers must tell never apart themselves.
std::string_view Comparison(uint8_t func) {
  switch (func) {
    case cmp::kLess:
      return "<";
    case cmp::kEqual:
      return "==";
    case cmp::kLessEqual:
      return "<=";
    case cmp::kGreater:
      return ">";
    case cmp::kNotEqual:
      return "!=";
    case cmp::kGreaterEqual:
      return ">=";
    default:
      return {};
  }
}

// GLSL links a vertex output to a fragment input by name, so VertexSource and
// GeneratedVertexOutputs both take it from here.
std::string TexCoordName(int set) {
  return "vTexCoord" + std::to_string(set);
}

std::string VertexSource(const FfpKey& key) {
  std::string s = "#version 330 core\n";
  s += "layout(location = " + std::to_string(kFfpAttribPosition) + ") in vec4 aPosition;\n";
  if (key.diffuse) {
    s += "layout(location = " + std::to_string(kFfpAttribDiffuse) + ") in vec4 aDiffuse;\n";
  }
  for (int i = 0; i < key.texCoordSets; ++i) {
    s += "layout(location = " + std::to_string(kFfpAttribTexCoord0 + i) + ") in vec2 aTexCoord" +
         std::to_string(i) + ";\n";
  }
  s += "uniform vec4 uViewport;\n";
  s += "out vec4 vDiffuse;\n";
  for (int i = 0; i < key.texCoordSets; ++i) s += "out vec2 " + TexCoordName(i) + ";\n";
  s += "void main() {\n";
  if (key.pretransformed) {
    // Render-target pixels with centres on integers (hence + 0.5); rows are stored top
    // first, so y needs no flip. w = 1/rhw keeps the interpolation perspective-correct.
    s += "  float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n";
    // With a 640 pixel wide viewport at 0, x = 0 becomes 0.5 / 640 * 2 - 1, the centre of the
    // first column rather than its left edge.
    s += "  vec2 ndc = (aPosition.xy + 0.5 - uViewport.xy) / uViewport.zw * 2.0 - 1.0;\n";
    // The multiplication by w cancels the division the GPU does after the vertex shader, and depth
    // goes from Direct3D's 0..1 to GL's -1..1.
    s += "  gl_Position = vec4(ndc * w, (aPosition.z * 2.0 - 1.0) * w, w);\n";
  } else {
    // Identity transforms. Direct3D's y points up in clip space but down the stored
    // rows; its viewport maps -1 to a pixel centre, half a pixel right of GL's edge.
    s += "  vec4 p = vec4(aPosition.xyz, 1.0);\n";
    // Clip space is 2 wide, so half a pixel is 1 / width; times p.w it survives the division. At
    // width 640, x = -1 lands on -1 + 1/640, the first pixel's centre.
    s += "  gl_Position = vec4(p.x + p.w / uViewport.z, -p.y + p.w / uViewport.w,\n";
    s += "                     p.z * 2.0 - p.w, p.w);\n";
  }
  const std::string colour = key.diffuse ? "aDiffuse" : "vec4(1.0)";
  if (key.lighting) {
    // Lighting with no light, no ambient and a black material leaves only the
    // vertex colour's alpha (no vertex colour: the material's, which is 0).
    s += "  vDiffuse = vec4(0.0, 0.0, 0.0, " + std::string(key.diffuse ? "aDiffuse.a" : "0.0") +
         ");\n";
  } else {
    s += "  vDiffuse = " + colour + ";\n";
  }
  for (int i = 0; i < key.texCoordSets; ++i) {
    s += "  " + TexCoordName(i) + " = aTexCoord" + std::to_string(i) + ";\n";
  }
  s += "}\n";
  return s;
}

// Statements discarding a fragment whose `alpha` (0..1) fails the test `func`.
std::string AlphaTestStatement(uint8_t func, std::string_view alpha) {
  // The reference is on the 0..255 scale: alpha 0.5 gives floor(127.5 + 0.5) = 128, which passes
  // greater-or-equal against 128. The test is negated because the statement discards what fails.
  // Always and unknown functions yield no statement.
  if (func == cmp::kNever) return "discard;";
  const std::string_view op = Comparison(func);
  if (op.empty()) return {};
  // The test compares 8-bit alpha, as the reference is.
  return "if (!(floor(" + std::string(alpha) + " * 255.0 + 0.5) " + std::string(op) +
         " uAlphaRef)) discard;";
}

// Sets beyond texCoordSets get no name here, and FragmentSource reads a nameless set as vec2(0.0).
FfpFragmentInputs GeneratedVertexOutputs(const FfpKey& key) {
  FfpFragmentInputs in;
  in.declarations = "in vec4 vDiffuse;\n";
  in.diffuse = "vDiffuse";
  for (int i = 0; i < key.texCoordSets; ++i) {
    in.declarations += "in vec2 " + TexCoordName(i) + ";\n";
    in.texCoords[i] = TexCoordName(i);
  }
  return in;
}

std::string FragmentSource(const FfpKey& key, const FfpFragmentInputs& in) {
  std::string s = "#version 330 core\n";
  s += in.declarations;
  for (int i = 0; i < key.stageCount; ++i) {
    if (StageSamples(key.stages[i])) s += "uniform sampler2D uTexture" + std::to_string(i) + ";\n";
  }
  s += "uniform vec4 uTextureFactor;\n";
  s += "uniform float uAlphaRef;\n";
  s += "layout(location = 0) out vec4 oColor;\n";
  s += "void main() {\n";
  s += "  vec4 diffuse = " + in.diffuse + ";\n";
  s += "  vec4 current = diffuse;\n";
  // Fetches are written ahead of the stage blocks, at the scope of main, so that the arguments and
  // the blend operations can name texN inside them.
  for (int i = 0; i < key.stageCount; ++i) {
    const FfpKey::Stage& st = key.stages[i];
    if (!StageSamples(st)) continue;
    const std::string& set = in.texCoords[st.texCoordIndex % kFfpStageCount];
    const std::string coord = set.empty() ? "vec2(0.0)" : set;
    s += "  vec4 tex" + std::to_string(i) + " = texture(uTexture" + std::to_string(i) + ", " +
         coord + ");\n";
  }
  for (int i = 0; i < key.stageCount; ++i) {
    const FfpKey::Stage& st = key.stages[i];
    // The braces give each stage its own x1, x2 and r, which would otherwise be declared twice.
    s += "  {\n";
    s += "    vec4 x1 = " + Argument(st.colorArg1, i) + ";\n";
    s += "    vec4 x2 = " + Argument(st.colorArg2, i) + ";\n";
    s += "    vec4 r;\n";
    s += "    r.rgb = " + Operation(st.colorOp, "rgb", i) + ";\n";
    if (st.colorOp == top::kDotProduct3) {
      // The dot product goes to every channel, alpha included.
      s += "    r.a = r.r;\n";
    } else {
      // x1 and x2 are reused once r.rgb is written. The variable current still holds the previous
      // stage's result here, so the alpha operation does not see this stage's new colour.
      s += "    x1 = " + Argument(st.alphaArg1, i) + ";\n";
      s += "    x2 = " + Argument(st.alphaArg2, i) + ";\n";
      s += "    r.a = " + Operation(st.alphaOp, "a", i) + ";\n";
    }
    // Every stage saturates its result.
    s += "    current = clamp(r, 0.0, 1.0);\n";
    s += "  }\n";
  }
  // Runs on the last stage's alpha, or on the diffuse alpha when the key has no stages.
  if (const std::string test = AlphaTestStatement(key.alphaFunc, "current.a"); !test.empty()) {
    s += "  " + test + "\n";
  }
  s += "  oColor = current;\n";
  s += "}\n";
  return s;
}

}  // namespace

FfpVertexFormat FfpVertexFormatFromFvf(uint32_t fvf) {
  FfpVertexFormat format;
  // The position type is a number within the mask, not a set of flags: XYZRHW is 4 and XYZB1 is 6,
  // so testing for a shared bit would confuse them.
  format.pretransformed = (fvf & fvf::kPositionMask) == fvf::kXyzRhw;
  format.diffuse = (fvf & fvf::kDiffuse) != 0;
  format.texCoordSets =
      std::min<int>(static_cast<int>((fvf & fvf::kTexCountMask) >> fvf::kTexCountShift), 8);
  return format;
}

// Direct3D's own defaults: stage 0 multiplies its texture with the diffuse colour and takes the
// texture's alpha, and the disabled stage 1 ends the chain there.
FfpInputs::FfpInputs() : alphaFunc(cmp::kAlways) {
  for (int i = 0; i < kFfpStageCount; ++i) {
    stages[i] = {i == 0 ? top::kModulate : top::kDisable,
                 ta::kTexture,
                 ta::kCurrent,
                 i == 0 ? top::kSelectArg1 : top::kDisable,
                 ta::kTexture,
                 ta::kCurrent,
                 static_cast<uint32_t>(i)};
  }
}

FfpKey MakeFfpKey(const FfpInputs& in) {
  FfpKey key;
  key.pretransformed = in.vertex.pretransformed;
  key.diffuse = in.vertex.diffuse;
  // Pretransformed vertices are not lit, so the flag is dropped and cannot split equal programs
  // into two keys.
  key.lighting = in.lighting && !in.vertex.pretransformed;
  key.alphaFunc = FfpAlphaTestFunc(in.alphaTestEnable, in.alphaFunc);
  int needSets = 0;
  for (int i = 0; i < kFfpStageCount; ++i) {
    const FfpInputs::Stage& src = in.stages[i];
    // The first disabled colour operation ends the chain, whatever later stages hold. An operation
    // that is merely not emulated does not: it stays as a stage that passes current on.
    if (src.colorOp == top::kDisable) break;
    FfpKey::Stage& st = key.stages[i];
    KeepArguments(src.colorOp, src.colorArg1, src.colorArg2, st.colorOp, st.colorArg1,
                  st.colorArg2);
    // The dot product also fills alpha, so the alpha operation is not read and stays out of the
    // key.
    if (st.colorOp != top::kDotProduct3) {
      KeepArguments(src.alphaOp, src.alphaArg1, src.alphaArg2, st.alphaOp, st.alphaArg1,
                    st.alphaArg2);
    }
    if (StageSamples(st)) {
      st.texCoordIndex = static_cast<uint8_t>(src.texCoordIndex & 7);
      // Sets are counted from 0, so a stage reading set 2 asks for three. If the vertices carry
      // only one, the clamp below keeps one and the stage samples at vec2(0.0).
      needSets = std::max(needSets, st.texCoordIndex + 1);
    }
    key.stageCount = static_cast<uint8_t>(i + 1);
  }
  // Sets no stage reads are not passed on.
  key.texCoordSets = static_cast<uint8_t>(std::clamp(in.vertex.texCoordSets, 0, needSets));
  return key;
}

bool FfpStageSamplesTexture(const FfpKey& key, int stage) {
  return stage >= 0 && stage < key.stageCount && StageSamples(key.stages[stage]);
}

// 0 stands for no test: disabled, always or unknown. The range is checked before the cast, since
// 0x105 would otherwise shrink to 5, a valid function.
uint8_t FfpAlphaTestFunc(bool enable, uint32_t func) {
  if (!enable || func > 0xFF) return 0;
  const auto f = static_cast<uint8_t>(func);
  return f == cmp::kNever || !Comparison(f).empty() ? f : 0;
}

FfpProgram GenerateFfpProgram(const FfpKey& key) {
  return {VertexSource(key), FragmentSource(key, GeneratedVertexOutputs(key))};
}

// The caller's declarations are pasted in unchanged, and its diffuse and coordinate texts are used
// as expressions, so they must be valid GLSL of type vec4 and vec2.
std::string GenerateFfpFragment(const FfpKey& key, const FfpFragmentInputs& inputs) {
  return FragmentSource(key, inputs);
}

std::string FfpAlphaTestFunction() {
  std::string s = std::string("uniform int ") + kFfpUniformAlphaFunc + ";\n";
  s += std::string("uniform float ") + kFfpUniformAlphaRef + ";\n";
  s += "void zorna_alpha_test(float alpha) {\n";
  // Picks the comparison at run time, so one shader serves every function. Always writes no
  // branch, and a uniform of 0 matches none, so both let the fragment through. The loop needs the
  // function values to be consecutive.
  for (uint32_t func = cmp::kNever; func <= cmp::kAlways; ++func) {
    const std::string test = AlphaTestStatement(static_cast<uint8_t>(func), "alpha");
    if (test.empty()) continue;
    s += "  if (" + std::string(kFfpUniformAlphaFunc) + " == " + std::to_string(func) + ") {\n";
    s += "    " + test + "\n  }\n";
  }
  s += "}\n";
  return s;
}

bool ValidateFfpProgram(const FfpProgram& program, std::string* log) {
  return ValidateGlslProgram(program.vertex, program.fragment, log);
}

// A fixed-function vertex stage feeding a pixel shader: positions as the
// fixed-function stage takes them, colours and coordinates by semantic.
std::string VertexStageForPixelShader(const FfpVertexFormat& format, const std::string& pixelGlsl) {
  std::string s = "#version 330 core\n";
  s += "layout(location = 0) in vec4 aPosition;\n";
  s += "layout(location = 1) in vec4 aDiffuse;\n";
  for (int i = 0; i < kFfpStageCount; ++i) {
    s += "layout(location = " + std::to_string(kFfpAttribTexCoord0 + i) + ") in vec4 aTex" +
         std::to_string(i) + ";\n";
  }
  s += "uniform vec4 uViewport;\nuniform vec2 uDepthRange;\nuniform vec2 zorna_halfpixel;\n";
  const auto inputs = PixelInputs(pixelGlsl);
  // Each input of the pixel shader is repeated as an output with the same qualifiers, type and
  // name, so that the two stages link.
  for (const Varying& v : inputs) s += v.qualifiers + "out " + v.type + " " + v.name + ";\n";
  s += "void main() {\n";
  if (format.pretransformed) {
    // Depth is mapped back through the depth range, which the GL viewport applies again: z = 0.5
    // in a range of 0.5..1 becomes -1. An empty range gives 0 instead of a division by zero.
    s += "  float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n"
         "  vec2 ndc = (aPosition.xy + 0.5 - uViewport.xy) / uViewport.zw * 2.0 - 1.0;\n"
         "  float span = uDepthRange.y - uDepthRange.x;\n"
         "  float z = span != 0.0 ? (aPosition.z - uDepthRange.x) / span * 2.0 - 1.0 : 0.0;\n"
         "  gl_Position = vec4(ndc * w, z * w, w);\n";
  } else {
    s += "  vec4 p = vec4(aPosition.xyz, 1.0);\n"
         "  gl_Position = vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);\n"
         "  gl_Position.xy += zorna_halfpixel * gl_Position.w;\n";
  }
  for (const auto& [qualifiers, type, name] : inputs) {
    // Inputs other than COLOR0 and the coordinate sets in range get this constant, since an output
    // left unwritten would be undefined.
    std::string value = "vec4(0.0, 0.0, 0.0, 1.0)";
    if (name == "zv_COLOR0") {
      value = format.diffuse ? "aDiffuse" : "vec4(1.0)";
    } else if (name.rfind("zv_TEXCOORD", 0) == 0) {
      // 11 is the length of "zv_TEXCOORD", so "zv_TEXCOORD3" reads aTex3.
      const int index = std::atoi(name.c_str() + 11);
      if (index >= 0 && index < kFfpStageCount) value = "aTex" + std::to_string(index);
    }
    // The values are all vec4, and GLSL does not shorten a vector on assignment, so narrower
    // inputs need the swizzle.
    const std::string swizzle = type == "float"  ? ".x"
                                : type == "vec2" ? ".xy"
                                : type == "vec3" ? ".xyz"
                                                 : "";
    s += "  " + name + " = (" + value + ")" + swizzle + ";\n";
  }
  s += "}\n";
  return s;
}

}  // namespace platform::gpu
