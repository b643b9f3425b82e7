// The shell's command line (options D, H and P from a launcher or the IDE) over
// arbitrary bytes. Every token is made of the line's own bytes, so together they
// never hold more than the line.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/main_system.h"

namespace command_line_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::vector<trov0::CommandLineOption> options;
  if (!trov0::TokenizeCommandLine(line, options)) return 0;
  size_t bytes = 0;
  for (const auto& option : options) {
    bytes += option.value.size() + (option.letter != 0 ? 3 : 0);
    if (option.letter != 0 && line.find(option.letter) == std::string_view::npos) std::abort();
  }
  if (bytes > size) std::abort();
  return 0;
}

}  // namespace command_line_fuzz
