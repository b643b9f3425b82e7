// The shared library's side: the platform calls the compiler makes go back to the
// host, so that debug lines and opened libraries are the host's own.
#include "platform/shader_compiler_module.h"

#include <glslang/Include/glslang_c_interface.h>
#include <glslang/Public/resource_limits_c.h>

#include <mutex>
#include <utility>

#include "platform/debug_output.h"

namespace platform {
namespace {

const ShaderCompilerHost* g_host = nullptr;

bool ValidateWithGlslang(const std::string& vertex, const std::string& fragment, std::string* log) {
  static std::once_flag once;
  // Counted by glslang and never finalised, so other users in the process stay safe.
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
      if (log) *log += glslang_shader_get_info_log(shader);
    }
    glslang_program_add_shader(linked, shader);
  }
  if (ok && !glslang_program_link(linked, GLSLANG_MSG_DEFAULT_BIT)) {
    ok = false;
    if (log) *log += glslang_program_get_info_log(linked);
  }
  glslang_program_delete(linked);
  for (glslang_shader_t* shader : shaders) glslang_shader_delete(shader);
  return ok;
}

}  // namespace

void DebugOutput(std::string_view sjis) {
  g_host->debugOutput(sjis);
}

OptionalLibrary* OpenOptionalLibrary(const char* fileName) {
  return g_host->openLibrary(fileName);
}

void* FindOptionalSymbol(OptionalLibrary* library, const char* name) {
  return g_host->findSymbol(library, name);
}

}  // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::ShaderCompilerModule*
zorna_shader_compiler_module(const platform::ShaderCompilerHost* host) {
  using namespace platform;
  g_host = host;
  static const ShaderCompilerModule kModule = {
      static_cast<bool (*)(std::string_view, std::string_view, std::string_view, CompiledShader&,
                           std::string*)>(&CompileShader),
      static_cast<bool (*)(std::string_view, std::string_view, std::string_view,
                           std::vector<uint8_t>&, std::string*)>(&CompileShader),
      &ValidateWithGlslang,
#ifdef ZORNA_TEST_HOOKS
      &SetShaderLegalisingAlwaysForTesting,
#else
      nullptr,
#endif
  };
  return &kModule;
}
