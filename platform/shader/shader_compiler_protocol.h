// The pipe protocol the game (shader_compiler_process.h) and its shader compiler
// (zornarun-shaderc) speak, and what both sides know of each other: one request, then
// one answer, each a little-endian header and its fields.
//   request: "ZSCQ", u32 kind, u32 flags, u32 length of each of four fields, fields
//   taken:   one byte, kShaderRequestTaken, once the whole request is read
//   answer:  "ZSCA", u32 status, u32 payload length, payload (a shader container, or
//            for a refusal the compiler's message)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shader/shader_compiler.h"

namespace platform {

inline constexpr char kShaderCompilerProgram[] = "zornarun-shaderc";
// The library the compiler writes GLSL with, opened by its first compile.
inline constexpr char kSpirvCrossLibrary[] = "libspirv-cross-c-shared.so.0";

struct ShaderCompilerLimits {
  uint64_t memoryBytes = uint64_t{1} << 30;  // the compiler's address space
  uint32_t cpuSeconds = 20;                  // each compile's
  uint32_t sleepSeconds = 20;                // what each compile may wait (a hang)
  uint32_t answerBytes = 2u << 20;           // a container holds at most 1 MiB of GLSL
};

// Compiles HLSL (kCompile: source, entry point, profile, and where each file joined
// into the source after its first begins, u32 each) or checks a GLSL 330 core program
// (kValidateGlsl: vertex, fragment text).
enum class ShaderCompilerRequestKind : uint32_t { kCompile = 1, kValidateGlsl = 2 };
inline constexpr uint32_t kShaderRequestLegaliseAlways = 1;  // flags: a test hook

enum class ShaderCompilerStatus : uint32_t {
  kDone = 0,     // payload: the container (kCompile) or nothing (kValidateGlsl)
  kRefused = 1,  // payload: why
  // Refused, and the compiler ends after this answer (it ran out of memory, and
  // what glslang holds may be half made): the next compile starts another.
  kRefusedAndEnding = 2,
};

inline constexpr size_t kShaderRequestFields = 4;
inline constexpr size_t kShaderRequestHeaderBytes = 12 + 4 * kShaderRequestFields;
inline constexpr uint8_t kShaderRequestTaken = 0x06;
inline constexpr size_t kShaderAnswerHeaderBytes = 12;
// A field of a request: a source is refused long before (kMaxShaderSourceBytes).
inline constexpr uint32_t kMaxShaderRequestFieldBytes = 4u << 20;
// A refusal's text; longer ones are cut by the compiler.
inline constexpr uint32_t kMaxShaderMessageBytes = 16u << 10;

struct ShaderCompilerRequest {
  ShaderCompilerRequestKind kind = ShaderCompilerRequestKind::kCompile;
  uint32_t flags = 0;
  std::string fields[kShaderRequestFields];
};

// The file starts of a compile request's last field, and back; a length that is no
// whole number of starts reads as none.
std::string EncodeShaderFileStarts(std::span<const uint32_t> starts);
std::vector<uint32_t> DecodeShaderFileStarts(std::string_view field);

std::vector<uint8_t> EncodeShaderCompilerRequest(const ShaderCompilerRequest& request);
// The header's kind, flags and field lengths (each within its bound); the fields'
// bytes follow it. False for any other header.
bool DecodeShaderCompilerRequestHeader(const uint8_t* header, ShaderCompilerRequest& request,
                                       uint32_t (&lengths)[kShaderRequestFields]);

std::vector<uint8_t> EncodeShaderCompilerAnswer(ShaderCompilerStatus status, const void* payload,
                                                size_t size);
// The header's status and payload length (at most `maxPayload`); false with what is
// wrong in `why` for any other header.
bool DecodeShaderCompilerAnswerHeader(const uint8_t* header, uint32_t maxPayload,
                                      ShaderCompilerStatus& status, uint32_t& length,
                                      std::string& why);
// A whole answer to a compile for `stage`: true with the shader for a container of
// that stage; false with the compiler's refusal in `message`, or with `garbage` set
// and what is wrong in `message` when the answer is no answer at all (a payload that
// is no container of the stage, a refusal without text or with a NUL).
bool DecodeShaderCompileAnswer(ShaderCompilerStatus status, const std::vector<uint8_t>& payload,
                               ShaderStage stage, CompiledShader& shader, std::string& message,
                               bool& garbage);

}  // namespace platform
