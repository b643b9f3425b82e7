// The shader container reader over arbitrary bytes: whatever it accepts must write
// back to the same bytes and hold tables inside its own limits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/shader_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::CompiledShader shader;
  if (!platform::ReadShaderContainer(data, size, shader)) return 0;
  const std::vector<uint8_t> again = platform::WriteShaderContainer(shader);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  for (const auto& c : shader.constants)
    if (c.firstRegister + c.registerCount > shader.constantRegisters) std::abort();
  return 0;
}
