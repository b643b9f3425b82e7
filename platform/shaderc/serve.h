// The compiler's side of shader_compiler_protocol.h: the limits it puts on
// itself and its loop of requests and answers. zornarun-shaderc serves the real
// compiles through it; the tests' fake compiler serves made-up answers through the
// same limits.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/shader/shader_compiler_protocol.h"

namespace platform {

// The answer frame to one request.
using ShaderCompilerAnswerer = std::vector<uint8_t> (*)(const ShaderCompilerRequest& request);

// The real compiler's answer (answer.cpp): the compile through
// glslang and SPIRV-Cross, or the GLSL program checked by glslang.
std::vector<uint8_t> AnswerShaderCompilerRequest(const ShaderCompilerRequest& request);

// A refusal frame: the message cut to its bound, NULs made visible, never empty.
std::vector<uint8_t> ShaderCompilerRefusal(
    std::string message, ShaderCompilerStatus status = ShaderCompilerStatus::kRefused);

// `argv` as the game starts the compiler ("--serve", "--memory-mb=N",
// "--cpu-seconds=N", "--parent=PID"): closes every descriptor but 0 to 2, takes the
// limits and ends with the game PID (at once when that is no longer its parent), then
// answers requests on standard input until it ends, or until an answer of status
// kRefusedAndEnding is written. The process's exit code.
int ServeShaderCompiles(int argc, char** argv, ShaderCompilerAnswerer answer);

}  // namespace platform
