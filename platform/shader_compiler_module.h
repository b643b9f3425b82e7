// The shader compiler lives in a shared library of its own (glslang and SPIRV-Tools
// are most of the program's code): a game maps it when it first compiles a shader,
// never at start, nor when its shaders all come from the cache. The host hands it the
// few platform calls it makes; it answers with its table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lazy_library.h"
#include "platform/shader_compiler.h"

namespace platform {

inline constexpr char kShaderCompilerModule[] = "libzorna_shaderc.so";
inline constexpr char kShaderCompilerModuleEntry[] = "zorna_shader_compiler_module";
// The library the compiler writes GLSL with, opened by its first compile.
inline constexpr char kSpirvCrossLibrary[] = "libspirv-cross-c-shared.so.0";

struct ShaderCompilerHost {
  void (*debugOutput)(std::string_view sjis);
  OptionalLibrary* (*openLibrary)(const char* fileName);
  void* (*findSymbol)(OptionalLibrary* library, const char* name);
};

struct ShaderCompilerModule {
  bool (*compile)(std::string_view source, std::string_view entryPoint, std::string_view profile,
                  CompiledShader& out, std::string* error);
  bool (*compileCode)(std::string_view source, std::string_view entryPoint,
                      std::string_view profile, std::vector<uint8_t>& code, std::string* error);
  bool (*validateGlsl)(const std::string& vertex, const std::string& fragment, std::string* log);
  void (*setLegalisingAlways)(bool always);  // null in a build without test hooks
};

// Compiles and links a GLSL 330 core program with glslang (no GL context needed).
// False with the compiler's messages in *log.
bool ValidateGlslProgram(const std::string& vertex, const std::string& fragment, std::string* log);

using ShaderCompilerModuleEntry = const ShaderCompilerModule*(const ShaderCompilerHost* host);

}  // namespace platform
