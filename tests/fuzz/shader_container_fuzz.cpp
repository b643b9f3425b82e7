// The shader container reader over arbitrary bytes: whatever it accepts must write
// back to the same bytes and hold tables inside its own limits. Its GLSL then goes
// through the text rewriting the OpenGL device applies before compiling it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gpu/ffp_program.h"
#include "platform/gpu/glsl_rewrite.h"
#include "platform/shader/shader_compiler.h"

namespace shader_container_fuzz {

namespace {

using namespace platform::gpu;

void Rewrite(const std::string& glsl) {
  // The rewriting copies text around the tokens by their offsets.
  for (const Token& t : Tokens(glsl))
    if (t.text.empty() || glsl.compare(t.at, t.text.size(), t.text) != 0) std::abort();
  for (const int fog : {0, 1, 2, 3}) {
    (void)WithPixelEpilogue(glsl, true, fog);
    (void)WithPixelEpilogue(glsl, false, fog);
  }
  (void)WithFogDepth(glsl);
  for (const bool pretransformed : {false, true}) {
    FfpVertexFormat format;
    format.pretransformed = pretransformed;
    (void)VertexStageForPixelShader(format, glsl);
  }
  (void)GenerateFfpFragment(MakeFfpKey(FfpInputs{}), FragmentInputsFromVertexShader(glsl));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::CompiledShader shader;
  if (!platform::ReadShaderContainer(data, size, shader)) return 0;
  const std::vector<uint8_t> again = platform::WriteShaderContainer(shader);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  for (const auto& c : shader.constants)
    if (c.firstRegister + c.registerCount > shader.constantRegisters) std::abort();
  Rewrite(shader.glsl);
  return 0;
}

}  // namespace shader_container_fuzz
