// The real answers of the compiler's process (serve.h): compiles
// through glslang and SPIRV-Cross, and GLSL programs checked by glslang. The
// platform calls the compiler makes are its own here: no debug line leaves the
// process (the game reports each failure itself), libraries are opened plainly.
#include <dlfcn.h>

#define ENABLE_HLSL 1
#include <glslang/Include/glslang_c_interface.h>
#include <glslang/Public/resource_limits_c.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/debug_output.h"
#include "platform/process/lazy_library.h"
#include "platform/shaderc/serve.h"

namespace platform {

// The compiler's own debug lines go nowhere: the game reports each failure itself.
void DebugOutput(std::string_view) {}

OptionalLibrary* OpenOptionalLibrary(const char* fileName) {
  static std::mutex lock;
  static std::vector<std::pair<std::string, void*>> opened;
  std::lock_guard<std::mutex> guard(lock);
  for (const auto& [name, handle] : opened)
    if (name == fileName) return static_cast<OptionalLibrary*>(handle);
  void* handle = ::dlopen(fileName, RTLD_LAZY | RTLD_LOCAL);
  opened.emplace_back(fileName, handle);
  return static_cast<OptionalLibrary*>(handle);
}

void* FindOptionalSymbol(OptionalLibrary* library, const char* name) {
  return library == nullptr ? nullptr : ::dlsym(static_cast<void*>(library), name);
}

// Set by the compile when an allocation failed (hlsl_compiler.cpp).
bool ShaderCompileRanOutOfMemory();

namespace {

bool ValidateWithGlslang(const std::string& vertex, const std::string& fragment, std::string& log) {
  static std::once_flag once;
  std::call_once(once, [] { glslang_initialize_process(); });
  glslang_program_t* linked = glslang_program_create();
  std::vector<glslang_shader_t*> shaders;
  bool ok = true;
  const std::pair<glslang_stage_t, const std::string*> parts[] = {
      {GLSLANG_STAGE_VERTEX, &vertex}, {GLSLANG_STAGE_FRAGMENT, &fragment}};
  for (const auto& [stage, text] : parts) {
    glslang_input_t input{};
    input.language = GLSLANG_SOURCE_GLSL;
    input.stage = stage;
    input.client = GLSLANG_CLIENT_NONE;
    input.target_language = GLSLANG_TARGET_NONE;
    input.code = text->c_str();
    input.default_version = 330;
    input.default_profile = GLSLANG_CORE_PROFILE;
    input.messages = GLSLANG_MSG_DEFAULT_BIT;
    input.resource = glslang_default_resource();
    glslang_shader_t* shader = glslang_shader_create(&input);
    shaders.push_back(shader);
    if (!glslang_shader_preprocess(shader, &input) || !glslang_shader_parse(shader, &input)) {
      ok = false;
      log += glslang_shader_get_info_log(shader);
    }
    glslang_program_add_shader(linked, shader);
  }
  if (ok && !glslang_program_link(linked, GLSLANG_MSG_DEFAULT_BIT)) {
    ok = false;
    log += glslang_program_get_info_log(linked);
  }
  glslang_program_delete(linked);
  for (glslang_shader_t* shader : shaders) glslang_shader_delete(shader);
  return ok;
}

}  // namespace

std::vector<uint8_t> AnswerShaderCompilerRequest(const ShaderCompilerRequest& request) {
  if (request.kind == ShaderCompilerRequestKind::kValidateGlsl) {
    std::string log;
    if (ValidateWithGlslang(request.fields[0], request.fields[1], log))
      return EncodeShaderCompilerAnswer(ShaderCompilerStatus::kDone, nullptr, 0);
    return ShaderCompilerRefusal(log);
  }
#ifdef ZORNA_TEST_HOOKS
  SetShaderLegalisingAlwaysForTesting((request.flags & kShaderRequestLegaliseAlways) != 0);
#endif
  CompiledShader shader;
  std::string error;
  if (CompileShader(request.fields[0], DecodeShaderFileStarts(request.fields[3]), request.fields[1],
                    request.fields[2], shader, &error)) {
    const std::vector<uint8_t> code = WriteShaderContainer(shader);
    return EncodeShaderCompilerAnswer(ShaderCompilerStatus::kDone, code.data(), code.size());
  }
  return ShaderCompilerRefusal(error, ShaderCompileRanOutOfMemory()
                                          ? ShaderCompilerStatus::kRefusedAndEnding
                                          : ShaderCompilerStatus::kRefused);
}

}  // namespace platform
