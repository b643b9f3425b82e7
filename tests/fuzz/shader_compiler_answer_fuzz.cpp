// What a shader compiler that went wrong may answer, over arbitrary bytes: the game
// reads an answer's header, then at most the payload it allows, and takes from it a
// container of the stage asked for or a refusal with a reason, never anything else.
// The compiler's reading of requests is held to the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shader/shader_compiler_process.h"

namespace shader_compiler_answer_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform;
  if (size < kShaderRequestHeaderBytes) return 0;
  ShaderCompilerRequest request;
  uint32_t lengths[kShaderRequestFields];
  if (DecodeShaderCompilerRequestHeader(data, request, lengths))
    for (const uint32_t length : lengths)
      if (length > kMaxShaderRequestFieldBytes) std::abort();

  const uint32_t maxPayload = 1u << 16;
  ShaderCompilerStatus status{};
  uint32_t length = 0;
  std::string why;
  if (!DecodeShaderCompilerAnswerHeader(data, maxPayload, status, length, why)) {
    if (why.empty()) std::abort();
    return 0;
  }
  if (length > maxPayload) std::abort();
  const size_t available = size - kShaderAnswerHeaderBytes;
  const std::vector<uint8_t> payload(
      data + kShaderAnswerHeaderBytes,
      data + kShaderAnswerHeaderBytes + std::min<size_t>(length, available));
  for (const ShaderStage stage : {ShaderStage::kVertex, ShaderStage::kPixel}) {
    CompiledShader shader;
    std::string message;
    bool garbage = false;
    if (DecodeShaderCompileAnswer(status, payload, stage, shader, message, garbage)) {
      if (status != ShaderCompilerStatus::kDone || shader.stage != stage || garbage) std::abort();
      const std::vector<uint8_t> again = WriteShaderContainer(shader);
      if (again != payload) std::abort();
    } else if (message.empty() || message.find('\0') != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}

}  // namespace shader_compiler_answer_fuzz
