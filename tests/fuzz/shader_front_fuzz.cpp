// Our own front of the shader compiler over arbitrary bytes, in this process under the
// sanitizers: the preprocessor (Shift-JIS and UTF-8 files joined, byte-order marks,
// UTF-16, every kind of line end, splices and __LINE__ included) refuses with a reason
// or makes text within the limits and no longer in lines than the source, the rules
// before glslang's parser refuse with a reason or pass it, and the entry point's line
// is one of the text's. The first byte picks the entry point ("vs" or "ps", bit 1) and where a
// second file joined into the source begins (its top six bits, in 64ths of the source; 0 for one
// file), the rest is the source.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_preprocessor.h"

namespace shader_front_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* entry = (data[0] & 2u) == 0 ? "vs" : "ps";
  const std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto start = static_cast<uint32_t>(source.size() * (data[0] >> 2) / 64);
  const std::span<const uint32_t> starts(&start, start > 0 ? 1 : 0);
  std::string text, error;
  if (!platform::PreprocessHlsl(source, starts, text, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (text.size() > platform::kMaxShaderTextBytes) std::abort();
  // A file's CR LF is one line end, files never share one, and a file's end ends its
  // last line; any #line aside.
  const uint64_t lines =
      platform::CountLines(source.substr(0, start)) + platform::CountLineEnds(source.substr(start));
  if (text.find("#line") == std::string::npos &&
      static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')) > lines)
    std::abort();
  error.clear();
  if (!platform::AvoidsParserFaults(text, entry, error) && error.empty()) std::abort();
  const uint32_t line = platform::EntryPointLine(text, entry);
  if (line > 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'))) std::abort();
  return 0;
}

}  // namespace shader_front_fuzz
