// The program's side of the shader compiler: each call opens the compiler's shared
// library on first use and goes through its table.
#include "platform/debug_output.h"
#include "platform/shader_compiler_module.h"

namespace platform {
namespace {

const ShaderCompilerModule* Module() {
  static const ShaderCompilerModule* const loaded = []() -> const ShaderCompilerModule* {
    static const ShaderCompilerHost host = {&DebugOutput, &OpenOptionalLibrary,
                                            &FindOptionalSymbol};
    ShaderCompilerModuleEntry* entry = nullptr;
    OptionalLibrary* library = OpenOptionalLibrary(kShaderCompilerModule);
    return BindOptional(library, entry, kShaderCompilerModuleEntry) ? entry(&host) : nullptr;
  }();
  return loaded;
}

bool Missing(std::string* error) {
  if (error != nullptr)
    *error = std::string("the shader compiler is not installed (") + kShaderCompilerModule + ")";
  return false;
}

}  // namespace

bool CompileShader(std::string_view source, std::string_view entryPoint, std::string_view profile,
                   CompiledShader& out, std::string* error) {
  const ShaderCompilerModule* module = Module();
  return module != nullptr ? module->compile(source, entryPoint, profile, out, error)
                           : Missing(error);
}

bool CompileShader(std::string_view source, std::string_view entryPoint, std::string_view profile,
                   std::vector<uint8_t>& code, std::string* error) {
  const ShaderCompilerModule* module = Module();
  return module != nullptr ? module->compileCode(source, entryPoint, profile, code, error)
                           : Missing(error);
}

bool ValidateGlslProgram(const std::string& vertex, const std::string& fragment, std::string* log) {
  const ShaderCompilerModule* module = Module();
  return module != nullptr ? module->validateGlsl(vertex, fragment, log) : Missing(log);
}

#ifdef ZORNA_TEST_HOOKS
void SetShaderLegalisingAlwaysForTesting(bool always) {
  if (const ShaderCompilerModule* module = Module(); module != nullptr)
    module->setLegalisingAlways(always);
}
#endif

}  // namespace platform
