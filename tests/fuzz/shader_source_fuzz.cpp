// HLSL sources over arbitrary bytes through the whole compile, in the compiler's own
// process as a game compiles them: a fault of glslang's there is a refused shader, not
// a failed run. The first byte picks the profile, the rest is the source. The answer
// must be its messages, one a line, or a container that reads back to the same
// shader. (Our own front, the preprocessor and the rules before the parser, is fuzzed
// in this process by shader_front_fuzz, at its own speed.)
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_compiler_process.h"

namespace shader_source_fuzz {

namespace {

// A refusal says why: one message a line, none of them empty.
bool Messages(const std::string& text) {
  return !text.empty() && text.front() != '\n' && text.back() != '\n' &&
         text.find("\n\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static std::once_flag once;
  // Well inside the fuzzer's own time-out for one input.
  std::call_once(once, [] {
    platform::ShaderCompilerLimits limits;
    limits.sleepSeconds = 4;
    limits.cpuSeconds = 4;
    platform::SetShaderCompilerForTesting("", limits);
  });
  static const char* const kProfiles[] = {"vs_2_0", "vs_3_0", "ps_2_0", "ps_3_0"};
  const char* profile = kProfiles[data[0] & 3u];
  const char* entry = profile[0] == 'v' ? "vs" : "ps";
  const std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string error;
  platform::CompiledShader shader;
  if (!platform::CompileShader(source, entry, profile, shader, &error)) {
    if (!Messages(error)) std::abort();
    return 0;
  }
  const std::vector<uint8_t> code = platform::WriteShaderContainer(shader);
  platform::CompiledShader back;
  if (!platform::ReadShaderContainer(code.data(), code.size(), back) || !(back == shader))
    std::abort();
  return 0;
}

}  // namespace shader_source_fuzz
