// The stand-in for the engine's shader compiler: HLSL for the Direct3D 9 profiles
// becomes GLSL 330 core (glslang's HLSL front end -> SPIR-V -> SPIRV-Cross) plus the
// tables that let the device treat it like Direct3D 9 byte code. "Compiled code" on
// Linux is our own container holding both; the graphics device creates shaders from it.
//
// What the GLSL expects of the device:
// - Float constants live in one vec4 array per stage, register N at element N:
//   kVertexConstantArray / kPixelConstantArray. Constants are device state in
//   Direct3D 9, so the device keeps a register file and uploads it into the program.
// - Sampler register N is the sampler uniform named by the table (zps_sN for pixel
//   shaders, zvs_sN for vertex texture fetch): set it to texture unit N.
// - Vertex inputs carry explicit locations; the input table gives each one's
//   declaration usage (Direct3D numbering) and usage index.
// - Varyings between the stages are named zv_<SEMANTIC><index> (zv_TEXCOORD0,
//   zv_COLOR0), so any vertex program links with any pixel program by semantic.
// - Clip space arrives as OpenGL wants it for a render target stored top row first:
//   z mapped from [0, w] to [-w, w] and y negated. The vec2 uniform
//   kVertexHalfPixelUniform, set to (1 / viewport width, 1 / viewport height), adds
//   Direct3D 9's half-pixel offset (pixel centres on integer coordinates); left at 0
//   there is no offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr const char* kVertexConstantArray = "zvs_c";
inline constexpr const char* kPixelConstantArray = "zps_c";
inline constexpr const char* kVertexHalfPixelUniform = "zorna_halfpixel";

enum class ShaderStage : uint8_t { kVertex = 0, kPixel = 1 };

// Direct3D 9 declaration usages (the documented numbers).
enum ShaderInputUsage : uint8_t {
  kUsagePosition = 0,
  kUsageBlendWeight = 1,
  kUsageBlendIndices = 2,
  kUsageNormal = 3,
  kUsagePSize = 4,
  kUsageTexCoord = 5,
  kUsageTangent = 6,
  kUsageBinormal = 7,
  kUsageTessFactor = 8,
  kUsagePositionT = 9,
  kUsageColor = 10,
  kUsageFog = 11,
  kUsageDepth = 12,
  kUsageSample = 13,
};

// A named constant of the source and the registers it occupies.
struct ShaderConstant {
  std::string name;
  uint32_t firstRegister = 0;
  uint32_t registerCount = 0;
  bool operator==(const ShaderConstant&) const = default;
};

struct ShaderSampler {
  std::string glslName;
  uint32_t samplerRegister = 0;
  bool operator==(const ShaderSampler&) const = default;
};

struct ShaderInput {
  std::string glslName;
  uint8_t usage = 0;  // ShaderInputUsage
  uint8_t usageIndex = 0;
  uint8_t location = 0;
  bool operator==(const ShaderInput&) const = default;
};

struct CompiledShader {
  ShaderStage stage = ShaderStage::kVertex;
  uint8_t shaderModel = 2;  // 2 or 3
  std::string glsl;
  // Elements of the stage's constant array (0: the shader reads no constant).
  uint32_t constantRegisters = 0;
  std::vector<ShaderConstant> constants;
  std::vector<ShaderSampler> samplers;
  std::vector<ShaderInput> inputs;  // vertex shaders only
  bool operator==(const CompiledShader&) const = default;
};

// Limits the reader enforces (and the compiler never exceeds).
inline constexpr uint32_t kMaxConstantRegisters = 256;
inline constexpr uint32_t kMaxSamplerRegister = 15;
inline constexpr uint32_t kMaxShaderInputs = 16;
inline constexpr size_t kMaxShaderGlslBytes = 1u << 20;
// Brackets in a container's GLSL: the driver's compiler recurses on them too.
inline constexpr uint32_t kMaxShaderGlslNesting = 1024;
// Names in a container's tables: GLSL identifiers the device looks uniforms up by.
inline constexpr size_t kMaxShaderNameBytes = 64;

// Limits on the HLSL a compile takes, each far above what a Direct3D 9 shader needs; a
// source past one fails to compile, with the limit in the message. The parser and the
// passes after it recurse once per level of nesting, so these also keep the compile
// within the stack it runs on.
inline constexpr size_t kMaxShaderSourceBytes = 512u << 10;
// After preprocessing: tokens and bytes of the text the parser reads, and the tokens
// that macro expansion may make in all on the way (arguments and bodies included).
inline constexpr uint32_t kMaxShaderTokens = 1u << 16;
inline constexpr size_t kMaxShaderTextBytes = 1u << 20;
inline constexpr uint32_t kMaxShaderExpansionTokens = 1u << 18;
// Macros being expanded inside one another, arguments included.
inline constexpr uint32_t kMaxShaderMacroDepth = 64;
// Brackets ( [ { open at once; #if groups open at once; operators and brackets
// nested in one #if expression.
inline constexpr uint32_t kMaxShaderNesting = 128;
// Tokens of one statement (up to its ';' or a brace): the depth of its expression.
inline constexpr uint32_t kMaxShaderStatementTokens = 4096;
// 'else' in one block: an if-else-if chain nests one level per 'else'.
inline constexpr uint32_t kMaxShaderElses = 256;

// Compiles HLSL source for the entry point and a profile "vs_2_0", "vs_3_0",
// "ps_2_0" or "ps_3_0", in the compiler's own process (shader_compiler_process.h). On
// failure: false and the compiler's messages in *error, one a line, or what went wrong
// with the compiler itself; without `error` that is a debug line, unless the game is
// ending (a compile the end cut short failed nothing). `fileStarts`: where each file
// joined into the source after its first begins, in bytes (each is read by its own
// encoding, and its last line ends with it: shader_preprocessor.h).
bool CompileShader(std::string_view source, std::span<const uint32_t> fileStarts,
                   std::string_view entryPoint, std::string_view profile, CompiledShader& out,
                   std::string* error = nullptr);
// One file.
bool CompileShader(std::string_view source, std::string_view entryPoint, std::string_view profile,
                   CompiledShader& out, std::string* error = nullptr);
// The same, straight into container bytes.
bool CompileShader(std::string_view source, std::string_view entryPoint, std::string_view profile,
                   std::vector<uint8_t>& code, std::string* error = nullptr);

// What failed a compile.
enum class ShaderCompileFailure : uint8_t {
  kSource,  // the source, or a limit it ran into: the same source fails the same way
  // The compiler's: it is not installed or cannot start; it was ended from outside as
  // it worked, twice; it slept past its time; it stayed stopped; or the game is ending.
  // The same text may pass later.
  kCompiler,
};
// The game's compile of joined files into container bytes, saying what failed it.
bool CompileShader(std::string_view source, std::span<const uint32_t> fileStarts,
                   std::string_view entryPoint, std::string_view profile,
                   std::vector<uint8_t>& code, std::string* error, ShaderCompileFailure* failure);

// Compiles and links a GLSL 330 core program with glslang (no GL context needed).
// False with the compiler's messages in *log.
bool ValidateGlslProgram(const std::string& vertex, const std::string& fragment, std::string* log);

std::vector<uint8_t> WriteShaderContainer(const CompiledShader& shader);
// False for anything that is not a well-formed container within the limits above;
// *out is then unspecified.
bool ReadShaderContainer(const void* data, size_t size, CompiledShader& out);
// False when GLSL brackets nest past kMaxShaderGlslNesting: the driver's GLSL
// compiler recurses on them.
bool GlslNestingWithinLimit(std::string_view glsl);

#ifdef ZORNA_TEST_HOOKS
// Runs the SPIR-V legalisation passes on every compile, also where none is needed.
void SetShaderLegalisingAlwaysForTesting(bool always);
#endif

}  // namespace platform
