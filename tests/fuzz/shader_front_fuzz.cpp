// Our own front of the shader compiler over arbitrary bytes, in this process under the
// sanitizers: the preprocessor (Shift-JIS characters, byte-order marks and UTF-16
// included) refuses with a reason or makes text within the limits, the rules before
// glslang's parser refuse with a reason or pass it, and the entry point's line is one
// of the text's. The first byte picks the entry point ("vs" or "ps"), the rest is the
// source.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_preprocessor.h"

namespace shader_front_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* entry = (data[0] & 2u) == 0 ? "vs" : "ps";
  const std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string text, error;
  if (!platform::PreprocessHlsl(source, text, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (text.size() > platform::kMaxShaderTextBytes) std::abort();
  error.clear();
  if (!platform::AvoidsParserFaults(text, entry, error) && error.empty()) std::abort();
  const uint32_t line = platform::EntryPointLine(text, entry);
  if (line > 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'))) std::abort();
  return 0;
}

}  // namespace shader_front_fuzz
