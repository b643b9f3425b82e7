// HLSL sources over arbitrary bytes, through the whole compile (preprocessor, parser,
// SPIR-V passes, GLSL). The first byte picks the profile, the rest is the source. A
// refusal carries its reason on one line; what compiles makes a container that reads
// back to the same shader. The compiler's limits keep every input within the fuzzer's
// time and memory.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shader_compiler.h"

namespace shader_source_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kProfiles[] = {"vs_2_0", "vs_3_0", "ps_2_0", "ps_3_0"};
  const char* profile = kProfiles[data[0] & 3u];
  const std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);
  platform::CompiledShader shader;
  std::string error;
  if (!platform::CompileShader(source, profile[0] == 'v' ? "vs" : "ps", profile, shader, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  const std::vector<uint8_t> code = platform::WriteShaderContainer(shader);
  platform::CompiledShader back;
  if (!platform::ReadShaderContainer(code.data(), code.size(), back) || !(back == shader))
    std::abort();
  return 0;
}

}  // namespace shader_source_fuzz
